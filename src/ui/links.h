#pragma once

// Web links in the dialogs: the toolkit's hyperlink look, and opening an
// address in the system's browser. Addresses come from the core catalog and
// from CARTVALE_CORE_MIRROR, so only the kinds the program itself makes are
// opened: http, https and file addresses without control characters.

#include <string_view>

namespace ui::links {

// Whether `url` may be handed to the browser (see above).
bool openable(std::string_view url);

// Starts `xdg-open` with the address as its one argument, not waiting for
// it; an address that is not openable, or a failed start, is only logged.
void open_in_browser(std::string_view url);

// A link in the toolkit's link colour at `size` points, underlined while
// hovered; true when clicked.
bool hyperlink(std::string_view text, float size = 15.5f);

}  // namespace ui::links
