/*
 * Turns errno values and std::error_code into io::Error, with last_os_error() and
 * from_error_code() going through from_errno().
 */
#include "io/error.h"

#include <cerrno>
#include <cstring>

namespace io {

ErrorKind kind_for_errno(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::AlreadyExists;
    case EINTR:
      return ErrorKind::Interrupted;
    case EAGAIN:
      return ErrorKind::WouldBlock;
    case EINVAL:
      return ErrorKind::InvalidInput;
    default:
      return ErrorKind::Other;
  }
}

Error Error::from_errno(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // Error stores its own string, so the text outlives the local buffer.
  return Error(kind_for_errno(code), text, code);
}

Error Error::last_os_error() { return from_errno(errno); }

Error Error::from_error_code(const std::error_code& ec) {
  // Both categories carry errno values on POSIX; other categories keep only their message, with
  // os_code 0.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return from_errno(ec.value());
  return Error(ErrorKind::Other, ec.message());
}

}  // namespace io
