#pragma once

// What particular cores need of the host, as one table keyed by core id, read
// where the core is opened, its saves are set up and its first state loaded.
// A core without a row needs nothing special.

#include <optional>
#include <span>
#include <string_view>

#include "rom_manager/system.h"

namespace libretro::quirks {

struct ForcedOption {
  std::string_view key;
  std::string_view value;
};

struct CoreQuirks {
  std::string_view core_id;
  // Options set before the core declares its own.
  std::span<const ForcedOption> forced_options;
  // The core's saves go below saves/<game id>/<this folder>, when set.
  std::string_view save_sub_folder;
  // The core must be told which Neo Geo BIOS it has (system type, region
  // and the save stem follow the archive found in the BIOS folder).
  bool neogeo_bios_kind = false;
  // A state restored at start-up needs one muted frame run first.
  bool muted_frame_before_state = false;
  // The core cannot run without retro_set_controller_port_device, and port
  // 0 is set to the joypad right after retro_init.
  bool needs_port_call = false;
  // The renderer plugins are chosen by whether an OpenGL context exists.
  bool n64_plugins = false;
};

// The row of a core, or the row that asks for nothing.
const CoreQuirks& for_core(std::string_view core_id);

// How a fallback tells that the firmware it stands in for is missing.
enum class MissingFirmware {
  // None of the system's BIOS files is in the BIOS folder.
  SystemBios,
  // Neither Neo Geo BIOS archive is in the BIOS folder.
  NeoGeoArchive,
};

// A core that plays a system's games without its firmware.
struct FirmwareFreeFallback {
  rom_manager::System system;
  // Lower-case game file extensions it applies to.
  std::span<const std::string_view> extensions;
  MissingFirmware when;
  std::string_view core_id;
};

std::span<const FirmwareFreeFallback> firmware_free_fallbacks();

}  // namespace libretro::quirks
