#pragma once

// The desktop menu entry's view of how the program was started.

#include <filesystem>
#include <optional>

namespace menu_entry {

// The running AppImage: `APPIMAGE` when it is set, not empty, absolute and
// names an existing regular file (links followed); otherwise none. An
// unreadable file counts as absent.
std::optional<std::filesystem::path> running_appimage();

}  // namespace menu_entry
