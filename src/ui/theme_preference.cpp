/*
 * Turns the preference text into an enum value, then resolves that value, together with the
 * system's scheme, into a single dark flag.
 */
#include "ui/theme_preference.h"

#include <string_view>

namespace ui::theme_preference {

ThemePreference from_env_value(const char* value) {
  // Tested first because building a string_view from a null pointer is undefined.
  if (value == nullptr) return ThemePreference::FollowSystem;
  const std::string_view text(value);
  if (text == "dark") return ThemePreference::Dark;
  if (text == "light") return ThemePreference::Light;
  return ThemePreference::FollowSystem;
}

bool is_dark(ThemePreference preference, std::optional<bool> system_dark) {
  switch (preference) {
    case ThemePreference::Dark:
      return true;
    case ThemePreference::Light:
      return false;
    case ThemePreference::FollowSystem:
      break;
  }
  return system_dark.value_or(true);
}

}  // namespace ui::theme_preference
