#pragma once

// The three faces compiled into the program, so every window draws with the
// same text whatever fonts the machine has. The bytes live in the program's
// read-only data for the whole run.

#include <cstdint>
#include <span>

namespace ui::fonts::embedded {

// "ui-sans": Inter Regular.
std::span<const std::uint8_t> ui_sans();
// "ui-strong": Inter SemiBold.
std::span<const std::uint8_t> ui_strong();
// "arcade-display": the pixel face of the product's display texts.
std::span<const std::uint8_t> arcade_display();

}  // namespace ui::fonts::embedded
