#include "io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace io {

int Fd::close_fd(int fd) { return ::close(fd); }

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

ssize_t read_retrying(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

Result<Fd> open_regular_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits until some writer opens it.
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::last_os_error());
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::last_os_error());
  // A folder keeps the operating system's own words, as reading it would say.
  if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::InvalidInput, std::string(NOT_A_REGULAR_FILE));
  // Reads of a regular file then behave as they always do.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(Error::last_os_error());
  return fd;
}

namespace {

template <typename Buffer>
Result<Buffer> read_into(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = open_regular_file(path);
  if (!fd) return fail(std::move(fd.error()));
  Buffer bytes;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
  }
  char buffer[1 << 16];
  while (bytes.size() < max_bytes) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, max_bytes - bytes.size()));
    const ssize_t n = read_retrying(fd->get(), buffer, want);
    if (n < 0) return fail(Error::last_os_error());
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_into<std::string>(path, max_bytes);
}

Result<std::string> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  // One byte past the limit tells an oversized file from one exactly at it
  // without trusting a size that can change between the stat and the read.
  const std::uint64_t probe =
      limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  auto bytes = read_into<std::string>(path, probe);
  if (!bytes) return bytes;
  if (bytes->size() > limit) return fail(ErrorKind::InvalidData, std::string(FILE_TOO_LARGE));
  return bytes;
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  return read_into<std::vector<std::uint8_t>>(path, std::numeric_limits<std::uint64_t>::max());
}

Result<std::optional<std::vector<std::uint8_t>>> read_file_bytes_if_exists(
    const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes) return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
  if (bytes.error().os_code == ENOENT) return std::nullopt;
  return fail(std::move(bytes.error()));
}

}  // namespace io
