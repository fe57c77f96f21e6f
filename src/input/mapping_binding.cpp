// The binding rule of the control mapper.

#include "input/mapping.h"

namespace input::mapping {
namespace {

void bind(std::map<std::string, uint32_t>& part, const std::string& name, uint32_t id) {
  // Erasing must come before the assignment, or the new binding would be removed as well. With X
  // on 8 and C on 1, binding C to 8 drops X and moves C, leaving id 1 with no source.
  std::erase_if(part, [&](const auto& entry) { return entry.second == id; });
  part[name] = id;
}

}  // namespace

std::vector<std::string> sources_for_button(const SystemInputMap& map, bool gamepad, uint32_t id) {
  std::vector<std::string> names;
  for (const auto& [name, bound] : gamepad ? map.gamepad : map.keyboard) {
    if (bound == id) names.push_back(name);
  }
  return names;
}

void bind_keyboard_key(SystemInputMap& map, const std::string& name, uint32_t id) {
  bind(map.keyboard, name, id);
}

void bind_gamepad_button(SystemInputMap& map, const std::string& name, uint32_t id) {
  bind(map.gamepad, name, id);
}

}  // namespace input::mapping
