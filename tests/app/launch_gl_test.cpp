// The launch error dialog and the loading window on a real window, driven by
// the pointer and the keyboard: the dialog's button leaves it open, Back and
// Escape close it, and the details fold open under one identity; the loading
// window's delay, its size, and cancelling it from either window.

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/launch.h"
#include "app/play_window.h"
#include "app_fixture.h"
#include "launch_windows.h"
#include "support/fake_program.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using app_test::FakeClock;
using libretro::core::CoreError;
using test_support::read_file;
using test_support::write_file;
using ui::framework::event_loop::Frame;

ImGuiWindow* dialog_window() {
  char name[64];
  std::snprintf(name, sizeof name, "##cartvale_modal_%08X", ui::theme::modal_id("launch_error"));
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->WasActive ? window : nullptr;
}

// Finds a widget of the dialog by moving the pointer over it, one position
// per frame, and clicks it; then waits. Each step runs after the frame's
// drawing, with the main window's context current.
class Pointer {
 public:
  // Looks along a line for the widget `label` and clicks it once found.
  void click(std::string label, bool horizontal) {
    label_ = std::move(label);
    horizontal_ = horizontal;
    step_ = 0;
    clicked_ = false;
  }
  bool done() const { return clicked_; }
  bool lost() const { return lost_; }

  void after_frame(uint32_t window_id) {
    if (clicked_ || label_.empty()) return;
    ImGuiWindow* dialog = dialog_window();
    if (dialog == nullptr) return;
    const ImGuiID target = dialog->GetID(label_.c_str());
    if (step_ > 0 && GImGui->HoveredId == target) {
      ui_test::push_click(window_id, at_.x, at_.y);
      clicked_ = true;
      label_.clear();
      return;
    }
    const ImRect r = dialog->Rect();
    if (horizontal_) {
      at_ = ImVec2(r.Min.x + 20 + 6.0f * step_, row_y_);
      if (at_.x > r.Max.x) lost_ = true;
    } else {
      at_ = ImVec2(r.Min.x + 40, r.Min.y + 3.0f * step_);
      row_y_ = at_.y;
      if (at_.y > r.Max.y) lost_ = true;
    }
    ui_test::push_motion(window_id, static_cast<int>(at_.x), static_cast<int>(at_.y));
    ++step_;
  }

 private:
  std::string label_;
  bool horizontal_ = false;
  int step_ = 0;
  ImVec2 at_{0, 0};
  float row_y_ = 0;
  bool clicked_ = false;
  bool lost_ = false;
};

app::LaunchErrorDialog missing_core_dialog(const fs::path& dir) {
  rom_manager::RomEntry disc;
  disc.id = "c1";
  disc.title = "Disc";
  disc.path = dir / "d.gcm";
  disc.system = rom_manager::System::GameCube;
  const fs::path cores = dir / "cores";
  return app::launch_error_dialog(disc,
                                  core::emulator::EmulatorError::Core{
                                      CoreError(CoreError::NotFound{"dolphin_libretro", cores})},
                                  cores);
}

