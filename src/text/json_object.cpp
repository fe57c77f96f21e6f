/*
 * Picks the known members out of a parsed object and reads typed values, giving errors as located
 * messages. After construction, `collect` must run and its result be checked before `find`,
 * `require` or `optional` is asked, because those look only at what `collect` stored. The reader
 * copies neither the object nor the key texts it was given, so both must outlive it.
 */
#include "text/json_object.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

namespace text::json {

ObjectReader::ObjectReader(const Value& object, std::initializer_list<std::string_view> known)
    : object_(object) {
  assert(known.size() <= MAX_KEYS);
  for (std::string_view key : known) {
    // Without assertions, surplus keys are dropped here instead of being written past the array,
    // and `collect` then skips them as unknown.
    if (known_count_ == MAX_KEYS) break;
    known_[known_count_++] = key;
  }
}

tl::expected<void, std::string> ObjectReader::collect() {
  for (std::size_t i = 0; i < object_.members.size(); ++i) {
    const auto& [key, value] = object_.members[i];
    const auto known_end = known_.begin() + known_count_;
    const auto known = std::find(known_.begin(), known_end, key);
    // Skipped before the duplicate check, so an unknown key may be repeated without an error.
    if (known == known_end) continue;
    for (std::size_t f = 0; f < found_count_; ++f) {
      if (found_[f].first == key)
        return tl::unexpected(
            located(fmt::format("duplicate field `{}`", key), object_.key_positions[i]));
    }
    // Each known key is found at most once, so there is room.
    found_[found_count_++] = {*known, &value};
  }
  return {};
}

const Value* ObjectReader::find(std::string_view key) const {
  for (std::size_t f = 0; f < found_count_; ++f)
    if (found_[f].first == key) return found_[f].second;
  return nullptr;
}

tl::expected<const Value*, std::string> ObjectReader::require(std::string_view key) const {
  if (const Value* value = find(key)) return value;
  return tl::unexpected(located(fmt::format("missing field `{}`", key), object_.end));
}

const Value* ObjectReader::optional(std::string_view key) const {
  const Value* value = find(key);
  // An explicit null counts as absent here, while `find` and `require` hand it back as a value.
  if (value == nullptr || value->type == Type::Null) return nullptr;
  return value;
}

tl::unexpected<std::string> wrong_type(const Value& value, std::string_view expected) {
  return tl::unexpected(wrong_type_message(value, expected));
}

tl::unexpected<std::string> out_of_range(const Value& number, std::string_view expected) {
  return tl::unexpected(located(
      fmt::format("invalid value: number `{}`, expected {}", number.text, expected), number.at));
}

tl::expected<std::string, std::string> read_string(const Value& value) {
  if (value.type != Type::String) return wrong_type(value, "a string");
  return value.text;
}

tl::expected<std::vector<std::string>, std::string> read_strings(const Value& value) {
  if (value.type != Type::Array) return wrong_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.items.size());
  for (const Value& item : value.items) {
    auto text = read_string(item);
    // The first item that is not a string ends the read, and the error points at that item, not at
    // the array.
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace text::json
