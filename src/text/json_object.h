#pragma once

// Reading the objects of the files this program fixes, on top of the strict
// reader of text/json.h: each known key at most once, required and optional
// members, and the typed values every file uses, with the errors they share
// ("duplicate field `x`", "missing field `x`", "invalid type: ...").

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "text/json.h"

namespace text::json {

// One object's known members. Unknown keys are skipped.
class ObjectReader {
 public:
  // At most MAX_KEYS known keys: the readers' objects are small, and the
  // reader then allocates nothing.
  static constexpr std::size_t MAX_KEYS = 12;
  ObjectReader(const Value& object, std::initializer_list<std::string_view> known);

  // Takes the members of known keys, or gives the error naming one that is
  // repeated ("duplicate field `x`" at its key).
  tl::expected<void, std::string> collect();

  // The member, or none when the key is absent.
  const Value* find(std::string_view key) const;
  // The member, or "missing field `x`" at the object's end.
  tl::expected<const Value*, std::string> require(std::string_view key) const;
  // The member, or none when it is absent or null.
  const Value* optional(std::string_view key) const;

 private:
  const Value& object_;
  std::array<std::string_view, MAX_KEYS> known_{};
  std::size_t known_count_ = 0;
  std::array<std::pair<std::string_view, const Value*>, MAX_KEYS> found_{};
  std::size_t found_count_ = 0;
};

// The wrong-type error as an unexpected value.
tl::unexpected<std::string> wrong_type(const Value& value, std::string_view expected);

tl::expected<std::string, std::string> read_string(const Value& value);

// "invalid value: number `n`, expected {expected}" at the number.
tl::unexpected<std::string> out_of_range(const Value& number, std::string_view expected);

// An unsigned integer that fits `T`; anything else is "invalid value: number
// `n`, expected u32" (or u64), a value of another type the wrong-type error.
template <typename T>
tl::expected<T, std::string> read_unsigned(const Value& value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  const std::string_view expected = sizeof(T) == 8 ? "u64" : "u32";
  if (value.type != Type::Number) return wrong_type(value, expected);
  const std::optional<std::uint64_t> number = as_unsigned(value);
  if (!number || *number > std::numeric_limits<T>::max()) return out_of_range(value, expected);
  return static_cast<T>(*number);
}

// An array of strings.
tl::expected<std::vector<std::string>, std::string> read_strings(const Value& value);

}  // namespace text::json
