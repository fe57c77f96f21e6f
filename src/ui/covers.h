#pragma once

// Cover art for the grid and the colours that stand in for it. For now this
// holds the plate colours: one per system, and the colour of one game, which
// the loading window also uses for its progress segment.

#include "rom_manager/mod.h"
#include "ui/theme.h"

namespace ui::covers {

// The plate colour of a system: a light pastel of the system's accent colour
// (NES and Game Boy have fixed ones). Opaque; pure.
theme::Color system_color(rom_manager::System system);

// The plate colour of one game: Game Boy Color files (".gbc" in any case) of
// the Game Boy system get their own colour, every other game its system's.
theme::Color entry_color(const rom_manager::RomEntry& entry);

}  // namespace ui::covers
