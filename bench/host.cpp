// What the emulator host costs a game: frames per second of real cores running
// tiny ROMs, first in a bare retro_run loop with do-nothing callbacks, then
// through RetroCore::step, and through Runner::advance on the core thread and
// inline. The ratios to the bare loop are printed at the end.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/output.h"
#include "core/runner.h"
#include "libretro/api.h"
#include "libretro/core.h"
#include "support/roms.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A core's `id` is both its library's file name without ".so" and the core id given to
// RetroCore::open. `rom` is a function, so the bytes are built only when rom_path has to write the
// file.
struct BenchCore {
  const char* id;
  Bytes (*rom)();
  const char* file;
};

// The position here is the first argument of the benchmarks and so part of their names: main finds
// "BM_step/1" for the second entry. A new core also needs its own Arg or Args lines at the
// registrations, and changing the order changes which core BM_call_thread runs.
const BenchCore CORES[] = {
    {"nestopia_libretro", test_support::roms::nes_loop, "game.nes"},
    {"gambatte_libretro", test_support::roms::game_boy_loop, "game.gb"},
};

// The directory is made on the first call and shared by everything after it; main removes it once
// the benchmarks have run.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/cartvale-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return fs::path(made);
  }();
  return dir;
}

// Writes the ROM on the first call for a core and returns the same file afterwards. The stream is
// a temporary, so it is flushed and closed before the path is returned.
fs::path rom_path(const BenchCore& core) {
  const fs::path path = work_dir() / core.file;
  if (!fs::exists(path)) {
    const Bytes rom = core.rom();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
  }
  return path;
}

// An output host without devices: the engine buffers and plays nothing, so
// the numbers do not depend on the machine's sound card.
class SilentHost : public audio::output::Host {
 public:
  std::unique_ptr<audio::output::Device> default_output_device() override { return nullptr; }
  tl::expected<std::vector<std::unique_ptr<audio::output::Device>>, std::string> output_devices()
      override {
    // An empty list counts as success: there are no devices, which is different from failing to
    // list them.
    return std::vector<std::unique_ptr<audio::output::Device>>{};
  }
};

// --- The bare loop: the core with callbacks that do nothing. ---

std::string bare_system_dir;

extern "C" void bare_log(retro_log_level, const char*, ...) {}

// Answers just enough for the cores to start. Any pixel format is accepted because bare_video
// never looks at the picture, and false tells the core that a request is not supported.
extern "C" bool bare_environment(unsigned cmd, void* data) noexcept {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = bare_log;
      return true;
    // The core receives a pointer into bare_system_dir, not a copy. The string is therefore
    // global, and it must not change while a core may still use the pointer.
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *static_cast<const char**>(data) = bare_system_dir.c_str();
      return true;
    default:
      return false;
  }
}
extern "C" void bare_video(const void*, unsigned, unsigned, std::size_t) noexcept {}
// Reports every frame as taken, so the core has no reason to offer the rest again.
extern "C" std::size_t bare_audio_batch(const std::int16_t*, std::size_t frames) noexcept {
  return frames;
}
extern "C" void bare_audio(std::int16_t, std::int16_t) noexcept {}
extern "C" void bare_poll() noexcept {}
extern "C" std::int16_t bare_input(unsigned, unsigned, unsigned, unsigned) noexcept { return 0; }

