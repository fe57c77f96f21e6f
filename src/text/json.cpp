/*
 * Reads JSON text into a tree of Values and writes floats and strings back as JSON. Parser
 * descends recursively over one view of the input, moving a byte offset and a line and column
 * together, and stops at the first error with a located message. Numbers stay as their source text
 * in the tree; as_unsigned and as_double convert them on demand, so each caller picks the type and
 * sees what does not fit. append_string works separately, scanning eight bytes at a time for
 * characters that need an escape.
 */
#include "text/json.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "text/utf8.h"

namespace text::json {
namespace {

// Deeper nesting than any file of ours has is refused instead of recursing
// without bound on hostile input.
constexpr int MAX_DEPTH = 128;

// Serves one run() call. The parse methods return false once error_ is set, so callers just pass
// the false on; digits() is the exception and leaves the message to its caller.
class Parser {
 public:
  explicit Parser(std::string_view input) : in_(input) {}

  tl::expected<Value, std::string> run() {
    skip_whitespace();
    Value value;
    if (!parse_value(value, 0)) return tl::unexpected(error_);
    skip_whitespace();
    // One value must fill the input: for "1 2" the value 1 is read and the 2 is reported here.
    if (pos_ < in_.size()) return tl::unexpected(located("trailing characters", here()));
    return value;
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  // Moves in step with pos_. Columns count bytes, so a two-byte character advances the column by
  // 2.
  Position at_;
  std::string error_;
  // The member count of the object before this one in the same array. The
  // records of a list have much the same members, so the next one reserves
  // room for them at once instead of growing member by member; the growing
  // was about a fifth of the time a collection of 50,000 games took to load.
  // What is reserved is bounded by a sibling's real count, so no input makes
  // the reader hold much more than the members it has.
  std::size_t sibling_members_ = 0;

  Position here() const { return at_; }

  bool fail(std::string_view message) {
    error_ = located(message, here());
    return false;
  }

  bool eof() const { return pos_ >= in_.size(); }
  // Needs !eof(), since the index is not checked here.
  char peek() const { return in_[pos_]; }

  // Takes one byte and is where line breaks are counted. Code that moves pos_ directly must add to
  // the column itself and may do so just for bytes without '\n'.
  void advance() {
    if (in_[pos_] == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      ++at_.column;
    }
    ++pos_;
  }

  void skip_whitespace() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      advance();
  }

  // Stops at the first byte that differs. It does not look past the word, so in "nullx" the x is
  // left for the caller to reject.
  bool expect_word(std::string_view word) {
    for (char c : word) {
      if (eof()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected value");
      advance();
    }
    return true;
  }

  // `depth` is the number of containers around this value. The outermost is checked at 0, so 128
  // nested levels pass and the 129th is refused before it recurses.
  bool parse_value(Value& out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    out.at = here();
    switch (peek()) {
      case 'n':
        out.type = Type::Null;
        return expect_word("null");
      case 't':
        out.type = Type::Boolean;
        out.boolean = true;
        return expect_word("true");
      case 'f':
        out.type = Type::Boolean;
        out.boolean = false;
        return expect_word("false");
      case '"':
        out.type = Type::String;
        return parse_string(out.text);
      case '[':
        if (depth >= MAX_DEPTH) return fail("recursion limit exceeded");
        out.type = Type::Array;
        return parse_array(out, depth + 1);
      case '{':
        if (depth >= MAX_DEPTH) return fail("recursion limit exceeded");
        out.type = Type::Object;
        return parse_object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          out.type = Type::Number;
          return parse_number(out.text);
        }
        return fail("expected value");
    }
  }

  // Takes one or more digits; false means there was none and nothing was consumed.
  bool digits() {
    if (eof() || peek() < '0' || peek() > '9') return false;
    while (!eof() && peek() >= '0' && peek() <= '9') advance();
    return true;
  }

