// input_maps.json as the control maps read it. Beyond not crashing: a file
// that reads is written in the fixed layout, which reads back as the same
// maps.

#include "input/mapping.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using input::mapping::parse_input_maps;
  auto file = parse_input_maps(fuzz::text_of(data, size));
  if (!file) return 0;
  const std::string written = input::mapping::serialize_input_maps(*file);
  auto again = parse_input_maps(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->version == file->version);
  FUZZ_CHECK(again->systems == file->systems);
  FUZZ_CHECK(input::mapping::serialize_input_maps(*again) == written);
  return 0;
}
