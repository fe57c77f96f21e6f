#pragma once

// The update check: the feed document ("latest.json" or "beta.json" in the
// downloads area), the choice of this platform's release, the version rules
// and the Ed25519 signature over the package's name, size and digest. Runs on
// the check thread; nothing is downloaded before the signature has passed.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "net/http.h"
#include "updates/config.h"
#include "updates/semver.h"

namespace updates {

inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};
inline constexpr std::size_t FEED_LIMIT = 65536;
inline constexpr std::uint64_t MAX_PACKAGE_SIZE = 536870912;
inline constexpr std::chrono::seconds FEED_TIME_LIMIT{12};

inline constexpr std::string_view VERIFY_FAILED =
    "Could not verify the update. Your app is unchanged.";
inline constexpr std::string_view NO_NEWER_VERSION = "No newer version is available.";
inline constexpr std::string_view NO_NATIVE_UPDATES = "No native updates for this platform.";
inline constexpr std::string_view UPDATE_STOPPED = "Update stopped. Try again.";

// "Could not reach {site}. Try again later."
std::string could_not_reach(const Config& config);
// "This build needs a new installer from {site}."
std::string needs_new_installer(const Config& config);
// "Use the installer at {site} for this copy."
std::string use_the_installer(const Config& config);

// A verified newer release for this platform.
struct Package {
  std::string version;
  // The feed's texts, unchanged.
  std::string sha256;
  std::string signature;
  std::uint64_t size = 0;
  // "cartvale-{version}-{target}.{extension}".
  std::string file_name;
  // "{downloads base}/{target}/{file name}".
  std::string url;
  bool operator==(const Package&) const = default;
};

struct NoUpdate {
  bool operator==(const NoUpdate&) const = default;
};

// What a check answers: no newer release, a package, or one fixed sentence.
using CheckOutcome = std::variant<NoUpdate, Package, std::string>;

// True when the pre-release part is exactly "beta.{digits}".
bool beta(const semver::Version& version);

// `size` bytes from exactly 2 * size ASCII hexadecimal digits (either case),
// or the verify sentence.
tl::expected<std::vector<std::uint8_t>, std::string> hex(std::size_t size, std::string_view text);

// The four signed lines: "CartVale update v1", the file name, the size in
// decimal, the digest text; each ended by a line feed.
std::string signed_message(std::string_view file_name, std::uint64_t size, std::string_view sha256);

// "{base}/beta.json" for a beta build, else "{base}/latest.json".
std::string feed_url(const Config& config);

// Steps after the fetch: reads the feed body and decides.
CheckOutcome check_feed(const Config& config, std::string_view body);

// A GET that accepts only status 200, limited to `seconds` for the whole
// exchange.
tl::expected<net::http::Response, net::http::Error> fetch(const std::string& url,
                                                          std::chrono::seconds seconds,
                                                          const net::http::Sink& sink,
                                                          std::function<bool()> cancelled = {});

// The whole check: the feed fetched (at most 65,536 bytes in 12 seconds)
// and decided.
CheckOutcome run_check(const Config& config);

}  // namespace updates