// Looks up one libretro entry point as function pointer type F. A missing one ends the whole
// program, as no figure could be measured without it.
template <typename F>
F sym(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  if (p == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(p);
}

// Drives the core by hand in the order libretro asks for: the environment callback before
// retro_init, the other callbacks before the first retro_run, then load, run, unload, deinit. The
// library is closed last, since all of those calls run code inside it.
void BM_bare_retro_run(benchmark::State& state) {
  const BenchCore& core = CORES[state.range(0)];
  const fs::path lib = fs::path(CARTVALE_TEST_CORES_DIR) / (std::string(core.id) + ".so");
  // RTLD_NOW binds all functions at load, so no lazy binding falls into the timed loop. RTLD_LOCAL
  // keeps this core's retro_* names from serving libraries loaded later.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  // Set before the environment callback is handed over, because the core may ask for the directory
  // from then on.
  bare_system_dir = (work_dir() / "system").string();
  fs::create_directories(bare_system_dir);
  sym<retro_set_environment_fn>(handle, "retro_set_environment")(bare_environment);
  sym<retro_set_video_refresh_fn>(handle, "retro_set_video_refresh")(bare_video);
  sym<retro_set_audio_sample_batch_fn>(handle, "retro_set_audio_sample_batch")(bare_audio_batch);
  sym<retro_set_audio_sample_fn>(handle, "retro_set_audio_sample")(bare_audio);
  sym<retro_set_input_poll_fn>(handle, "retro_set_input_poll")(bare_poll);
  sym<retro_set_input_state_fn>(handle, "retro_set_input_state")(bare_input);
  sym<retro_init_fn>(handle, "retro_init")();
  std::ifstream in(rom_path(core), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string path = rom_path(core).string();
  // Holds plain pointers into `path` and `bytes`, which is why both are named locals that outlive
  // the load.
  retro_game_info game{path.c_str(), bytes.data(), bytes.size(), nullptr};
  if (!sym<retro_load_game_fn>(handle, "retro_load_game")(&game)) {
    state.SkipWithError("retro_load_game failed");
  } else {
    // Looked up once before the loop, so that dlsym is not part of the measured time.
    const auto run = sym<retro_run_fn>(handle, "retro_run");
    for (auto _ : state) run();
    // One item is one frame, which makes items_per_second the frames per second that RatioReporter
    // collects.
    state.SetItemsProcessed(state.iterations());
    sym<retro_unload_game_fn>(handle, "retro_unload_game")();
  }
  // Runs after a failed load too, as retro_init has already been called; only the unload depends
  // on a loaded game.
  sym<retro_deinit_fn>(handle, "retro_deinit")();
  dlclose(handle);
}

// --- The host. ---

core::runner::LaunchOutput launch(const BenchCore& bench) {
  using core::emulator::EmulatorError;
  libretro::core::OpenOptions options;
  options.cores_dir = CARTVALE_TEST_CORES_DIR;
  options.core_id = bench.id;
  options.system_dir = work_dir() / "system";
  options.save_dir = work_dir() / "saves";
  auto core = libretro::core::RetroCore::open(
      options, audio::engine::AudioEngine(std::make_shared<SilentHost>()));
  if (!core) return tl::unexpected(EmulatorError(EmulatorError::Core{core.error()}));
  auto loaded = (*core)->load_game(rom_path(bench));
  if (!loaded) return tl::unexpected(EmulatorError(EmulatorError::Core{loaded.error()}));
  // Steps until the core has produced its first picture, so that start-up is not measured. After
  // 181 steps it goes on without one.
  for (int i = 0; i < 181 && (*core)->frame_count() == 0; ++i) (*core)->step();
  core::runner::Started started;
  // Read before the core is moved into the machine below; after that move `*core` no longer holds
  // it.
  started.frame = core::runner::Frame::read(**core);
  started.connected = {true, false, false, false};
  core::runner::Machine machine;
  machine.core = std::move(*core);
  return std::pair{std::move(machine), std::move(started)};
}

void BM_step(benchmark::State& state) {
  auto launched = launch(CORES[state.range(0)]);
  if (!launched) {
    state.SkipWithError(launched.error().text().c_str());
    return;
  }
  // A reference into `launched`, which has to stay alive for the whole loop.
  libretro::core::RetroCore& core = *launched->first.core;
  for (auto _ : state) core.step();
  state.SetItemsProcessed(state.iterations());
}

// Advances as the game window does: take each new picture out and, unless
// `recycle` is false, hand its buffer back once it is shown.
void run_advances(benchmark::State& state, core::runner::Runner& runner, unsigned frames,
                  bool recycle) {
  for (auto _ : state) {
    if (!runner.advance(frames)) {
      state.SkipWithError("advance failed");
      break;
    }
    std::optional<core::runner::Frame> shown = std::move(runner.frame);
    // Moving from an optional leaves it engaged with a moved-from frame. Without the reset, an
    // advance that brings no new picture would look as if it had brought one, and its empty shell
    // would be recycled.
    runner.frame.reset();
    benchmark::DoNotOptimize(shown);
    if (shown && recycle) runner.recycle(std::move(*shown));
  }
  // Counts frames, not calls, so that different batch sizes compare directly: 1,000 advances of 3
  // frames are 3,000 items.
  state.SetItemsProcessed(state.iterations() * frames);
}

void BM_advance_thread(benchmark::State& state) {
  const BenchCore& bench = CORES[state.range(0)];
  // `bench` may be captured by reference because it refers to an entry of CORES, which lives as
  // long as the program.
  auto boot =
      core::runner::Boot::spawn_with([&bench](const std::atomic<bool>&) { return launch(bench); });
  if (!boot) {
    state.SkipWithError(boot.error().text().c_str());
    return;
  }
  auto started = boot->wait();
  // Two layers can fail: the wait itself, and the launch whose result it delivers.
  if (!started || !*started) {
    state.SkipWithError("launch failed");
    return;
  }
  auto runner = core::runner::Runner::on_thread(boot->take_worker(), std::move(**started));
  run_advances(state, runner, static_cast<unsigned>(state.range(1)), state.range(2) != 0);
}

// One empty job there and back: what a call to the core thread costs apart
// from the frames it runs.
void BM_call_thread(benchmark::State& state) {
  const BenchCore& bench = CORES[0];
  auto boot =
      core::runner::Boot::spawn_with([&bench](const std::atomic<bool>&) { return launch(bench); });
  if (!boot) {
    state.SkipWithError(boot.error().text().c_str());
    return;
  }
  auto started = boot->wait();
  if (!started || !*started) {
    state.SkipWithError("launch failed");
    return;
  }
  auto runner = core::runner::Runner::on_thread(boot->take_worker(), std::move(**started));
  // No items are counted here, so RatioReporter passes this benchmark over and its time appears
  // only in the console table.
  for (auto _ : state) {
    if (!runner.call([](core::runner::Machine&) {})) state.SkipWithError("call failed");
  }
}

// The same launch and loop as BM_advance_thread but without a core thread, so the difference
// between the two is the cost of handing work across.
void BM_advance_inline(benchmark::State& state) {
  auto launched = launch(CORES[state.range(0)]);
  if (!launched) {
    state.SkipWithError(launched.error().text().c_str());
    return;
  }
  auto runner =
      core::runner::Runner::held_inline(std::move(launched->first), std::move(launched->second));
  run_advances(state, runner, static_cast<unsigned>(state.range(1)), state.range(2) != 0);
}

// Real time matters for the ratios: by default the rate is based on the calling thread's processor
// time, which would leave out frames run on the core thread.
BENCHMARK(BM_bare_retro_run)->Arg(0)->Arg(1)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_step)->Arg(0)->Arg(1)->MinTime(0.5)->Repetitions(5)->UseRealTime();
// Arguments: core, frames per advance, whether shown buffers are handed back.
BENCHMARK(BM_advance_thread)
    ->Args({0, 1, 1})
    ->Args({0, 3, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 3, 1})
    ->Args({1, 1, 0})
    ->MinTime(0.5)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_call_thread)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_advance_inline)
    ->Args({0, 1, 1})
    ->Args({0, 3, 1})
    ->Args({1, 1, 1})
    ->Args({1, 3, 1})
    ->MinTime(0.5)
    ->Repetitions(5)
    ->UseRealTime();

