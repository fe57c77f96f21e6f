// The input of the four controller ports and the devices the host tells the
// core about.

#include "libretro/core.h"

namespace libretro::core {

void RetroCore::set_inputs(const InputState& input) { input_ = input; }

void RetroCore::configure_ports(std::optional<std::array<bool, 4>> previous) {
  // No core layout is managed yet: every core keeps its own port defaults and
  // reads all four ports as joypads.
  (void)previous;
}

}  // namespace libretro::core
