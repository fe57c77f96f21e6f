/*
 * Walks a folder recursively into a flat list and judges paths by their text alone. Only the walk
 * touches the disk, and it uses the error-code calls, so an unreadable folder shortens the list
 * instead of throwing.
 */
#include "rom_manager/import_files.h"

#include <string>
#include <system_error>

#include "text/utf8.h"

namespace rom_manager::import {

namespace {

constexpr unsigned WALK_DEPTH_LIMIT = 7;

// The path's last part when it is a normal component that is valid UTF-8.
bool last_name(const fs::path& path, std::string& name) {
  name = path.filename().native();
  return !name.empty() && name != "." && name != ".." && text::is_valid_utf8(name);
}

}  // namespace

// Recursion appends to the same `out`, so files found before a failure stay in it. Folders at
// depths 0 to 6 are listed; one at depth 7 is not opened.
void collect_files(const fs::path& folder, unsigned depth, std::vector<fs::path>& out) {
  if (depth >= WALK_DEPTH_LIMIT) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = folder / it->path().filename();
    std::error_code kind;
    const fs::file_status status = fs::status(path, kind);
    if (kind) continue;
    if (fs::is_regular_file(status))
      out.push_back(path);
    else if (fs::is_directory(status))
      collect_files(path, depth + 1, out);
  }
}

bool should_skip_import_path(const fs::path& path) {
  std::string name;
  if (!last_name(path, name)) return false;
  // Searching from position 0 makes this a prefix test: "._a.iso" matches, "a._iso" does not.
  if (name.rfind("._", 0) == 0 || name == ".DS_Store") return true;
  for (const fs::path& part : path)
    if (part.native() == "__MACOSX") return true;
  return false;
}

bool is_bios_archive(const fs::path& path) {
  std::string name;
  if (!last_name(path, name)) return false;
  return text::eq_ignore_ascii_case(name, "neogeo.zip") || text::eq_ignore_ascii_case(name, "aes.zip");
}

}  // namespace rom_manager::import
