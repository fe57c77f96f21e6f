#pragma once

// Drives the game window the way the application object does, for tests on
// a real display: a pending launch shows the loading window and spawns the
// core thread; the started game is attached to the emulator session and the
// game window runs one tick per frame in dark mode; its exit flag saves the
// game with its resume point and closes it, a failed save keeps it open with
// the save-failed dialog, and a restart request starts the game again.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/emulator.h"
#include "core/runner.h"
#include "libretro/hw_render.h"
#include "ui/framework/event_loop.h"
#include "ui/framework/window.h"
#include "ui/pause_menu.h"
#include "ui/play/loading.h"
#include "ui/play/overlay.h"
#include "ui/play/viewport.h"
#include "ui/theme.h"

namespace ui_test {

class PlayHost {
 public:
  using Window = ui::framework::window::Window;
  using Frame = ui::framework::event_loop::Frame;

  // `now` is the session's clock (the real monotonic clock when empty); `gl`
  // the GUI's OpenGL context as the session hands it to cores, when the test
  // runs the session the way an OpenGL-capable application does.
  PlayHost(const std::filesystem::path& data_dir, const std::filesystem::path& cores_dir,
           core::emulator::EmulatorSession::Now now = {},
           std::shared_ptr<libretro::hw_render::GlContext> gl = nullptr)
      : session(input::gamepad::GamepadManager(nullptr),
                input::mapping::InputMapStore::load(data_dir),
                save_states::SaveStateStore(data_dir),
                {cores_dir, data_dir / "bios", data_dir / "saves"}, std::move(gl), std::move(now)) {
  }

  core::emulator::EmulatorSession session;
  ui::pause_menu::PauseMenu pause_menu;
  ui::play::PlayOverlay overlay;

  std::optional<rom_manager::RomEntry> pending;
  bool pending_resume = false;
  std::string core;
  bool game_window_open = false;
  std::optional<std::string> launch_error;
  std::string status_line;
  std::optional<std::array<float, 2>> window_size;
  ui::play::ViewportResult last;

  ui::framework::window::WindowSpec spec{"Game", 640, 480, 320, 240, true};

  void queue_launch(const rom_manager::RomEntry& entry, std::string core_id, bool resume) {
    pending = entry;
    pending_resume = resume;
    core = std::move(core_id);
  }

  // One application frame: the game or loading window, then the launch step.
  // `inside` runs inside the window's drawing, after the tick.
  void frame(Frame& f, const std::function<void(Window&)>& inside = {}) {
    if (game_window_open) {
      f.show_window("game", spec, [&](Window& w) {
        {
          ui::theme::DarkModeScope dark(true);
          last = ui::play::run_viewport(w, session, pause_menu, overlay);
        }
        if (last.size) window_size = last.size;
        if (last.exit) {
          close_game();
        } else if (overlay.restart && session.entry()) {
          overlay.restart = false;
          restart();
        }
        if (inside) inside(w);
      });
    } else if (pending) {
      f.show_window("game", spec, [&](Window& w) {
        bool cancel = false;
        {
          ui::theme::DarkModeScope dark(true);
          cancel = ui::play::loading(w, *pending);
        }
        if (cancel) cancel_launch();
        if (inside) inside(w);
      });
    }
    tick_pending_launch(f);
  }

  // The application's close: save with the resume point, then stop.
  bool close_game() {
    auto saved = session.save_now(true);
    if (!saved) {
      overlay.save_failed = saved.error().text();
      return false;
    }
    session.stop_without_save();
    game_window_open = false;
    overlay = {};
    pause_menu.reset();
    return true;
  }

  void cancel_launch() {
    if (session.boot) session.boot->cancel();
    pending.reset();
    status_line = "Launch cancelled.";
  }

 private:
  void restart() {
    auto saved = session.save_now(false);
    if (!saved) {
      pause_menu.message = "Could not restart: " + saved.error().text();
      return;
    }
    rom_manager::RomEntry entry = *session.entry();
    session.stop_without_save();
    overlay = {};
    pause_menu.reset();
    game_window_open = false;
    queue_launch(entry, core, false);
  }

  void tick_pending_launch(Frame& f) {
    if (!pending) {
      // A cancelled launch's thread is released once it has ended.
      if (session.boot && session.boot->finished()) session.boot.reset();
      if (session.boot) f.request_repaint_after(std::chrono::milliseconds(16));
      return;
    }
    if (!session.boot && session.runner() == nullptr) {
      core::runner::Launch launch;
      launch.entry = *pending;
      launch.cores_dir = session.folders().cores;
      launch.system_dir = session.folders().system;
      launch.saves_dir = session.folders().saves;
      launch.store = session.store();
      launch.core = core;
      launch.connected = session.gamepads.poll_library();
      launch.resume = pending_resume;
      auto boot = core::runner::Boot::spawn(std::move(launch));
      if (!boot) {
        launch_error = "Could not start the emulator: " + boot.error().message;
        pending.reset();
        return;
      }
      session.boot.emplace(std::move(*boot));
    }
    if (!session.boot) return;
    auto result = session.boot->poll();
    if (!result && result.error() == core::channel::Empty::NotYet) {
      f.request_repaint_after(std::chrono::milliseconds(16));
      return;
    }
    if (!result) {
      launch_error = "The emulator worker stopped unexpectedly.";
    } else if (!*result) {
      launch_error = result->error().text();
    } else {
      core::runner::Runner runner =
          core::runner::Runner::on_thread(session.boot->take_worker(), std::move(**result));
      session.attach(*pending, std::move(runner));
      game_window_open = true;
    }
    session.boot.reset();
    pending.reset();
  }
};

}  // namespace ui_test
