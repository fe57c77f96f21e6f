/*
 * Gathers candidate files from a folder tree and classifies paths by name. The name tests share
 * one helper that refuses names that are empty, dots or not UTF-8, and a refused name answers
 * false in both.
 */
#include "rom_manager/import_paths.h"

#include <system_error>

#include "text/utf8.h"

namespace rom_manager::import {

namespace fs = std::filesystem;

namespace {

// The last component when it is a normal one and UTF-8.
const std::string* normal_utf8_name(const fs::path& name) {
  // The result points into the argument, so the caller must keep that path alive. This is why both
  // callers hold the file name in a local instead of passing a temporary.
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name.native()))
    return nullptr;
  return &name.native();
}

}  // namespace

void collect_files(const fs::path& folder, std::size_t depth, std::vector<fs::path>& out) {
  if (depth >= MAX_FOLDER_DEPTH) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = folder / it->path().filename();
    std::error_code status_ec;
    // Status follows links, so a linked folder is entered like a real one and the depth check is
    // what ends a cycle.
    const fs::file_status status = fs::status(path, status_ec);
    if (status_ec) continue;
    if (fs::is_regular_file(status))
      out.push_back(path);
    else if (fs::is_directory(status))
      collect_files(path, depth + 1, out);
  }
}

bool should_skip_import_path(const fs::path& path) {
  const fs::path last = path.filename();
  const std::string* name = normal_utf8_name(last);
  if (name == nullptr) return false;
  if (name->starts_with("._") || *name == ".DS_Store") return true;
  // Whole components are compared: "__MACOSX/a.bin" matches, "__MACOSX_old/a.bin" does not.
  for (const fs::path& part : path)
    if (part == "__MACOSX") return true;
  return false;
}

bool is_bios_archive(const fs::path& path) {
  const fs::path last = path.filename();
  const std::string* name = normal_utf8_name(last);
  return name != nullptr && (text::eq_ignore_ascii_case(*name, "neogeo.zip") ||
                             text::eq_ignore_ascii_case(*name, "aes.zip"));
}

}  // namespace rom_manager::import
