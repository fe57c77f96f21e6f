#pragma once

// Whether the interface is dark or light: the user's preference (from
// CARTVALE_THEME) and, when it follows the system, the system's colour scheme.

#include <cstdint>
#include <optional>

namespace ui::theme_preference {

enum class ThemePreference : std::uint8_t { FollowSystem, Dark, Light };

// "dark" and "light" exactly (case-sensitive); anything else, or no value,
// follows the system.
ThemePreference from_env_value(const char* value);

// The effective mode: the preference when it names one; else the system's
// scheme; else dark, which is the fallback when the system reports none.
bool is_dark(ThemePreference preference, std::optional<bool> system_dark);

}  // namespace ui::theme_preference
