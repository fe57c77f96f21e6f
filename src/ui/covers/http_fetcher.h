#pragma once

// The cover cache's real fetcher: every address is fetched on a short-lived
// thread of its own with the program's HTTP(S) client, and the callback gets
// the body of a 2xx answer, or nothing for any other status, a transport
// failure or a body over MAX_COVER_BODY_BYTES.

#include <filesystem>
#include <optional>

#include "ui/covers/cache.h"

namespace ui::covers {

// The longest one cover request may take, body included.
inline constexpr std::chrono::seconds COVER_REQUEST_LIMIT{30};

class HttpArtworkFetcher final : public ArtworkFetcher {
 public:
  HttpArtworkFetcher() = default;
  // Trusts only this CA file's certificates (tests against a local server).
  explicit HttpArtworkFetcher(std::filesystem::path ca_file) : ca_file_(std::move(ca_file)) {}

  void fetch(std::string url, Done done) override;

 private:
  std::optional<std::filesystem::path> ca_file_;
};

// Fetches one cover address on the calling thread, as a fetcher thread does.
std::optional<std::vector<std::uint8_t>> fetch_cover_bytes(
    const std::string& url, const std::optional<std::filesystem::path>& ca_file);

}  // namespace ui::covers
