#pragma once

// The parts of starting a game that need no window: which systems run on the
// main thread, which core a game starts with (or why it cannot start before
// any core is opened), and the launch error dialog a failure becomes. The
// application object's launch flow (launch.cpp) strings them together over
// several frames; they are free functions so that each can be checked on its
// own against real files.

#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "app/records.h"
#include "core/emulator.h"
#include "rom_manager/mod.h"

namespace app {

// The systems whose cores draw through the interface's own OpenGL context
// (Nintendo 64, GameCube, Wii, PlayStation Portable, Dreamcast): they load
// and run on the main thread, so their loading window shows at once. Every
// other system gets a core thread.
bool runs_inline(rom_manager::System system);

// The checks before a core is opened and the core to open: an Unknown
// system has no core; a file whose first bytes are not a game of its
// system is refused; then the firmware-free core when the BIOS is missing,
// else an installed core, else (for an offered core, which is not installed
// yet) the preferred one, each of the last two after the BIOS checks; and
// with nothing installed or offered the preferred core without them, so
// that the load reports the core as missing.
tl::expected<std::string, core::emulator::EmulatorError> core_for_launch(
    const rom_manager::RomEntry& entry, const core::emulator::SessionFolders& folders,
    const std::vector<std::filesystem::path>& bios_files);

// What the player is told about a failed launch: title, message, the button
// that fixes the cause (when there is one) and the technical details.
LaunchErrorDialog launch_error_dialog(const rom_manager::RomEntry& entry,
                                      const core::emulator::EmulatorError& error,
                                      const std::filesystem::path& cores_dir);

}  // namespace app