// Keeps the best frames per second of the repetitions by benchmark name (up
// to its options), for the ratios: the best run is the one that other work on
// the machine disturbed least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Repetitions also yield aggregate rows such as mean and standard deviation, which are not
      // runs and must not compete for the best.
      if (run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      // Cuts "BM_step/0/min_time:0.500/..." down to "BM_step/0", the form main looks up. A new
      // entry starts at 0, so the first run sets it.
      double& best = fps[name.substr(0, name.find("/min_time"))];
      best = std::max(best, it->second.value);
    }
  }
  std::map<std::string, double> fps;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nframes per second (best of the repetitions), and the ratio to the bare loop\n");
  for (std::size_t i = 0; i < std::size(CORES); ++i) {
    const std::string arg = "/" + std::to_string(i);
    const auto bare = reporter.fps.find("BM_bare_retro_run" + arg);
    // Without a bare figure, for example when a filter on the command line left it out, there is
    // nothing to divide by and the core is skipped.
    if (bare == reporter.fps.end() || bare->second <= 0) continue;
    std::printf("%s\n", CORES[i].id);
    // The names must match the registered arguments exactly: core 0 with Args({0, 3, 1}) is
    // "BM_advance_thread/0/3/1".
    const std::pair<const char*, std::string> rows[] = {
        {"bare retro_run", "BM_bare_retro_run" + arg},
        {"RetroCore::step", "BM_step" + arg},
        {"advance(1), core thread", "BM_advance_thread" + arg + "/1/1"},
        {"advance(3), core thread", "BM_advance_thread" + arg + "/3/1"},
        {"advance(1), thread, no recycling", "BM_advance_thread" + arg + "/1/0"},
        {"advance(1), inline", "BM_advance_inline" + arg + "/1/1"},
        {"advance(3), inline", "BM_advance_inline" + arg + "/3/1"},
    };
    for (const auto& [label, name] : rows) {
      const auto it = reporter.fps.find(name);
      if (it == reporter.fps.end()) continue;
      // A ratio of 1 means no cost over the bare loop: 6,000 frames per second against 8,000
      // prints 0.750.
      std::printf("  %-34s %9.0f  %.3f\n", label, it->second, it->second / bare->second);
    }
  }
  fs::remove_all(work_dir());
  benchmark::Shutdown();
  return 0;
}
