// Titles and disc tags, read from file names. Beyond not crashing: the same
// title always gives the same display title and sort key, text that was
// UTF-8 stays UTF-8, and the split parts lie inside the title.

#include <string>

#include "rom_manager/disc_set.h"
#include "rom_manager/title.h"
#include "support.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace title = rom_manager::title;
  const std::string input(fuzz::text_of(data, size));
  const bool utf8 = text::is_valid_utf8(input);

  const std::string shown = title::display_title(input);
  const std::string key = title::sort_key(input);
  FUZZ_CHECK(title::display_title(input) == shown);
  FUZZ_CHECK(title::sort_key(input) == key);
  if (utf8) {
    FUZZ_CHECK(text::is_valid_utf8(shown));
    FUZZ_CHECK(text::is_valid_utf8(key));
  }

  const auto inside = [&](std::string_view part) {
    return part.empty() || (part.data() >= input.data() &&
                            part.data() + part.size() <= input.data() + input.size());
  };
  const title::SplitTitle split = title::split_tags(input);
  FUZZ_CHECK(inside(split.base));
  for (std::string_view tag : split.tags) FUZZ_CHECK(inside(tag));

  if (auto tag = rom_manager::disc_set::parse_disc_tag(input)) {
    FUZZ_CHECK(tag->disc >= 1);
    FUZZ_CHECK(tag->disc == rom_manager::disc_set::parse_disc_tag(input)->disc);
  }
  const std::string base = rom_manager::disc_set::normalize_base_title(input);
  FUZZ_CHECK(rom_manager::disc_set::normalize_base_title(input) == base);
  return 0;
}