  bool parse_number(std::string& out) {
    const std::size_t start = pos_;
    if (peek() == '-') advance();
    if (eof()) return fail("EOF while parsing a value");
    // A leading zero must stand alone: "0", "-0" and "0.5" pass, "01" fails.
    if (peek() == '0') {
      advance();
      if (!eof() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (!digits()) {
      return fail("invalid number");
    }
    if (!eof() && peek() == '.') {
      advance();
      // The two messages tell cut-off input from a wrong character: "1." ends too early, "1.x" is
      // invalid.
      if (!digits()) return fail(eof() ? "EOF while parsing a value" : "invalid number");
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (!digits()) return fail(eof() ? "EOF while parsing a value" : "invalid number");
    }
    // Sign, fraction and exponent are kept as written, so no precision is lost before a caller
    // picks a type.
    out.assign(in_.substr(start, pos_ - start));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      const char c = peek();
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
      // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, then 14 * 16 + 9
      // = 233.
      out = out * 16 + digit;
      advance();
    }
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Starts on the opening quotation mark and ends after the closing one. Decoded text is appended,
  // so `out` must come in empty to hold just this string.
  bool parse_string(std::string& out) {
    advance();  // the opening quotation mark
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20)
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80) {
        // Text must be UTF-8; one sequence is checked and taken at a time.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // A stray continuation byte (0x80 to 0xBF) gets length 1 and fails the validity check; a
        // sequence cut off by the end of input fails the length check.
        if (pos_ + length > in_.size() || !text::is_valid_utf8(in_.substr(pos_, length)))
          return fail("invalid unicode code point");
        out.append(in_.substr(pos_, length));
        pos_ += length;
        at_.column += length;
        continue;
      }
      if (c != '\\') {
        // A run of plain characters (no line break can be among them) is
        // taken in one piece.
        std::size_t end = pos_ + 1;
        while (end < in_.size()) {
          const auto next = static_cast<unsigned char>(in_[end]);
          if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
          ++end;
        }
        out.append(in_.substr(pos_, end - pos_));
        at_.column += end - pos_;
        pos_ = end;
        continue;
      }
      advance();
      if (eof()) return fail("EOF while parsing a string");
      const char e = peek();
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          advance();
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // Tested before the leading range: a trailing surrogate is valid just as the second half
          // of a pair, which is consumed below.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A leading surrogate must be followed by an escaped trailing one.
            if (eof() || peek() != '\\') return fail("lone leading surrogate in hex escape");
            advance();
            if (eof() || peek() != 'u') return fail("lone leading surrogate in hex escape");
            advance();
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            // Each half gives ten bits. For D83D DE00: 0x3D << 10 is 0xF400, the low half gives
            // 0x200, and with 0x10000 the sum is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          // hex4 already stands past the last digit, so this skips the shared advance() below,
          // which would swallow the next character.
          continue;
        }
        default:
          return fail("invalid escape");
      }
      advance();
    }
  }

  bool parse_array(Value& out, int depth) {
    advance();  // '['
    skip_whitespace();
    if (eof()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      out.end = here();
      advance();
      return true;
    }
    std::size_t previous_members = 0;
    for (;;) {
      Value item;
      // Offers the previous item's member count to the next one. An object takes it at its start;
      // other items may leave it, so it is cleared after the parse.
      sibling_members_ = previous_members;
      if (!parse_value(item, depth)) return false;
      sibling_members_ = 0;
      // Read before the move on the next line, which may empty the item.
      previous_members = item.members.size();
      out.items.push_back(std::move(item));
      skip_whitespace();
      if (eof()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        skip_whitespace();
        // After "[1," at the end of input this test passes, and parse_value reports the EOF on the
        // next round.
        if (!eof() && peek() == ']') return fail("trailing comma");
        continue;
      }
      if (peek() == ']') {
        out.end = here();
        advance();
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& out, int depth) {
    // Only this object may take the hint, not the ones inside it.
    const std::size_t expected_members = std::exchange(sibling_members_, 0);
    advance();  // '{'
    skip_whitespace();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      out.end = here();
      advance();
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      const Position key_at = here();
      std::string key;
      if (!parse_string(key)) return false;
      skip_whitespace();
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_whitespace();
      Value value;
      if (!parse_value(value, depth)) return false;
      // Waits for the first parsed member, so an empty object reserves nothing. A sibling with 5
      // members gives room for 8; a count of 0 or 1 is ignored.
      if (out.members.empty() && expected_members > 1) {
        // Records of one list differ by their optional members: room for the
        // next power of two covers them all.
        out.members.reserve(std::bit_ceil(expected_members));
        out.key_positions.reserve(std::bit_ceil(expected_members));
      }
      // Both vectors grow together, so key_positions[i] belongs to members[i]. Keys are not
      // compared: duplicates stay, in input order.
      out.members.push_back({std::move(key), std::move(value)});
      out.key_positions.push_back(key_at);
      skip_whitespace();
      if (eof()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        skip_whitespace();
        if (!eof() && peek() == '}') return fail("trailing comma");
        continue;
      }
      if (peek() == '}') {
        out.end = here();
        advance();
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }
};

}  // namespace

std::string_view Value::type_name() const {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Boolean:
      return "a boolean";
    case Type::Number:
      return "a number";
    case Type::String:
      return "a string";
    case Type::Array:
      return "an array";
    case Type::Object:
      return "an object";
  }
  // Reached just when `type` holds a value outside the enumerators.
  return "a value";
}

