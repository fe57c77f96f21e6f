// The library screen over a collection of 50,000 games, at 1180 × 760 and
// cover size 1.0 with placeholder plates: one frame, one keystroke of the
// search filter with its re-ordering, and a frame scrolled to the end; each
// next to an empty collection's frame. A frame here is the toolkit's frame
// without the drawing by OpenGL: layout, visible cards and their plates.
// Needs a display (run under xvfb-run).

#include "rom_manager/library.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/covers/cache.h"
#include "ui/covers/gl_textures.h"
#include "ui/fonts.h"
#include "ui/framework/event_loop.h"
#include "ui/framework/panels.h"
#include "ui/library_screen.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
namespace fw = ui::framework;

rom_manager::Library collection(std::size_t count) {
  std::vector<rom_manager::RomEntry> games;
  games.reserve(count);
  const rom_manager::System systems[] = {rom_manager::System::Nes, rom_manager::System::GameBoy,
                                         rom_manager::System::Snes, rom_manager::System::MegaDrive};
  for (std::size_t i = 0; i < count; ++i) {
    rom_manager::RomEntry game;
    game.id = "g" + std::to_string(i);
    game.title = "Game " + std::to_string(i * 7919 % count) + " (USA)";
    game.path = "/nowhere/" + game.id + ".nes";
    game.system = systems[i % 4];
    games.push_back(std::move(game));
  }
  rom_manager::Library library;
  library.roms = std::move(games);
  return library;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The screen's state as the application object holds it.
struct Screen {
  rom_manager::Library library;
  std::optional<std::string> selected_id;
  std::string search;
  bool focus_search = false;
  ui::library::FocusState focus;
  ui::covers::CoverCache covers = ui::covers::CoverCache::create(fs::temp_directory_path());

  explicit Screen(std::size_t count) : library(collection(count)) {
    covers.set_downloads_enabled(false);
  }

  void draw(fw::window::Window& ui, const ui::covers::CoverPass& pass) {
    std::vector<ui::library::LibraryAction> actions;
    fw::panels::central(ui, "library", [&] {
      ui::library::show(ui,
                        {library, true, false, std::nullopt, 1.0f, selected_id, search,
                         focus_search, focus, &covers, &pass},
                        actions);
    });
  }
};

class OnFrame : public fw::event_loop::App {
 public:
  explicit OnFrame(std::function<void(fw::event_loop::Frame&)> step) : step_(std::move(step)) {}
  void update(fw::event_loop::Frame& frame) override { step_(frame); }

 private:
  std::function<void(fw::event_loop::Frame&)> step_;
};

// Runs `measure` inside the first frame of a real 1180 × 760 window, after
// `settle` frames of drawing the screen (so fonts, scroll and focus have
// settled). `measure` runs whole toolkit frames itself.
void in_window(
    Screen& screen, int settle,
    const std::function<void(fw::window::Window&, const ui::covers::CoverPass&)>& before,
    const std::function<void(fw::window::Window&, const ui::covers::CoverPass&)>& measure) {
  fw::event_loop::Options options;
  options.main_window = {"CartVale bench", 1180, 760, 900, 600, true};
  options.setup_context = [](ImGuiContext* context) {
    ui::fonts::install(context);
    ui::theme::apply(context);
  };
  int frames = 0;
  auto result = fw::event_loop::run(options, [&](fw::event_loop::Creation&) {
    return tl::expected<std::unique_ptr<fw::event_loop::App>, fw::event_loop::FrameworkError>(
        std::make_unique<OnFrame>([&](fw::event_loop::Frame& frame) {
          const ui::covers::CoverPass pass = ui::covers::cover_pass(frame);
          if (frames == 0) before(frame.main(), pass);
          if (frames++ < settle) {
            screen.draw(frame.main(), pass);
            frame.request_repaint();
            return;
          }
          measure(frame.main(), pass);
          frame.quit();
        }));
  });
  if (!result) std::fprintf(stderr, "no window: %s\n", result.error().message.c_str());
}

// The empty collection's mean frame, measured first; the others report
// their ratio to it.
double empty_frame_seconds = 0;
void report_ratio(benchmark::State& state, double seconds_per_frame) {
  if (empty_frame_seconds > 0)
    state.counters["ratio_to_empty"] = seconds_per_frame / empty_frame_seconds;
}

struct Measured {
  double total = 0;
  std::size_t frames = 0;
};

void measured_frames(benchmark::State& state, Screen& screen, fw::window::Window& ui,
                     const ui::covers::CoverPass& pass, const std::function<void()>& change,
                     Measured& out) {
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    ImGui::EndFrame();
    ImGui::NewFrame();
    if (change) change();
    screen.draw(ui, pass);
    const double spent = thread_cpu_seconds() - start;
    out.total += spent;
    ++out.frames;
    state.SetIterationTime(spent);
  }
}

void BM_EmptyFrame(benchmark::State& state) {
  Screen screen(0);
  Measured m;
  in_window(
      screen, 3, [](auto&, auto&) {},
      [&](fw::window::Window& ui, const auto& pass) {
        measured_frames(state, screen, ui, pass, {}, m);
      });
  if (m.frames > 0) empty_frame_seconds = m.total / static_cast<double>(m.frames);
}
BENCHMARK(BM_EmptyFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_Frame50k(benchmark::State& state) {
  static Screen screen(50'000);
  Measured m;
  in_window(
      screen, 3, [](auto&, auto&) {},
      [&](fw::window::Window& ui, const auto& pass) {
        measured_frames(state, screen, ui, pass, {}, m);
      });
  if (m.frames > 0) report_ratio(state, m.total / static_cast<double>(m.frames));
}
BENCHMARK(BM_Frame50k)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_SearchKeystroke50k(benchmark::State& state) {
  static Screen screen(50'000);
  Measured m;
  bool longer = false;
  in_window(
      screen, 3, [](auto&, auto&) {},
      [&](fw::window::Window& ui, const auto& pass) {
        // Each keystroke changes the query, so the filter and its order are
        // made afresh: "game 1" and "game 12" by turns.
        measured_frames(
            state, screen, ui, pass,
            [&] {
              screen.search = longer ? "game 12" : "game 1";
              longer = !longer;
            },
            m);
      });
  if (m.frames > 0) report_ratio(state, m.total / static_cast<double>(m.frames));
}
BENCHMARK(BM_SearchKeystroke50k)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_FrameScrolledToTheEnd50k(benchmark::State& state) {
  static Screen screen(50'000);
  Measured m;
  in_window(
      screen, 6,
      [&](auto&, auto&) {
        // The keyboard focus on the last game scrolls the grid to the end.
        screen.search.clear();
        const auto order = screen.library.collection_order_filtered({});
        screen.selected_id = screen.library.roms[order.back()].id;
        screen.focus.count = screen.library.roms.size();
        screen.focus.zone = ui::library::FocusZone::Grid;
        screen.focus.index = screen.library.roms.size() - 1;
        screen.focus.scroll_to_focus = true;
      },
      [&](fw::window::Window& ui, const auto& pass) {
        measured_frames(state, screen, ui, pass, {}, m);
      });
  if (m.frames > 0) report_ratio(state, m.total / static_cast<double>(m.frames));
}
BENCHMARK(BM_FrameScrolledToTheEnd50k)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
