#pragma once

// Builds the application object on a temporary data directory with a clock
// the test moves and a game session without gamepads.

#include <chrono>
#include <filesystem>
#include <atomic>
#include <memory>
#include <thread>

#include "app/app.h"
#include "support/temp_dir.h"

namespace app_test {

struct FakeClock {
  app::CartValeApp::Instant at = app::CartValeApp::Clock::now();
  app::CartValeApp::Now reader() {
    return [this] { return at; };
  }
  void advance(std::chrono::milliseconds by) { at += by; }
};

inline core::emulator::EmulatorSession quiet_session(const std::filesystem::path& data_dir) {
  return core::emulator::EmulatorSession(
      input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore::load(data_dir),
      save_states::SaveStateStore(data_dir),
      {data_dir / "cores", data_dir / "bios", data_dir / "saves"}, nullptr);
}

inline std::unique_ptr<app::CartValeApp> make_app(
    const std::filesystem::path& data_dir, FakeClock& clock,
    rom_manager::coordinator::WorkerBody worker = {}) {
  return app::CartValeApp::from_parts(data_dir, quiet_session(data_dir), clock.reader(),
                                      std::move(worker));
}

// An import worker that holds every job until the test lets it go, then
// returns an empty batch.
struct HeldImports {
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  rom_manager::coordinator::WorkerBody body() const {
    return [released = released](const rom_manager::coordinator::Request&, rom_manager::Library&,
                                 const std::filesystem::path&,
                                 const rom_manager::import::ProgressFn&,
                                 const std::atomic<bool>& cancel) {
      while (!released->load() && !cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return rom_manager::import::ImportBatch{};
    };
  }
  void release() const { released->store(true); }
};

// A settings.json with the notice accepted.
inline void accept_notice(const std::filesystem::path& data_dir) {
  test_support::write_file(data_dir / "settings.json",
                           "{\n  \"legal_acknowledged\": true\n}");
}

}  // namespace app_test