std::string located(std::string_view message, Position at) {
  return fmt::format("{} at line {} column {}", message, at.line, at.column);
}

std::string wrong_type_message(const Value& value, std::string_view expected) {
  // Strings and numbers show their content instead of the type name, as in: invalid type: number
  // `3`, expected a string. The position is the start of the value.
  std::string what(value.type_name());
  if (value.type == Type::String) what = fmt::format("string \"{}\"", value.text);
  if (value.type == Type::Number) what = fmt::format("number `{}`", value.text);
  return located(fmt::format("invalid type: {}, expected {}", what, expected), value.at);
}

tl::expected<Value, std::string> parse(std::string_view input) { return Parser(input).run(); }

std::optional<std::uint64_t> as_unsigned(const Value& number) {
  if (number.type != Type::Number) return std::nullopt;
  const std::string& t = number.text;
  // Digits alone are accepted, so "-1", "1.0" and "1e3" give nothing even where the value is
  // whole.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // 18446744073709551615 is the largest value that fits; one more sets an error here instead of
  // wrapping.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> as_double(const Value& number) {
  if (number.type != Type::Number) return std::nullopt;
  const std::string& t = number.text;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars leaves `value` untouched on a range error, so the result is built by hand: "1e400"
  // gives infinity, "-1e-400" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    // The parser accepted the text, so only the exponent's sign tells an
    // overflow from an underflow.
    const bool negative = !t.empty() && t.front() == '-';
    const auto e = t.find_first_of("eE");
    const bool underflow = e != std::string::npos && e + 1 < t.size() && t[e + 1] == '-';
    if (underflow) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

void append_float32(std::string& out, float value) {
  char buffer[32];
  // Without a precision to_chars writes the shortest text that reads back as the same float: 0.1f
  // becomes "0.1", not the digits of its double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return;
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  out += digits;
  // "1" would read back as an integer; the files always show a float.
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

namespace {

// Whether one of the eight bytes at `p` needs an escape.
bool needs_escape_in(const char* p) {
  std::uint64_t word;
  // memcpy allows a load from an unaligned address. Byte order does not matter, as the answer is
  // just whether some byte matches.
  std::memcpy(&word, p, sizeof word);
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
  // Subtracting 1 from a zero byte borrows and sets its high bit; ~v rules out bytes that had it
  // set already. A borrow can mark a neighbour wrongly, but it starts at a real zero, so the yes
  // or no stays right.
  const auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
  // The same test with 0x20: 0x1F wraps to 0xFF and is marked, 0x20 gives 0 and is not, and UTF-8
  // bytes from 0x80 up are masked out.
  const std::uint64_t below_space = (word - 0x20 * ONES) & ~word & HIGHS;
  // XOR with the character repeated in all eight bytes turns a match into zero.
  return (below_space | has_zero(word ^ ('"' * ONES)) | has_zero(word ^ ('\\' * ONES))) != 0;
}

}  // namespace

// Appends `s` as a quoted JSON string. Bytes from 0x80 up are copied unchecked, so the output is
// valid UTF-8 just when `s` is.
void append_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // Start of the run not yet copied; each escape writes out the run before it and moves this past
  // the escaped byte.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Eight bytes at a time while none is below U+0020, a quotation mark or a
    // backslash: most text needs no escape at all.
    while (i + 8 <= s.size() && !needs_escape_in(s.data() + i)) i += 8;
    // The skip can land exactly on the end, where s[i] must not be read.
    if (i >= s.size()) break;
    const char c = s[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') continue;
    // Runs of characters that need no escape are copied in one piece.
    out.append(s.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 0xF]);
    }
  }
  // Copies what follows the last escape, which is the whole text if there was none.
  out.append(s.data() + plain_from, s.size() - plain_from);
  out.push_back('"');
}

}  // namespace text::json
