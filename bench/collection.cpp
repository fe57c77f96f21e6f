// The collection's start-up and save with thousands of games, and the content
// fingerprint's throughput: the start-up loads library.json before the first
// frame, every change saves it whole, and every import hashes its files.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rom_manager/mod.h"
#include "rom_manager/storage.h"

namespace {

namespace fs = std::filesystem;

// A scratch data directory removed when the benchmark ends. The BIOS folder
// is pointed into it so that the machine's folders play no part.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "cartvale-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    fs::create_directories(dir / "root/bios");
    setenv("CARTVALE_ROOT", (dir / "root").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

rom_manager::Library collection(const fs::path& data_dir, std::size_t games) {
  rom_manager::Library library;
  for (std::size_t i = 0; i < games; ++i) {
    rom_manager::RomEntry entry;
    entry.id = fmt::format("{:x}", rom_manager::hash_path(fmt::format("/games/{}.sfc", i)));
    entry.title = fmt::format("Adventure of the Long Title {} (USA) (Rev 1)", i);
    entry.path = data_dir / "roms" / entry.id / fmt::format("Adventure {}.sfc", i);
    entry.system = rom_manager::System::Snes;
    if (i % 3 == 0) entry.last_played = 1767139200 + i;
    entry.content_hash = std::string(64, 'a');
    library.roms.push_back(std::move(entry));
    if (i % 10 == 0) library.favorites.push_back(library.roms.back().id);
  }
  return library;
}

void BM_LibrarySave(benchmark::State& state) {
  Scratch scratch;
  const auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!library.save(scratch.dir)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LibraryLoad(benchmark::State& state) {
  Scratch scratch;
  if (!collection(scratch.dir, static_cast<std::size_t>(state.range(0))).save(scratch.dir))
    state.SkipWithError("save failed");
  for (auto _ : state) {
    auto loaded = rom_manager::Library::load(scratch.dir);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Fingerprint(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "game.iso";
  {
    std::ofstream out(file, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
    for (int64_t i = 0; i < state.range(0); ++i) out.write(chunk.data(), chunk.size());
  }
  for (auto _ : state) {
    auto fingerprint = rom_manager::storage::content_fingerprint(file);
    if (!fingerprint) state.SkipWithError("fingerprint failed");
    benchmark::DoNotOptimize(fingerprint);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

BENCHMARK(BM_LibrarySave)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryLoad)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fingerprint)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
