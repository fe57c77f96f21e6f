#pragma once

// The program's one HTTP(S) client, used for core downloads, the update feed
// and packages, and cover art. A call is blocking and runs on the caller's
// (background) thread; the body is streamed to a sink as it arrives, so no
// caller has to hold a download in memory.
//
// What every request gets, whatever its caller: certificates and host names
// are always verified (against the system's roots, or a CA file a test gives;
// there is no switch that turns verification off), only HTTP and HTTPS are
// spoken, redirects are followed to HTTPS only and at most 5 times, and a
// transfer that stays below a low speed for a while fails instead of hanging.
// A cancel probe is polled while the call waits, so a stalled server never
// keeps a cancelled caller waiting.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace net::http {

struct Limits {
  // Name lookup, connection and TLS handshake.
  std::optional<std::chrono::milliseconds> connect;
  // From the start of the call until the response head has arrived.
  std::optional<std::chrono::milliseconds> response_head;
  // The whole exchange, body included.
  std::optional<std::chrono::milliseconds> whole;
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time`
  // fails. A slow download that keeps moving is never cut.
  std::uint32_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
};

struct Request {
  std::string url;
  Limits limits;
  // Extra request headers, "Name: value".
  std::vector<std::string> headers;
  // Trust only the certificates of this CA file instead of the system's
  // roots. For tests against a local server; verification stays on.
  std::optional<std::filesystem::path> ca_file;
  // Polled while the call waits; true ends it with `Error::Kind::Cancelled`.
  std::function<bool()> cancelled;
  // Any other final status fails with `Error::Kind::Status` before the body.
  std::optional<long> required_status;
};

struct Response {
  long status = 0;
  // The Content-Type header, empty when the server sent none.
  std::string content_type;
};

struct Error {
  enum class Kind {
    // The cancel probe said so.
    Cancelled,
    // The server answered with a status of 400 or more.
    Status,
    // The sink asked to stop.
    Stopped,
    // Anything else: address, name lookup, connection, TLS, time limit,
    // a broken transfer.
    Failed,
  };
  Kind kind = Kind::Failed;
  // The HTTP status for `Status`.
  long status = 0;
  std::string text;
};

// Receives the body in the order it arrives; returns false to stop the
// transfer (the call then fails with `Error::Kind::Stopped`).
using Sink = std::function<bool(std::string_view chunk)>;

// Sends a GET of `request.url` and streams the body of a successful answer
// to `sink`. A status of 400 or more fails before any body is delivered.
tl::expected<Response, Error> get(const Request& request, const Sink& sink);

// The address without a user name or password, for logging. Of an address
// that does not parse, everything up to its last '@' is dropped.
std::string without_credentials(std::string_view url);

}  // namespace net::http
