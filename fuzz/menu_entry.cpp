// The desktop menu entry: the file in the user's data home is read at every
// start and in Settings, and anything may have written it; the AppImage's
// path comes from the environment. The first byte picks what the rest is.
// As a desktop file: beyond not crashing, a file that is not UTF-8 is
// missing and one without the marker is someone else's. As a path: either
// one of the three refusals, or ten lines whose TryExec reads back as that
// very path.

#include "menu_entry/menu_entry.h"

#include <algorithm>
#include <string>

#include "support.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  const fuzz::fs::path file = fuzz::scratch() / "cartvale.desktop";
  const fuzz::fs::path image = fuzz::scratch() / "CartVale.AppImage";
  if (data[0] % 2 == 0) {
    fuzz::write(file, rest);
    const menu_entry::EntryState state = menu_entry::MenuEntry::state(file, image);
    if (!text::is_valid_utf8(rest))
      FUZZ_CHECK(state == menu_entry::EntryState::Missing);
    else if (!menu_entry::has_marker(rest))
      FUZZ_CHECK(state == menu_entry::EntryState::Foreign);
    else
      FUZZ_CHECK(state != menu_entry::EntryState::Missing &&
                 state != menu_entry::EntryState::Foreign);
    return 0;
  }
  // Paths hold no NUL byte.
  if (rest.find('\0') != std::string_view::npos) return 0;
  const fuzz::fs::path path{std::string(rest)};
  const auto text = menu_entry::desktop_file(path);
  if (!text) {
    FUZZ_CHECK(text.error().text() == "the AppImage's path is not valid UTF-8" ||
               text.error().text() == "the AppImage's path contains a line break" ||
               text.error().text() == "the AppImage's path contains a control character");
    return 0;
  }
  FUZZ_CHECK(std::count(text->begin(), text->end(), '\n') == 10);
  fuzz::write(file, *text);
  // The comparison by component comes before any look at the disk.
  FUZZ_CHECK(menu_entry::MenuEntry::state(file, path) == menu_entry::EntryState::Current);
  return 0;
}
