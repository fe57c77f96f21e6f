/*
 * Answers both questions with stat(2), which follows links, so a dangling link counts as nothing
 * there.
 */
#include "io/file_status.h"

#include <sys/stat.h>

namespace io {

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace io
