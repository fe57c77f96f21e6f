#pragma once

// Questions about what is at a path, symbolic links followed, where any error
// (no permission, a loop of links) counts as no.

#include <filesystem>

namespace io {

// Whether the path's metadata can be read: something is there.
bool metadata_readable(const std::filesystem::path& path);
// Whether a regular file is there.
bool regular_file_at(const std::filesystem::path& path);

}  // namespace io