TEST(LaunchErrorDialog, ItsActionLeavesItOpenAndBackOrEscapeCloseIt) {
  test_support::TempDir dir;
  fs::create_directories(dir / "cores");
  test_support::ScopedEnv root("CARTVALE_ROOT", dir.path().string());
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->launch_error = missing_core_dialog(dir.path());
  ASSERT_EQ(app->launch_error->action->first, "Open Cores Folder");
  // The folder is revealed through the desktop's opener.
  test_support::FakeProgram xdg_open("xdg-open");

  Pointer pointer;
  int phase = 0;
  int waited = 0;
  ui_test::run_script(ui_test::test_options(), [&](Frame& f) {
    if (app->launch_error) app->show_launch_error_dialog(f.main());
    f.request_repaint();
    const uint32_t id = f.main().id();
    switch (phase) {
      case 0:
        pointer.click("Open Cores Folder", false);
        phase = 1;
        break;
      case 1:
        pointer.after_frame(id);
        if (pointer.done()) phase = 2;
        break;
      case 2:
        // The dialog stays for reading on.
        if (++waited < 30) break;
        EXPECT_TRUE(app->launch_error);
        EXPECT_EQ(xdg_open.wait_for_arguments(), std::vector<std::string>{(dir / "cores").string()})
            << "the action was applied";
        pointer.click("Back", true);
        phase = 3;
        break;
      case 3:
        pointer.after_frame(id);
        if (pointer.done()) phase = 4;
        break;
      case 4:
        if (app->launch_error) break;
        app->launch_error = missing_core_dialog(dir.path());
        waited = 0;
        phase = 5;
        break;
      case 5:
        // Escape reaches the dialog once it is the topmost one.
        if (++waited == 3) ui_test::push_key_press(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        if (!app->launch_error || waited > 300) f.quit();
        break;
    }
    if (pointer.lost()) {
      ADD_FAILURE() << "a button of the dialog was not found";
      f.quit();
    }
  });
  EXPECT_FALSE(app->launch_error) << "Escape closes the dialog";
}

TEST(LaunchErrorDialog, TheDetailsAreFoldedFirstAndStayAsTheyWereLeft) {
  test_support::TempDir dir;
  test_support::ScopedEnv root("CARTVALE_ROOT", dir.path().string());
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->launch_error = missing_core_dialog(dir.path());

  Pointer pointer;
  int phase = 0;
  float folded = 0, unfolded = 0, reopened = 0;
  int frames_in_phase = 0;
  ui_test::run_script(ui_test::test_options(), [&](Frame& f) {
    if (app->launch_error) app->show_launch_error_dialog(f.main());
    f.request_repaint();
    const uint32_t id = f.main().id();
    ImGuiWindow* dialog = dialog_window();
    ++frames_in_phase;
    switch (phase) {
      case 0:
        // Fitted to its content after a few frames.
        if (frames_in_phase < 5 || dialog == nullptr) break;
        folded = dialog->Rect().GetHeight();
        pointer.click("Show details##launch_error_details", false);
        phase = 1;
        break;
      case 1:
        pointer.after_frame(id);
        if (pointer.done()) {
          phase = 2;
          frames_in_phase = 0;
        }
        break;
      case 2:
        if (frames_in_phase < 5 || dialog == nullptr) break;
        unfolded = dialog->Rect().GetHeight();
        // A later dialog: the same section, as it was left.
        app->launch_error.reset();
        phase = 3;
        frames_in_phase = 0;
        break;
      case 3:
        if (frames_in_phase == 2) app->launch_error = missing_core_dialog(dir.path());
        if (frames_in_phase < 8 || dialog == nullptr) break;
        reopened = dialog->Rect().GetHeight();
        f.quit();
        break;
    }
    if (pointer.lost()) {
      ADD_FAILURE() << "the details header was not found";
      f.quit();
    }
  });
  // The details of a missing core are two lines.
  EXPECT_GT(unfolded, folded + 20) << folded << " -> " << unfolded;
  EXPECT_FLOAT_EQ(reopened, unfolded);
}

TEST(LoadingWindow, AtOnceForAnInlineSystemAfterADelayOtherwiseAndCancelledFromEitherWindow) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  rom_manager::RomEntry dreamcast;
  dreamcast.id = "d1";
  dreamcast.title = "Disc";
  dreamcast.path = dir / "disc.gdi";
  dreamcast.system = rom_manager::System::Dreamcast;
  rom_manager::RomEntry nes = dreamcast;
  nes.id = "n1";
  nes.path = dir / "game.nes";
  nes.system = rom_manager::System::Nes;

  // Inner and minimum size of the loading window, which has the game's title.
  const auto window_size = [] {
    std::array<int, 4> got{};
    if (SDL_Window* w = SDL_GetWindowFromID(app_test::window_titled("Disc — CartVale Beta"))) {
      SDL_GetWindowSize(w, &got[0], &got[1]);
      SDL_GetWindowMinimumSize(w, &got[2], &got[3]);
    }
    return got;
  };
  int frame = 0;
  int cancels = 0;
  bool asked = false;
  ui_test::run_script(ui_test::test_options(), [&](Frame& f) {
    ++frame;
    if (app->pending_launch) app->show_loading_viewport(f);
    const bool shown = f.window_open(app::LOADING_WINDOW_KEY);
    f.request_repaint();
    switch (frame) {
      case 1:
        app->queue_launch(dreamcast, true);
        break;
      case 2:
        EXPECT_TRUE(shown) << "an inline system's load blocks the next frames: shown at once";
        // Without a saved game window size: 784 × 680, at least 440 × 360.
        EXPECT_EQ(window_size(), (std::array<int, 4>{784, 680, 440, 360}));
        app->queue_launch(nes, true);
        break;
      case 3:
        // The window a frame does not show closes at that frame's end.
        clock.advance(std::chrono::milliseconds(99));
        break;
      case 4:
        EXPECT_FALSE(shown) << "a quick launch shows no window";
        clock.advance(std::chrono::milliseconds(1));
        // The window opening next takes the size the last game window had.
        write_file(dir / "play_viewport.json", "{\n  \"width\": 640.0,\n  \"height\": 480.0\n}");
        break;
      case 5:
        EXPECT_TRUE(shown) << "0.1 s after queueing";
        EXPECT_EQ(window_size(), (std::array<int, 4>{640, 480, 440, 360}));
        // Escape in the main window cancels, whichever window has the focus.
        ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        break;
      default: {
        // Then the loading window's own close button and Escape cancel, each
        // a launch queued anew.
        const uint32_t loading = app_test::window_titled("Disc — CartVale Beta");
        if (!app->pending_launch) {
          EXPECT_EQ(app->status, "Launch cancelled.") << "cancel " << cancels;
          ++cancels;
          asked = false;
          if (cancels < 3) app->queue_launch(dreamcast, true);
        } else if (shown && loading != 0 && !asked) {
          asked = true;
          if (cancels == 1) {
            app_test::push_close(loading);
          } else {
            ui_test::push_key_press(loading, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
          }
        }
        if (cancels == 3 || frame > 600) f.quit();
      }
    }
  });
  EXPECT_EQ(cancels, 3) << "by Escape in the main window, the close button and Escape";
  EXPECT_FALSE(app->pending_launch);
}

}  // namespace
