/*
 * Trims, searches and splits UTF-8 text at Unicode white space, and lower-cases it, using ICU. The
 * scans decode one code point at a time but count in bytes, so the pieces they give are views that
 * the caller's text must outlive. `split_whitespace` alternates between trimming the start and
 * searching for the next space. Lower-casing shares none of this and returns a new string.
 */
#include "text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

#include "text/utf8.h"

namespace text {

bool is_unicode_whitespace(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_whitespace_start(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c;
    // U8_NEXT moves `next` past the code point and makes `c` negative for an ill-formed sequence.
    // `i` follows only once the character proves to be white space, so the first other character
    // is kept whole.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !is_unicode_whitespace(static_cast<char32_t>(c))) break;
    i = next;
  }
  return s.substr(static_cast<std::size_t>(i));
}

std::string_view trim_whitespace_end(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t end = static_cast<int32_t>(s.size());
  while (end > 0) {
    int32_t previous = end;
    UChar32 c;
    // Steps back to the first byte of the code point that ends at `end`, so a multi-byte space is
    // removed whole.
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !is_unicode_whitespace(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return s.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_whitespace(std::string_view s) {
  return trim_whitespace_end(trim_whitespace_start(s));
}

std::size_t find_whitespace(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    // Kept because U8_NEXT moves `i` past the character, while the result is the offset of its
    // first byte.
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_unicode_whitespace(static_cast<char32_t>(c))) {
      return static_cast<std::size_t>(at);
    }
  }
  return std::string_view::npos;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  std::string_view rest = trim_whitespace_start(s);
  while (!rest.empty()) {
    const std::size_t end = find_whitespace(rest);
    words.push_back(rest.substr(0, end));
    // The last word has no white space after it, and `substr` would throw on npos. For "a b", the
    // first round takes "a", and the second takes "b" and stops here.
    if (end == std::string_view::npos) break;
    rest = trim_whitespace_start(rest.substr(end));
  }
  return words;
}

std::string unicode_lowercase(std::string_view s) {
  const std::string valid = is_valid_utf8(s) ? std::string(s) : lossy_utf8(s);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish dotless i or other tailoring.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return ascii_lowercase(valid);
  // Lower-casing can grow a text (U+0130 becomes two code points): try a
  // generous buffer, and once more with the size ICU asks for.
  std::string out(valid.size() + valid.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when handed a failed status, so the first attempt's overflow
    // must be cleared before the second.
    status = U_ZERO_ERROR;
    const int32_t needed =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                             static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  // Reached when ICU fails for another reason or overflows twice: only A to Z are lowered, and
  // other characters stay as they are.
  return ascii_lowercase(valid);
}

}  // namespace text
