#include "ui/covers/http_fetcher.h"

#include <pthread.h>

#include <thread>

#include "net/http.h"

namespace ui::covers {

std::optional<std::vector<std::uint8_t>> fetch_cover_bytes(
    const std::string& url, const std::optional<std::filesystem::path>& ca_file) {
  net::http::Request request;
  request.url = url;
  request.headers = {"Accept: */*"};
  request.limits.whole = COVER_REQUEST_LIMIT;
  request.ca_file = ca_file;
  std::vector<std::uint8_t> body;
  // The answer comes from a third-party server: it is never held past the cap.
  const auto response = net::http::get(request, [&](std::string_view chunk) {
    if (body.size() + chunk.size() > MAX_COVER_BODY_BYTES) return false;
    body.insert(body.end(), chunk.begin(), chunk.end());
    return true;
  });
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  return body;
}

void HttpArtworkFetcher::fetch(std::string url, Done done) {
  auto shared_done = std::make_shared<Done>(std::move(done));
  try {
    std::thread([url = std::move(url), ca_file = ca_file_, shared_done]() noexcept {
      pthread_setname_np(pthread_self(), "cartvale-cover");
      std::optional<std::vector<std::uint8_t>> body;
      try {
        body = fetch_cover_bytes(url, ca_file);
      } catch (...) {
        body.reset();
      }
      try {
        (*shared_done)(std::move(body));
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread to run it on: the request fails at once, still answered once.
    try {
      (*shared_done)(std::nullopt);
    } catch (...) {
    }
  }
}

}  // namespace ui::covers
