// The import run's throughput against the plain tools doing the same work:
// `cp -r` of the files plus `openssl dgst -sha256` over them. An import reads
// every file twice (fingerprint, then copy), writes it once and flushes it,
// so the aim is at least 0.8 of that baseline. Two shapes: a few very large
// files (4 x 1 GiB) and very many small ones (10,000 x 64 KiB). Peak memory
// is the process's maximum resident size, which must not grow with the file
// sizes.
//
// CARTVALE_BENCH_LARGE_MIB shrinks the large files (default 1024) and
// CARTVALE_BENCH_SMALL_FILES the count of small ones (default 10000) on
// machines without the room.

#include "rom_manager/import.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/spawn.h"
#include "support/roms.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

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

// `count` NES images of `bytes` each below `folder`, every one different so
// that none is a duplicate of another.
std::vector<fs::path> make_games(const fs::path& folder, std::size_t count, std::size_t bytes) {
  fs::create_directories(folder);
  const auto header = test_support::roms::nes_loop();
  std::vector<char> block(1024 * 1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  std::vector<fs::path> files;
  for (std::size_t n = 0; n < count; ++n) {
    const fs::path path = folder / fmt::format("Game {:05}.nes", n);
    std::ofstream out(path, std::ios::binary);
    std::string head(header.begin(), header.begin() + 16);
    head += fmt::format("{:016}", n);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    for (std::size_t written = head.size(); written < bytes;) {
      const std::size_t chunk = std::min(block.size(), bytes - written);
      out.write(block.data(), static_cast<std::streamsize>(chunk));
      written += chunk;
    }
    files.push_back(path);
  }
  return files;
}

double seconds_of(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  auto status = process::run_and_wait(argv);
  if (!status || *status != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// cp -r of the folder, then openssl over every file (in batches, so the
// argument list stays short).
double baseline_seconds(const fs::path& folder, const std::vector<fs::path>& files,
                        const fs::path& copy) {
  double total = seconds_of({"cp", "-r", folder.string(), copy.string()});
  if (total < 0) return -1;
  for (std::size_t at = 0; at < files.size(); at += 500) {
    std::vector<std::string> argv = {"openssl", "dgst", "-sha256", "-r"};
    for (std::size_t i = at; i < std::min(files.size(), at + 500); ++i)
      argv.push_back(files[i].string());
    // openssl prints the digests; they go to this program's output, which a
    // benchmark run does not read, so send them to a file.
    argv.insert(argv.begin() + 3, "-out");
    argv.insert(argv.begin() + 4, (copy.parent_path() / "digests.txt").string());
    const double s = seconds_of(argv);
    if (s < 0) return -1;
    total += s;
  }
  return total;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void import_against_baseline(benchmark::State& state, std::size_t count, std::size_t bytes) {
  Scratch scratch;
  const fs::path source = scratch.dir / "source";
  const std::vector<fs::path> files = make_games(source, count, bytes);
  const double baseline = baseline_seconds(source, files, scratch.dir / "baseline-copy");
  std::error_code ec;
  fs::remove_all(scratch.dir / "baseline-copy", ec);
  if (baseline < 0) {
    state.SkipWithError("cp or openssl failed");
    return;
  }

  double imported_seconds = 0;
  std::size_t round = 0;
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    const fs::path data = scratch.dir / fmt::format("data{}", round++);
    rom_manager::Library library;
    const auto start = Clock::now();
    const auto batch = rom_manager::import::import_paths_cancellable(std::vector<fs::path>{source},
                                                                     library, data, {}, cancel);
    imported_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (batch.summary.games != count) state.SkipWithError("not every file was imported");
    state.PauseTiming();
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  const double per_run = imported_seconds / static_cast<double>(round);
  state.counters["baseline_s"] = baseline;
  state.counters["import_s"] = per_run;
  // Above 1 the import is faster than the tools; the aim is at least 0.8.
  state.counters["ratio_to_cp_sha256"] = baseline / per_run;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(round * count * bytes));
  fmt::print(
      "import of {} x {} bytes: {:.2f} s, cp + openssl {:.2f} s, ratio {:.2f}, peak {:.0f} MiB\n",
      count, bytes, per_run, baseline, baseline / per_run, peak_rss_mib());
}

void BM_ImportLargeFiles(benchmark::State& state) {
  import_against_baseline(state, 4, env_size("CARTVALE_BENCH_LARGE_MIB", 1024) * 1024 * 1024);
}
BENCHMARK(BM_ImportLargeFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ImportManySmallFiles(benchmark::State& state) {
  import_against_baseline(state, env_size("CARTVALE_BENCH_SMALL_FILES", 10000), 64 * 1024);
}
BENCHMARK(BM_ImportManySmallFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
