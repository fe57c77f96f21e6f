// The input of the four controller ports and the devices the host tells the
// core about (the plan itself is libretro::ports).

#include "libretro/core.h"

namespace libretro::core {

void RetroCore::set_inputs(const InputState& input) {
  const ports::Connected previous = input_.connected;
  input_ = input;
  // Buttons and axes change every frame; only a pad coming or going is news
  // for the core.
  if (previous == input.connected) return;
  const bool extra = ports::extra_players(input.connected);
  if (extra != ports::extra_players(previous)) {
    // The core reads these back through GET_VARIABLE_UPDATE and GET_VARIABLE.
    const auto options = ports::multitap_options(layout_);
    for (const ports::MultitapOption& option : options) {
      insert_variable(std::string(option.key),
                      std::string(extra ? option.value_with : option.value_without));
    }
    if (!options.empty()) variables_updated_ = true;
  }
  if (game_loaded_) configure_ports(previous);
}

void RetroCore::configure_ports(std::optional<std::array<bool, 4>> previous) {
  if (api_.set_controller_port_device == nullptr || layout_ == ports::Layout::Unmanaged) return;
  const ports::Plan send = ports::devices_to_send(layout_, input_.connected, previous);
  with_active(*this, [&] {
    for (unsigned port = 0; port < send.size(); ++port) {
      if (send[port]) api_.set_controller_port_device(port, *send[port]);
    }
  });
}

}  // namespace libretro::core
