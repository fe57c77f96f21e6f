#pragma once

// What a save of the running game writes: its battery files and, when asked,
// its resume point. A job is collected on the core's thread and owns copies
// of everything it needs, so it can be written on any thread while the core
// goes on.

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "battery/battery.h"
#include "rom_manager/mod.h"
#include "save_states/save_states.h"

namespace libretro::core {
class RetroCore;
}

namespace core::emulator {

// The resume point to write.
struct StateWrite {
  rom_manager::RomEntry entry;
  save_states::SaveStateStore store;
  std::string save_stem;
  std::string core_version;
  std::vector<uint8_t> bytes;
};

// A resume point that a save was asked to renew but could not (the core
// failed to serialize, or the file could not be written). Left in place it
// would be restored at the next launch with save RAM older than the battery
// files written now, and the save after that would write the older save RAM
// over them; so the job moves it aside as "old".
struct StaleResume {
  save_states::SaveStateStore store;
  std::string game_id;
  std::string save_stem;
};

struct SaveJob {
  std::vector<battery::BatteryWrite> battery_writes;  // save RAM first, then the clock
  std::optional<StateWrite> state;
  // Set when the job was asked for the resume point and the core could not
  // produce it.
  std::optional<StaleResume> stale_resume;
  // The game's display title, for the failure text.
  std::string title;

  // Attempts every write even after one failed; the first failure (battery
  // files first, then the resume point) is "Could not save {}: {}". A resume
  // point that is not renewed is set aside; failing to do so is a failure.
  tl::expected<void, std::string> run() const;
};

// Collects a save of the running game on the core's own thread: a write for
// every battery region that changed since it was last written (the files
// remember what they handed out, so the job is built before it is written),
// and with `with_resume_point` the core's state. A core that cannot serialize
// leaves the job without a state write, with the old resume point marked to be
// set aside instead. The job owns copies of everything and no part of the core.
SaveJob build_save_job(libretro::core::RetroCore& core, std::span<battery::BatteryFile> batteries,
                       const rom_manager::RomEntry& entry, const save_states::SaveStateStore& store,
                       std::string_view save_stem, bool with_resume_point);

}  // namespace core::emulator
