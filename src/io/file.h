#pragma once

// Small POSIX file helpers shared by the modules that read or write files
// through raw descriptors: an owning descriptor, the EINTR-retrying calls and
// whole-file reads. Everything reports `io::Error`.
//
// Every read of a file whose name comes from outside goes through
// `open_regular_file`: a FIFO, a device or a socket put where a file was
// expected is refused before a byte is read, so no reader blocks on it for
// ever or reads without end.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/error.h"

namespace io {

// Owns one file descriptor and closes it once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up to a new owner, which closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and returns close(2)'s result, so a caller that must know
  // whether buffered data reached the file can check it.
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = close_fd(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  static int close_fd(int fd);
  int fd_;
};

// fsync(2) and read(2), repeated while a signal interrupts them.
int fsync_retrying(int fd);
ssize_t read_retrying(int fd, void* buffer, std::size_t size);
// write(2) until every byte is written, repeated while a signal interrupts
// it; 0, or -1 with errno set by the write that failed.
int write_all_retrying(int fd, const void* data, std::size_t size);

// The message of a path that names something other than a regular file.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";
// The message of a whole-file read refused by its size limit.
inline constexpr std::string_view FILE_TOO_LARGE = "file too large";

// Opens `path` (links followed) for reading. The open itself does not wait
// for a writer; a folder fails with the system's "Is a directory", anything
// else but a regular file with kind invalid input and "not a regular file".
Result<Fd> open_regular_file(const std::filesystem::path& path);

// The regular file's bytes, at most `max_bytes` of them.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);
// The whole regular file, refused with kind invalid data and "file too large"
// when it holds more than `limit` bytes: a larger file is refused before it
// is read, and no more than `limit` + 1 bytes are ever read, so a file that
// grows while it is read is refused as well.
Result<std::string> read_file_within(const std::filesystem::path& path, std::uint64_t limit);
// The same, with nothing (not an error) when the file does not exist.
Result<std::optional<std::vector<std::uint8_t>>> read_file_bytes_if_exists(
    const std::filesystem::path& path);

}  // namespace io
