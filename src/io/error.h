#pragma once

// The error of file-level operations: a kind and a short lower-case message
// ("no parent folder", "invalid game ID", "cancelled"), or the operating
// system's own error passed through unchanged. Callers turn it into sentences.

#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace io {

enum class ErrorKind {
  NotFound,
  InvalidInput,
  InvalidData,
  AlreadyExists,
  Interrupted,
  WouldBlock,
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  // The errno value when the error came from the operating system, else 0.
  int os_code = 0;

  Error() = default;
  Error(ErrorKind k, std::string m, int code = 0) : kind(k), message(std::move(m)), os_code(code) {}

  // The operating system's error for an errno value, with its own text.
  static Error from_errno(int code);
  // The same for the current errno.
  static Error last_os_error();
  static Error from_error_code(const std::error_code& ec);

  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

ErrorKind kind_for_errno(int code);

template <typename T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error(kind, std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail_errno(int code) {
  return tl::unexpected<Error>(Error::from_errno(code));
}

}  // namespace io
