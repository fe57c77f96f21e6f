// input_maps.json as the control maps read it. Beyond not crashing: nothing
// but white space may stand around the object, and a file that reads is
// written in the fixed layout, which reads back as the same maps.

#include "input/mapping.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using input::mapping::parse_input_maps;
  const std::string_view text = fuzz::text_of(data, size);
  auto file = parse_input_maps(text);
  if (!file) return 0;
  // Only white space may stand around the object.
  FUZZ_CHECK(!parse_input_maps("\xEF\xBB\xBF" + std::string(text)));
  FUZZ_CHECK(!parse_input_maps(std::string(text) + std::string(1, '\0')));
  const std::string written = input::mapping::serialize_input_maps(*file);
  auto again = parse_input_maps(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->version == file->version);
  FUZZ_CHECK(again->systems == file->systems);
  FUZZ_CHECK(input::mapping::serialize_input_maps(*again) == written);
  return 0;
}
