#pragma once

// Unicode-aware text helpers (ICU underneath) for the few places that need
// more than ASCII: white-space trimming of titles and queries, and the full
// lower-casing of the library's sort key.

#include <string>
#include <string_view>
#include <vector>

namespace text {

// True for a code point with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `s` without leading and/or trailing Unicode white space. Invalid UTF-8
// bytes count as non-space. The results are views into `s`.
std::string_view trim_whitespace(std::string_view s);
std::string_view trim_whitespace_start(std::string_view s);
std::string_view trim_whitespace_end(std::string_view s);

// Byte offset of the first Unicode white-space character of `s`, or npos.
std::size_t find_whitespace(std::string_view s);
// `s` split at runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Full Unicode lower-casing with the root locale (so a final capital sigma
// becomes 'ς' and the process locale cannot change the result). Invalid
// UTF-8 is replaced by U+FFFD first.
std::string unicode_lowercase(std::string_view s);

}  // namespace text
