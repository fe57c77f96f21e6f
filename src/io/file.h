#pragma once

// Small POSIX file helpers shared by the modules that read or write files
// through raw descriptors: an owning descriptor, the EINTR-retrying calls and
// whole-file reads. Everything reports `io::Error`.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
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

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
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

// The file's bytes, at most `max_bytes` of them.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);
// The same, with nothing (not an error) when the file does not exist.
Result<std::optional<std::vector<std::uint8_t>>> read_file_bytes_if_exists(
    const std::filesystem::path& path);

}  // namespace io
