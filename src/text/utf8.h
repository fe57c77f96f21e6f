#pragma once

// Byte-level text helpers shared by every module: UTF-8 validity, the lossy
// conversion used wherever a file name must become text, and the ASCII
// case folding that file-name, extension and BIOS-name comparisons use.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 with every maximal invalid subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix);

// The number of code points of UTF-8 text (bytes that do not continue one).
std::size_t code_point_count(std::string_view utf8);

// The text whole when it has at most `limit` code points, else its first
// `limit` - 1 code points followed by "…", so the result never exceeds the
// limit. Never cuts inside a code point.
std::string shorten_with_ellipsis(std::string_view utf8, std::size_t limit);

}  // namespace text
