// The launch as the application object runs it: queued by a command,
// advanced by one step at the end of every frame, and finished by handing
// the started game to the emulator session or by a failure that explains
// itself three ways (log, status line, dialog). Nothing here blocks the
// frame except the load of an inline system, which must run on this thread.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "app/app.h"
#include "app/launch.h"
#include "app/log.h"
#include "rom_manager/title.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using core::emulator::EmulatorError;
using core::runner::Runner;
using RepaintAfter = std::function<void(std::chrono::milliseconds)>;
using Outcome = tl::expected<Runner, EmulatorError>;

// Whole seconds since 1970; 0 for a clock set before it.
std::uint64_t unix_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// The end of every launch that got past queueing: the game attached and its
// window opened, or the failure reported. The entry in the collection is
// only touched on success.
void finish_launch(CartValeApp& app, Outcome outcome, const RepaintAfter& repaint_after) {
  const PendingLaunch pending = std::move(*app.pending_launch);
  app.pending_launch.reset();
  repaint_after(0ms);
  if (outcome) {
    app.session.attach(pending.entry, std::move(*outcome));
    app.play_viewport_open = true;
    app.status.reset();
    app.selected_id = pending.entry.id;
    app.pause_menu.reset();
    app.library.mark_played(pending.entry.id, unix_now());
    app.persist_library();
    return;
  }
  log()->warn("launch failed for {}: {}", pending.entry.title, outcome.error().text());
  LaunchErrorDialog dialog =
      launch_error_dialog(pending.entry, outcome.error(), app.session.folders().cores);
  app.set_status(StatusKind::Error, dialog.message);
  app.launch_error = std::move(dialog);
}

}  // namespace

void CartValeApp::queue_launch(const rom_manager::RomEntry& game, bool resume) {
  if (pending_launch) cancel_launch();
  launch_error.reset();
  selected_id = game.id;
  set_status(StatusKind::Info,
             fmt::format("Loading {}…", rom_manager::title::display_title(game.title)));
  pending_launch = PendingLaunch{game, now(), resume, false, false};
}

void CartValeApp::cancel_launch() {
  // The boot stays in the session: dropping it would join a thread that may
  // be deep inside a core's load. Its load sees the stop flag, or finds the
  // job channel closed once it has loaded, and ends on its own.
  if (session.boot) session.boot->cancel();
  pending_launch.reset();
  set_status(StatusKind::Info, "Launch cancelled.");
}

void CartValeApp::tick_pending_launch(Frame& frame) {
  advance_pending_launch([&frame](std::chrono::milliseconds delay) {
    if (delay.count() == 0) {
      frame.request_repaint();
    } else {
      frame.request_repaint_after(delay);
    }
  });
}

void CartValeApp::advance_pending_launch(const RepaintAfter& repaint_after) {
  if (!pending_launch) {
    // A cancelled boot is dropped once its thread has ended.
    if (!session.boot) return;
    if (session.boot->finished()) {
      session.boot.reset();
    } else {
      repaint_after(16ms);
    }
    return;
  }
  repaint_after(16ms);
  if (!pending_launch->started) {
    // The frame that queued the launch only marks it, so the loading window
    // of the next frame is drawn before anything can block.
    pending_launch->started = true;
    return;
  }

  if (pending_launch->on_worker) {
    auto polled = session.boot ? session.boot->poll()
                               : tl::expected<core::runner::Boot::Result, core::channel::Empty>(
                                     tl::unexpected(core::channel::Empty::Closed));
    if (!polled && polled.error() == core::channel::Empty::NotYet) return;
    Outcome outcome = tl::unexpected(EmulatorError::message(core::emulator::WORKER_STOPPED));
    if (polled && !*polled) {
      outcome = tl::unexpected(std::move(polled->error()));
    } else if (polled) {
      outcome = Runner::on_thread(session.boot->take_worker(), std::move(**polled));
    }
    session.boot.reset();
    finish_launch(*this, std::move(outcome), repaint_after);
    return;
  }

  if (session.boot) {
    // An earlier, cancelled launch is still loading: wait for it quietly.
    if (!session.boot->finished()) return;
    session.boot.reset();
  }
  const rom_manager::RomEntry entry = pending_launch->entry;
  auto core_id = core_for_launch(entry, session.folders(), library.bios_files);
  if (!core_id) {
    finish_launch(*this, tl::unexpected(std::move(core_id.error())), repaint_after);
    return;
  }
  if (session.runner() != nullptr) {
    finish_launch(*this, tl::unexpected(EmulatorError::message("Another game is still closing.")),
                  repaint_after);
    return;
  }

  core::runner::Launch launch{entry,
                              session.folders().cores,
                              session.folders().system,
                              session.folders().saves,
                              session.store(),
                              std::move(*core_id),
                              session.gamepads.poll_library(),
                              pending_launch->resume};
  if (runs_inline(entry.system)) {
    const std::atomic<bool> never_cancelled{false};
    auto loaded =
        core::runner::Launch::load(std::move(launch), session.gl_context(), never_cancelled);
    if (!loaded) {
      finish_launch(*this, tl::unexpected(std::move(loaded.error())), repaint_after);
    } else {
      finish_launch(*this, Runner::held_inline(std::move(loaded->first), std::move(loaded->second)),
                    repaint_after);
    }
    return;
  }

  auto boot = spawn_boot(std::move(launch));
  if (!boot) {
    finish_launch(*this,
                  tl::unexpected(EmulatorError::message(
                      fmt::format("Could not start the emulator: {}", boot.error().text()))),
                  repaint_after);
    return;
  }
  session.boot = std::move(*boot);
  pending_launch->on_worker = true;
}

bool CartValeApp::close_play_viewport() {
  auto saved = session.save_now(true);
  if (!saved) {
    // The game window asks what to do: retry, keep playing or discard.
    play_overlay.save_failed = saved.error().text();
    return false;
  }
  session.stop_without_save();
  persist_play_viewport_size();
  play_viewport_open = false;
  play_overlay = ui::play::PlayOverlay{};
  pause_menu.reset();
  return true;
}

}  // namespace app
