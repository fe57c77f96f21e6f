// Hashing speed of the paths that stream files: sha256_file (update packages,
// installed cores, the inventory report) and the installed-core list, whose
// digest cache makes a second look at the cores folder cost only metadata.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cores/catalog.h"
#include "digest/sha256.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch_file(std::size_t size) {
  const fs::path path =
      fs::temp_directory_path() / ("cartvale-bench-" + std::to_string(::getpid()) + ".bin");
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\x5a');
  for (std::size_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  return path;
}

void Sha256File(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const fs::path path = scratch_file(size);
  for (auto _ : state) benchmark::DoNotOptimize(digest::sha256_file(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  fs::remove(path);
}
BENCHMARK(Sha256File)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// A cores folder of 16 catalog-named 8 MiB libraries, listed again and again.
void InstalledCoresCached(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("cartvale-bench-cores-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path library = scratch_file(8 << 20);
  std::size_t made = 0;
  for (const auto& core : cores::catalog::manifest().cores) {
    if (made++ == 16) break;
    fs::copy_file(library, dir / (core.core + ".so"));
  }
  fs::remove(library);
  benchmark::DoNotOptimize(cores::catalog::installed_cores_in(dir, cores::catalog::manifest()));
  for (auto _ : state)
    benchmark::DoNotOptimize(cores::catalog::installed_cores_in(dir, cores::catalog::manifest()));
  fs::remove_all(dir);
}
BENCHMARK(InstalledCoresCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
