#pragma once

// The application's icon: a 256 × 256 RGBA PNG compiled into the program.
// The main window shows it, and the desktop menu entry installs the same
// bytes.

#include <cstdint>
#include <span>

namespace app_icon {

std::span<const std::uint8_t> png();

}  // namespace app_icon
