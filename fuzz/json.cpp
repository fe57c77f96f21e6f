// The strict JSON reader. Beyond not crashing: what it accepts, written out
// again, reads back as the same value, and nothing but white space may stand
// around the value (no byte-order mark before it, no NUL after it).

#include "text/json.h"

#include <string>

#include "support.h"

namespace {

namespace json = text::json;

// Each input that parses goes through a round trip: write_value turns the value tree into compact
// JSON, the reader parses that, and same compares the two trees. Both helpers call themselves for
// nested values. An input that is refused must still give an error that names a line.
void write_value(std::string& out, const json::Value& value) {
  switch (value.type) {
    case json::Type::Null:
      out += "null";
      break;
    case json::Type::Boolean:
      out += value.boolean ? "true" : "false";
      break;
    case json::Type::Number:
      // A number is written with the spelling held in its text, so no digits are lost to a
      // conversion.
      out += value.text;
      break;
    case json::Type::String:
      json::append_string(out, value.text);
      break;
    case json::Type::Array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ',';
        write_value(out, value.items[i]);
      }
      out += ']';
      break;
    case json::Type::Object:
      out += '{';
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i) out += ',';
        json::append_string(out, value.members[i].key);
        out += ':';
        write_value(out, value.members[i].value);
      }
      out += '}';
      break;
  }
}

// The sizes are compared first, which keeps the indexes into b within range below. Members must
// match in order, and numbers by spelling: 1.0 and 1 differ. key_positions is left out, because
// compact output can move the keys.
bool same(const json::Value& a, const json::Value& b) {
  if (a.type != b.type || a.boolean != b.boolean || a.text != b.text ||
      a.items.size() != b.items.size() || a.members.size() != b.members.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  for (std::size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);
  auto value = json::parse(input);
  if (!value) {
    FUZZ_CHECK(value.error().find(" at line ") != std::string::npos);
    return 0;
  }
  // Holds for values other than objects too, where both lists must have the same length.
  FUZZ_CHECK(value->members.size() == value->key_positions.size());

  std::string written;
  write_value(written, *value);
  auto again = json::parse(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same(*value, *again));

  FUZZ_CHECK(!json::parse("\xEF\xBB\xBF" + std::string(input)));
  // The NUL is built by count, since a literal holding just a NUL would be appended as an empty
  // string and the check would test the unchanged input.
  FUZZ_CHECK(!json::parse(std::string(input) + std::string(1, '\0')));
  return 0;
}
