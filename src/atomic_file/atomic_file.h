#pragma once

// How persistent files are replaced: a temporary sibling is written, flushed,
// renamed over the target and the folder flushed, so a reader after a crash
// finds the whole old file or the whole new one. Damaged or superseded files
// are moved aside under a labelled, dated name, never deleted.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "io/error.h"

namespace atomic_file {

namespace fs = std::filesystem;

// The sibling whose name is the path's file name (or "file" when it has none)
// followed by `suffix`.
fs::path with_suffix(const fs::path& path, std::string_view suffix);

// A fresh temporary name beside `path`: NAME.{pid}-{nanoseconds}-{counter}.tmp.
// Touches no file.
fs::path temp_sibling(const fs::path& path);

io::Status write(const fs::path& path, std::span<const uint8_t> bytes);
io::Status write(const fs::path& path, std::string_view bytes);

// Renames the file to NAME.{label}-{seconds} (or -2, -3, ... when taken) and
// returns the new path. Labels: "damaged", "unused", "old".
io::Result<fs::path> set_aside(const fs::path& path, std::string_view label);

// Flushes a folder's entries to the device; failures are ignored because the
// change they protect has already happened.
void sync_folder(const fs::path& folder);

}  // namespace atomic_file
