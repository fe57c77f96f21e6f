#include "text/json_object.h"

#include <fmt/format.h>

#include <algorithm>

namespace text::json {

ObjectReader::ObjectReader(const Value& object, std::initializer_list<std::string_view> known)
    : object_(object), known_(known) {}

tl::expected<void, std::string> ObjectReader::collect() {
  for (std::size_t i = 0; i < object_.members.size(); ++i) {
    const auto& [key, value] = object_.members[i];
    if (std::find(known_.begin(), known_.end(), key) == known_.end()) continue;
    for (const auto& [seen, ignored] : found_) {
      if (seen == key)
        return tl::unexpected(
            located(fmt::format("duplicate field `{}`", key), object_.key_positions[i]));
    }
    found_.emplace_back(key, &value);
  }
  return {};
}

const Value* ObjectReader::find(std::string_view key) const {
  for (const auto& [seen, value] : found_)
    if (seen == key) return value;
  return nullptr;
}

tl::expected<const Value*, std::string> ObjectReader::require(std::string_view key) const {
  if (const Value* value = find(key)) return value;
  return tl::unexpected(located(fmt::format("missing field `{}`", key), object_.end));
}

const Value* ObjectReader::optional(std::string_view key) const {
  const Value* value = find(key);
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
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace text::json
