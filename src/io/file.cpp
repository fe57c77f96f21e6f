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

int write_all_retrying(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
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

enum class Beyond { Cut, Refuse };

// At most `max_bytes` of the file; with `Refuse`, a file holding more is an
// error instead. Its size is checked before any byte is read, and once more
// by reading one byte past the limit, so a file that grows meanwhile is
// refused as well.
template <typename Buffer>
Result<Buffer> read_into(const std::filesystem::path& path, std::uint64_t max_bytes,
                         Beyond beyond) {
  auto fd = open_regular_file(path);
  if (!fd) return fail(std::move(fd.error()));
  auto too_large = [] { return fail(ErrorKind::InvalidData, std::string(FILE_TOO_LARGE)); };
  Buffer bytes;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (beyond == Beyond::Refuse && size > max_bytes) return too_large();
    bytes.reserve(static_cast<std::size_t>(std::min(size, max_bytes)));
  }
  const std::uint64_t wanted =
      beyond == Beyond::Refuse && max_bytes < std::numeric_limits<std::uint64_t>::max()
          ? max_bytes + 1
          : max_bytes;
  char buffer[1 << 16];
  while (bytes.size() < wanted) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, wanted - bytes.size()));
    const ssize_t n = read_retrying(fd->get(), buffer, want);
    if (n < 0) return fail(Error::last_os_error());
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (bytes.size() > max_bytes) return too_large();
  return bytes;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_into<std::string>(path, max_bytes, Beyond::Cut);
}

Result<std::string> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  return read_into<std::string>(path, limit, Beyond::Refuse);
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  return read_into<std::vector<std::uint8_t>>(path, std::numeric_limits<std::uint64_t>::max(),
                                              Beyond::Cut);
}

Result<std::optional<std::vector<std::uint8_t>>> read_file_bytes_if_exists(
    const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes) return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
  if (bytes.error().os_code == ENOENT) return std::nullopt;
  return fail(std::move(bytes.error()));
}

}  // namespace io
