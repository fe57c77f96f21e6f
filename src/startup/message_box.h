#pragma once

// Native message boxes with a single OK button, shown before or after the
// main window exists. zenity is asked first (its text is never read as
// markup, so an error text with '<' or '&' shows as it is); SDL's own box
// serves where zenity cannot be started. Both wait until the box is closed.

#include <string_view>

namespace startup::message_box {

enum class Level { Error, Warning };

void show(Level level, std::string_view title, std::string_view text);

}  // namespace startup::message_box
