#pragma once

// play_viewport.json: the game window's inner size, remembered across games
// and runs. Reading is forgiving (any fault means "no saved size", silently);
// the size is read when the loading or game window opens, never per frame.
// Main thread only.

#include <filesystem>
#include <optional>
#include <string>

#include "io/error.h"

namespace play_viewport {

// Logical points of the window's inner area.
struct PlayViewportSettings {
  float width = 0;
  float height = 0;
  bool operator==(const PlayViewportSettings&) const = default;
};

// Whether a size is worth keeping: both sides finite and greater than 0.
bool is_valid(const PlayViewportSettings& size);

// The file's exact bytes: "width" then "height", each the shortest float that
// reads back the same ("1024.0"), no line end after the closing brace.
std::string to_text(const PlayViewportSettings& size);

struct PlayViewportStore {
  // The saved size, or none when the file is missing or unreadable, is not an
  // object (or two-number array) holding both sides as numbers, repeats a key,
  // has text after the value, or holds a side that is not greater than 0.
  static std::optional<PlayViewportSettings> load(const std::filesystem::path& path);
  // Writes the file crash-safely; an invalid size is refused (InvalidInput)
  // and the previous file kept.
  static io::Status save(const std::filesystem::path& path, const PlayViewportSettings& size);
};

}  // namespace play_viewport
