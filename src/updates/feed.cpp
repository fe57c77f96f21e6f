/*
 * Decides whether a newer signed release exists for this platform. run_check fetches the channel's
 * feed into memory and passes it to check_feed, which parses it, picks the entry for the
 * configured target, applies the version and size rules, and builds the file name and URL itself.
 * Those derived values go into the signed message, so a Package is returned only after
 * ed25519_verify has accepted them. The outcomes that are not a Package are NoUpdate or a sentence
 * for the user.
 */
#include "updates/feed.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>

#include "text/json.h"
#include "text/unicode.h"
#include "updates/ed25519.h"

namespace updates {

namespace {

namespace json = text::json;

struct Release {
  std::string version;
  std::uint64_t size = 0;
  std::string sha256;
  std::string signature;
};

struct Feed {
  std::uint32_t schema = 0;
  std::map<std::string, Release> builds;
};

struct Target {
  std::string_view name;
  std::string_view extension;
};

// The name is compared with the configured target and also becomes part of the file name and the
// URL, so changing one alters the text that must have been signed.
constexpr std::array<Target, 3> TARGETS = {{
    {"linux-x86_64", "AppImage"},
    {"macos-aarch64", "dmg"},
    {"windows-x86_64", "exe"},
}};

// The members of a record, by name, from an object (each known name at most
// once, unknown names ignored) or from an array in declared order.
std::optional<std::vector<const json::Value*>> fields(
    const json::Value& value, std::initializer_list<std::string_view> names) {
  // The pointers refer into the given value, which must outlive the result. Null marks a name not
  // met yet, which is how repeated and missing members are both detected.
  std::vector<const json::Value*> out(names.size(), nullptr);
  if (value.type == json::Type::Array) {
    if (value.items.size() != names.size()) return std::nullopt;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = &value.items[i];
    return out;
  }
  if (value.type != json::Type::Object) return std::nullopt;
  for (const auto& member : value.members) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (member.key == name) {
        if (out[i] != nullptr) return std::nullopt;
        out[i] = &member.value;
      }
      ++i;
    }
  }
  for (const json::Value* field : out)
    if (field == nullptr) return std::nullopt;
  return out;
}

std::optional<std::string> string_of(const json::Value& value) {
  if (value.type != json::Type::String) return std::nullopt;
  return value.text;
}

// Checks only that the members are present and of the right type; ranges, version syntax and
// hexadecimal form are left to check_feed.
std::optional<Release> read_release(const json::Value& value) {
  auto f = fields(value, {"version", "size", "sha256", "signature"});
  if (!f) return std::nullopt;
  auto version = string_of(*(*f)[0]);
  auto size = json::as_unsigned(*(*f)[1]);
  auto sha256 = string_of(*(*f)[2]);
  auto signature = string_of(*(*f)[3]);
  if (!version || !size || !sha256 || !signature) return std::nullopt;
  return Release{*version, *size, *sha256, *signature};
}

std::optional<Feed> read_feed(std::string_view body) {
  auto document = json::parse(body);
  if (!document) return std::nullopt;
  auto f = fields(*document, {"schema", "builds"});
  if (!f) return std::nullopt;
  auto schema = json::as_unsigned(*(*f)[0]);
  // Tested before the narrowing cast: 4294967297 would otherwise wrap to 1 and pass as the
  // supported schema.
  if (!schema || *schema > 0xFFFFFFFFu) return std::nullopt;
  const json::Value& builds = *(*f)[1];
  if (builds.type != json::Type::Object) return std::nullopt;
  Feed feed;
  feed.schema = static_cast<std::uint32_t>(*schema);
  // One malformed release refuses the whole feed, even when it belongs to another platform.
  for (const auto& member : builds.members) {
    auto release = read_release(member.value);
    if (!release) return std::nullopt;
    // A target given twice keeps its last entry.
    feed.builds[member.key] = std::move(*release);
  }
  return feed;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string verify_failed() { return std::string(VERIFY_FAILED); }

}  // namespace

std::string could_not_reach(const Config& config) {
  return fmt::format("Could not reach {}. Try again later.", config.site_name);
}

std::string needs_new_installer(const Config& config) {
  return fmt::format("This build needs a new installer from {}.", config.site_name);
}

std::string use_the_installer(const Config& config) {
  return fmt::format("Use the installer at {} for this copy.", config.site_name);
}

