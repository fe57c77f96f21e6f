// The application object on a collection of 10,000 games: building it from
// the data directory plus its first frame, and the processor time an idle
// main window takes over 10 s while a status is shown (only the status's
// expiry repaint should run). Needs a display (run under xvfb-run).

#include "app/app.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ui/framework/event_loop.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
namespace fw = ui::framework;
using namespace std::chrono_literals;

// A data directory with `count` games (each a tiny file) and the notice
// accepted.
fs::path make_collection(std::size_t count) {
  const fs::path dir = fs::temp_directory_path() / ("cartvale-bench-app-" + std::to_string(count));
  if (fs::exists(dir / "library.json")) return dir;
  fs::create_directories(dir / "games");
  std::ofstream library(dir / "library.json");
  library << "{\"roms\": [";
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path file = dir / "games" / ("game" + std::to_string(i) + ".nes");
    std::ofstream(file) << "NES\x1a";
    library << (i ? "," : "") << "{\"id\": \"g" << i << "\", \"title\": \"Game " << i
            << " (USA)\", \"path\": \"" << file.string() << "\", \"system\": \"Nes\"}";
  }
  library << "], \"bios_files\": []}";
  std::ofstream(dir / "settings.json") << "{\"legal_acknowledged\": true}";
  return dir;
}

core::emulator::EmulatorSession quiet_session(const fs::path& dir) {
  return core::emulator::EmulatorSession(
      input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore::load(dir),
      save_states::SaveStateStore(dir), {dir / "cores", dir / "bios", dir / "saves"}, nullptr);
}

fw::event_loop::Options window_options() {
  fw::event_loop::Options options;
  options.main_window = {"CartVale bench", 1180, 760, 900, 600, true};
  options.setup_context = [](ImGuiContext* context) { ui::theme::apply(context); };
  return options;
}

class OnFrame : public fw::event_loop::App {
 public:
  explicit OnFrame(std::function<void(fw::event_loop::Frame&)> step) : step_(std::move(step)) {}
  void update(fw::event_loop::Frame& frame) override { step_(frame); }

 private:
  std::function<void(fw::event_loop::Frame&)> step_;
};

void run_in_window(std::function<void(fw::event_loop::Frame&)> step) {
  auto result = fw::event_loop::run(window_options(), [&](fw::event_loop::Creation&) {
    return tl::expected<std::unique_ptr<fw::event_loop::App>, fw::event_loop::FrameworkError>(
        std::make_unique<OnFrame>(step));
  });
  if (!result) std::fprintf(stderr, "no window: %s\n", result.error().message.c_str());
}

void BM_ConstructionAndFirstFrame(benchmark::State& state) {
  const fs::path dir = make_collection(10'000);
  run_in_window([&](fw::event_loop::Frame& frame) {
    for (auto _ : state) {
      auto app = app::CartValeApp::from_parts(dir, quiet_session(dir), {});
      app->update(frame);
      benchmark::DoNotOptimize(app->library.roms.size());
    }
    frame.quit();
  });
}
BENCHMARK(BM_ConstructionAndFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleWindowWithStatus(benchmark::State& state) {
  const fs::path dir = make_collection(10'000);
  for (auto _ : state) {
    auto app = app::CartValeApp::from_parts(dir, quiet_session(dir), {});
    std::chrono::steady_clock::time_point started;
    double cpu_at_start = 0;
    int frames = 0;
    run_in_window([&](fw::event_loop::Frame& frame) {
      if (frames == 0)
        app->set_status(app::StatusKind::Info,
                        "1 game file is missing. The game stays in your collection.");
      app->update(frame);
      ++frames;
      if (frames == 1) {
        // One more frame at the end of the measured span, to end it.
        frame.request_repaint_after(10s);
        started = std::chrono::steady_clock::now();
        cpu_at_start = cpu_seconds();
      } else if (const auto spent = std::chrono::steady_clock::now() - started; spent < 10s) {
        // A frame (the status's expiry) takes the pending repaint with it:
        // ask again for the end of the span.
        frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(10s - spent));
      } else {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu_at_start) / wall;
        state.counters["frames"] = frames;
        frame.quit();
      }
    });
  }
}
BENCHMARK(BM_IdleWindowWithStatus)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
