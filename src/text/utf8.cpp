/*
 * Checks and repairs UTF-8, folds ASCII case, and counts or cuts text by code points, all on raw
 * bytes. Validation and repair both walk the text with `sequence_length`, whose sign tells them
 * whether the bytes it measured are valid. Counting and shortening only look for bytes that do not
 * continue a code point, so they expect valid UTF-8.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or the length of the
// maximal invalid subpart (at least 1) negated.
long sequence_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  // Read without a length check, so `s` must not be empty.
  uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  // Starts at C2 because C0 and C1 could only begin overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // The narrowed ranges for the second byte refuse overlong forms (after E0 and F0), surrogates
    // (after ED) and values above U+10FFFF (after F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  // E2 82 at the end of the text gives -2, so `lossy_utf8` replaces both bytes with one U+FFFD. E2
  // 41 gives -1, and the 41 is then read again as "A".
  for (size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return -static_cast<long>(i);
    uint8_t b = byte(i);
    uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return -static_cast<long>(i);
  }
  return static_cast<long>(need + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (bytes.size() >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data(), sizeof word);
      // A high bit in any of the eight bytes means non-ASCII text; one sequence is then decoded
      // below before the fast path is tried again.
      if (word & 0x8080808080808080ull) break;
      bytes.remove_prefix(8);
    }
    if (bytes.empty()) break;
    long n = sequence_length(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    long n = sequence_length(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<size_t>(n)));
      bytes.remove_prefix(static_cast<size_t>(n));
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(static_cast<size_t>(-n));
    }
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix) {
  // The size test must come first, because the subtraction would wrap around for a suffix longer
  // than `s`.
  return s.size() >= suffix.size() &&
         eq_ignore_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string shorten_with_ellipsis(std::string_view utf8, std::size_t limit) {
  if (code_point_count(utf8) <= limit) return std::string(utf8);
  const std::size_t keep = limit > 0 ? limit - 1 : 0;
  std::size_t seen = 0, end = utf8.size();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // The cut falls at the first byte of the first code point to drop. "éab" with limit 2 keeps
    // one code point, so `end` is 2, after both bytes of "é", giving "é…".
    if (seen == keep) {
      end = i;
      break;
    }
    ++seen;
  }
  return std::string(utf8.substr(0, end)) + "…";
}

}  // namespace text
