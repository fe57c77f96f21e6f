#pragma once

// Reading a trace file (one event per line, as the scripted test cores
// write them) and finding lines in it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The file's lines without their newlines; nothing when it does not exist.
std::vector<std::string> lines_of(const std::filesystem::path& path);

// The index of the first line that starts with `prefix`, or -1.
std::ptrdiff_t index_of_prefix(const std::vector<std::string>& lines, const std::string& prefix);

// How many lines start with `prefix`.
std::size_t count_of_prefix(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace test_support
