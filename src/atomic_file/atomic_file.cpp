/*
 * Replaces files and sets them aside without leaving a half-written one under the final name.
 * write() fills a temporary sibling, flushes it, renames it over the target and then flushes the
 * folder; a failure before the rename leaves the old file in place. set_aside() builds its names
 * with the same with_suffix() and moves a file only to a name that is free.
 */
#include "atomic_file/atomic_file.h"

#include "io/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "paths/paths.h"

namespace atomic_file {
namespace {

// Keeps names apart when threads of one process read the same nanosecond value; the process id
// does so between processes.
std::atomic<uint64_t> NEXT{0};

std::string file_name_or_default(const fs::path& path) {
  std::string name = path.filename().native();
  if (!paths::is_plain_name(name)) return "file";
  return name;
}

// The folder a sibling of `path` lives in: empty for a plain file name.
fs::path folder_of(const fs::path& path) {
  std::string name = path.filename().native();
  // Without a usable file name the path is taken as the folder itself, so the sibling becomes
  // "file" plus the suffix inside it.
  if (!paths::is_plain_name(name)) return path;
  return path.parent_path();
}

uint64_t unix_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

using io::Fd;
using io::fsync_retrying;

}  // namespace

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  std::string name = file_name_or_default(path);
  name.append(suffix);
  return folder_of(path) / name;
}

fs::path temp_sibling(const fs::path& path) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long nanos = now.tv_sec < 0 ? 0 : now.tv_nsec;
  uint64_t counter = NEXT.fetch_add(1, std::memory_order_seq_cst);
  return with_suffix(path, fmt::format(".{}-{}-{}.tmp", getpid(), nanos, counter));
}

void sync_folder(const fs::path& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync_retrying(fd);
  ::close(fd);
}

io::Status write(const fs::path& path, std::span<const uint8_t> bytes) {
  if (!paths::is_plain_name(path.filename().native()) || !path.has_filename())
    return io::fail(io::ErrorKind::InvalidInput, "no parent folder");
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return io::fail(io::Error::from_error_code(ec));
  }

  // Beside the target, because rename cannot move a file across file systems.
  fs::path temp = temp_sibling(path);
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  // Only a file this call created may be removed: a failed exclusive create
  // means the name belongs to someone else.
  if (file.get() < 0) return io::fail(io::Error::last_os_error());

  // Takes the error by value because close and unlink may overwrite errno before it is reported.
  auto abandon = [&](int code) {
    file.close();
    ::unlink(temp.c_str());
    return io::fail_errno(code);
  };

  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    // write may accept only part of the bytes, so the next round continues from here.
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename; otherwise a crash could leave the new name pointing at data that
  // never reached the device.
  if (fsync_retrying(file.get()) != 0) return abandon(errno);
  if (file.close() != 0) return abandon(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
  sync_folder(parent);
  return {};
}

io::Status write(const fs::path& path, std::string_view bytes) {
  return write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              bytes.size()));
}

io::Result<fs::path> set_aside(const fs::path& path, std::string_view label) {
  uint64_t seconds = unix_seconds();
  fs::path candidate = with_suffix(path, fmt::format(".{}-{}", label, seconds));
  // The time is read once, so with the label "old" and second 100 the tries are ".old-100",
  // ".old-100-2", ".old-100-3" and so on.
  for (uint64_t counter = 1;; ++counter) {
    if (counter > 1) candidate = with_suffix(path, fmt::format(".{}-{}-{}", label, seconds, counter));
    // lstat, so a dangling symbolic link counts as taken; the rename itself
    // refuses to replace anything that appeared since.
    struct stat st{};
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
      return candidate;
    if (errno == EEXIST) continue;
    // Only EINVAL leads on to the hard link; other errors, such as a missing source, are returned.
    if (errno != EINVAL) return io::fail(io::Error::last_os_error());
    // A file system without no-replace renames: a hard link is just as
    // unwilling to replace an existing name.
    if (::link(path.c_str(), candidate.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return io::fail(io::Error::last_os_error());
    }
    ::unlink(path.c_str());
    return candidate;
  }
}

}  // namespace atomic_file