// "0.1.0-beta.8" has the parts "beta" and "8" and passes; "beta", "beta.x" and "beta.8.1" do not.
bool beta(const semver::Version& version) {
  if (version.pre_release.size() != 2 || version.pre_release[0] != "beta") return false;
  const std::string& number = version.pre_release[1];
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

// The length test comes first and keeps both indexes in range. "a3" gives 10 * 16 + 3 = 163.
tl::expected<std::vector<std::uint8_t>, std::string> hex(std::size_t size, std::string_view text) {
  if (text.size() != size * 2) return tl::unexpected(verify_failed());
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return tl::unexpected(verify_failed());
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

// The signer must have produced exactly these bytes. The version and target are covered too,
// because check_feed builds the file name from them.
std::string signed_message(std::string_view file_name, std::uint64_t size,
                           std::string_view sha256) {
  return fmt::format("CartVale update v1\n{}\n{}\n{}\n", file_name, size, sha256);
}

// A running version that does not parse selects "latest.json" here, but check_feed refuses to go
// on with it.
std::string feed_url(const Config& config) {
  auto running = semver::parse(config.version);
  const bool on_beta = running && beta(*running);
  return fmt::format("{}/{}", config.downloads_base, on_beta ? "beta.json" : "latest.json");
}

CheckOutcome check_feed(const Config& config, std::string_view body) {
  auto running = semver::parse(config.version);
  if (!running) return verify_failed();
  if (body.size() > FEED_LIMIT) return verify_failed();
  auto feed = read_feed(body);
  if (!feed || feed->schema != 1) return verify_failed();

  const Target* target = nullptr;
  for (const Target& known : TARGETS)
    if (known.name == config.target) target = &known;
  if (target == nullptr) return std::string(NO_NATIVE_UPDATES);
  auto entry = feed->builds.find(config.target);
  // A known platform without an entry in the feed is an ordinary "nothing newer", not an error.
  if (entry == feed->builds.end()) return NoUpdate{};
  const Release& release = entry->second;

  auto version = semver::parse(release.version);
  if (!version) return verify_failed();
  // Each channel takes only its own releases; build metadata would let two
  // differently built files share one version.
  if (beta(*version) != beta(*running)) return verify_failed();
  // The test above lets through a pair in which neither side is a beta, such as "1.0.0-rc.1"
  // offered to "0.9.0"; this one refuses it.
  if (!version->pre_release.empty() && !beta(*version)) return verify_failed();
  if (!version->build.empty()) return verify_failed();
  if (release.size < 1 || release.size > MAX_PACKAGE_SIZE) return verify_failed();
  // An equal or older release ends the check here, before its digest, key or signature is looked
  // at.
  if (semver::precedence(*version, *running) != std::strong_ordering::greater) return NoUpdate{};

  Package package;
  package.version = release.version;
  package.sha256 = release.sha256;
  package.signature = release.signature;
  package.size = release.size;
  package.file_name =
      fmt::format("cartvale-{}-{}.{}", version->to_string(), target->name, target->extension);
  package.url = fmt::format("{}/{}/{}", config.downloads_base, target->name, package.file_name);
  const std::string message = signed_message(package.file_name, package.size, package.sha256);

  // Only the form matters here: the decoded bytes are dropped, since the digest is signed, and
  // later compared, as text.
  if (auto digest = hex(32, release.sha256); !digest) return digest.error();
  // A key that does not decode to 32 bytes is a matter of this build, not of the feed, so the
  // answer points to the installer.
  auto key = hex(32, text::trim_whitespace(config.public_key));
  if (!key) return needs_new_installer(config);
  auto signature = hex(64, release.signature);
  if (!signature) return signature.error();
  // The fixed-size spans need exactly 32 and 64 bytes, which a successful hex call guarantees.
  if (!ed25519_verify(std::span<const std::uint8_t, 32>(key->data(), 32), message,
                      std::span<const std::uint8_t, 64>(signature->data(), 64)))
    return verify_failed();
  return package;
}

tl::expected<net::http::Response, net::http::Error> fetch(const std::string& url,
                                                          std::chrono::seconds seconds,
                                                          const net::http::Sink& sink,
                                                          std::function<bool()> cancelled) {
  net::http::Request request;
  request.url = url;
  request.limits.whole = seconds;
  request.required_status = 200;
  request.cancelled = std::move(cancelled);
  return net::http::get(request, sink);
}

CheckOutcome run_check(const Config& config) {
  std::string body;
  auto fetched = fetch(feed_url(config), FEED_TIME_LIMIT, [&body](std::string_view chunk) {
    // One byte past the limit is enough to refuse the feed.
    body.append(chunk.substr(0, FEED_LIMIT + 1 - body.size()));
    // The body is at most FEED_LIMIT long before each append, so the subtraction above leaves room
    // for at least one byte.
    return body.size() <= FEED_LIMIT;
  });
  // A stop is not treated as a network failure: the 65,537 bytes kept from an oversized feed go on
  // to check_feed, which refuses them by length.
  if (!fetched && fetched.error().kind != net::http::Error::Kind::Stopped)
    return could_not_reach(config);
  return check_feed(config, body);
}

}  // namespace updates
