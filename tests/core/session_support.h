#pragma once

// Runners for the emulator session's tests, started without the launch: the
// core is opened and the game loaded directly, the battery files are loaded,
// and the machine is kept inline or handed to a real core thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "battery/battery.h"
#include "core/emulator.h"
#include "core/runner.h"
#include "libretro/core.h"

namespace session_test {

namespace fs = std::filesystem;
using core::emulator::EmulatorError;
using core::runner::LaunchOutput;

struct GameToOpen {
  libretro::core::OpenOptions options;
  rom_manager::RomEntry entry;
  fs::path saves_dir;
  std::string save_stem;  // the core id, as the launch names it
  bool states_supported = true;
  bool resumed = false;
};

// The core opened, the game loaded, the battery files read and one frame run,
// as the launch leaves it.
inline LaunchOutput open_game(const GameToOpen& game) {
  auto core = libretro::core::RetroCore::open(game.options);
  if (!core) return tl::unexpected(EmulatorError(EmulatorError::Core{core.error()}));
  if (auto loaded = (*core)->load_game(game.entry.path); !loaded)
    return tl::unexpected(EmulatorError(EmulatorError::Core{loaded.error()}));
  auto batteries = battery::load_all(game.saves_dir, game.entry.id, game.save_stem, **core);
  if (!batteries)
    return tl::unexpected(
        EmulatorError(EmulatorError::SaveRead{batteries.error().path, batteries.error().error}));
  (*core)->step();

  core::runner::Started started;
  started.core_version = (*core)->info().library_version;
  started.status = "Running " + game.entry.title;
  started.frame = core::runner::Frame::read(**core);
  started.save_stem = game.save_stem;
  started.fps = (*core)->fps();
  started.connected = {true, false, false, false};
  started.resumed = game.resumed;
  started.states_supported = game.states_supported;

  core::runner::Machine machine;
  machine.core = std::move(*core);
  machine.batteries = std::move(*batteries);
  return std::pair(std::move(machine), std::move(started));
}

inline std::optional<core::runner::Runner> start_inline(const GameToOpen& game) {
  auto opened = open_game(game);
  EXPECT_TRUE(opened) << opened.error().text();
  if (!opened) return std::nullopt;
  return core::runner::Runner::held_inline(std::move(opened->first), std::move(opened->second));
}

// The same on a real core thread: the core is opened there and stays there.
inline std::optional<core::runner::Runner> start_on_thread(const GameToOpen& game) {
  auto boot = core::runner::Boot::spawn_with(
      [game](const std::atomic<bool>&) -> LaunchOutput { return open_game(game); });
  EXPECT_TRUE(boot);
  if (!boot) return std::nullopt;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    auto result = boot->poll();
    if (!result && result.error() == core::channel::Empty::NotYet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    EXPECT_TRUE(result) << "the core thread ended without a result";
    if (!result) return std::nullopt;
    EXPECT_TRUE(*result) << result->error().text();
    if (!*result) return std::nullopt;
    return core::runner::Runner::on_thread(boot->take_worker(), std::move(**result));
  }
  ADD_FAILURE() << "the core thread did not start in time";
  return std::nullopt;
}

// The launch of the application's flow: a Launch built from the session's
// folders and store, run on a core thread by Boot::spawn, kept in the
// session's boot while it starts, and attached once it has.
inline bool launch_into(core::emulator::EmulatorSession& session,
                        const rom_manager::RomEntry& entry, const std::string& core_id,
                        bool resume) {
  core::runner::Launch launch;
  launch.entry = entry;
  launch.cores_dir = session.folders().cores;
  launch.system_dir = session.folders().system;
  launch.saves_dir = session.folders().saves;
  launch.store = session.store();
  launch.core = core_id;
  launch.connected = {true, false, false, false};
  launch.resume = resume;
  auto boot = core::runner::Boot::spawn(std::move(launch));
  EXPECT_TRUE(boot);
  if (!boot) return false;
  session.boot.emplace(std::move(*boot));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    auto result = session.boot->poll();
    if (!result && result.error() == core::channel::Empty::NotYet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    EXPECT_TRUE(result) << "the core thread ended without a result";
    if (result && !*result) ADD_FAILURE() << result->error().text();
    if (!result || !*result) {
      session.boot.reset();
      return false;
    }
    auto runner = core::runner::Runner::on_thread(session.boot->take_worker(), std::move(**result));
    session.boot.reset();
    session.attach(entry, std::move(runner));
    return true;
  }
  ADD_FAILURE() << "the launch did not finish in time";
  return false;
}

// A monotonic clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<core::emulator::EmulatorSession::Instant> now =
      std::make_shared<core::emulator::EmulatorSession::Instant>(
          core::emulator::EmulatorSession::Clock::now());
  core::emulator::EmulatorSession::Now fn() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds by) const { *now += by; }
};

}  // namespace session_test
