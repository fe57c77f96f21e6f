#include "menu_entry/menu_entry.h"

#include <sys/stat.h>

#include <cstdlib>

namespace menu_entry {

std::optional<std::filesystem::path> running_appimage() {
  const char* value = std::getenv("APPIMAGE");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace menu_entry
