#pragma once

// A strict JSON reader for files whose format this program fixes: it keeps
// every member of an object in order (repeated keys included, so the caller
// can refuse them), keeps numbers as their text (so the caller decides what
// fits), and records where each value starts, so that errors can name a line
// and column. Input must be UTF-8; only whitespace may follow the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace text::json {

// A place in the input: line and column (in bytes) counted from 1.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

enum class Type { Null, Boolean, Number, String, Array, Object };

// One member of an object. Declared after `Value`, because a `std::pair`
// over the still incomplete `Value` does not compile everywhere.
struct Member;

struct Value {
  Type type = Type::Null;
  Position at;
  // Where an array or object ends (its closing bracket).
  Position end;
  bool boolean = false;
  // A string's decoded text, or a number's text as written.
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;
  // Where each member's key starts, in member order.
  std::vector<Position> key_positions;

  // "null", "a boolean", "a number", "a string", "an array", "an object".
  std::string_view type_name() const;
};

struct Member {
  std::string key;
  Value value;
};

// "message at line L column C"; the wording every reader of these files uses.
std::string located(std::string_view message, Position at);

// "invalid type: string \"x\", expected {expected} at line L column C": the
// error every reader gives for a value of the wrong JSON type.
std::string wrong_type_message(const Value& value, std::string_view expected);

// The parsed value, or the located error message.
tl::expected<Value, std::string> parse(std::string_view input);

// A number's value as an unsigned integer: none when it is negative, has a
// fraction or an exponent, or does not fit.
std::optional<std::uint64_t> as_unsigned(const Value& number);

// A number's value as a double: infinite (with the number's sign) when its
// magnitude is too large, zero when too small; none for a value that is not a
// number.
std::optional<double> as_double(const Value& number);

// Appends a finite float as the shortest decimal that reads back as the same
// 32-bit float, always with a fraction or exponent ("0.67", "1.0", "1e+20").
void append_float32(std::string& out, float value);

// Appends `s` as a JSON string: quotation mark, backslash and characters
// below U+0020 escaped, everything else as it is.
void append_string(std::string& out, std::string_view s);

}  // namespace text::json
