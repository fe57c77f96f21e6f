#pragma once

// Small records the application object holds for its dialogs, its launch and
// its import run. Their behaviour lives with the flows that fill them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "rom_manager/mod.h"
#include "ui/library.h"

namespace app {

// A launch queued and advanced over later frames.
struct PendingLaunch {
  rom_manager::RomEntry entry;
  std::chrono::steady_clock::time_point queued_at;
  bool resume = false;
  // False until the first tick after queueing has passed.
  bool started = false;
  // The core is booting on the core thread.
  bool on_worker = false;
};

// Why a launch failed, as the launch error dialog shows it.
struct LaunchErrorDialog {
  std::string title;
  std::string message;
  std::string details;
  // The button that fixes the cause: its label and the command it gives.
  std::optional<std::pair<std::string, ui::library::LibraryAction>> action;
};

// The edit dialog's draft of one game.
struct EditGameDraft {
  std::string id;
  std::string name;
  rom_manager::System system = rom_manager::System::Unknown;
};

// What one import run did so far; becomes one status sentence when it ends.
struct ImportSession {
  std::optional<std::string> first_error;
  std::uint32_t imported_roms = 0;
  std::uint32_t restored = 0;
  std::uint32_t imported_bios = 0;
  std::uint32_t duplicates = 0;
  std::uint32_t failures = 0;
  bool active = false;
  bool cancelled = false;

  // The sentence that says what was imported: "Imported 2 ROMs, 1 BIOS file
  // · Restored 1 game file". Duplicates and failures are not in it.
  std::string changes() const;
};

}  // namespace app
