/*
 * Runs blocking GET requests, each on its own libcurl easy handle. The call keeps a Transfer on
 * its stack and gives its address to three C callbacks, which libcurl runs on the calling thread
 * during curl_easy_perform, so that state needs no lock. The header callback follows the status,
 * the body callback feeds the sink, and the progress callback polls for cancellation and the
 * response-head limit. A callback that ends the transfer on purpose records why, and that reason
 * takes precedence over libcurl's own result code.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>

#include "product/product.h"

namespace net::http {

namespace {

const std::string USER_AGENT = fmt::format("CartVale/{}", product::VERSION);

using Clock = std::chrono::steady_clock;

// What one call's callbacks share, and why a callback stopped the transfer.
struct Transfer {
  Transfer(const Request& r, const Sink& s) : request(r), sink(s) {}
  // Both are references, so the caller's request and sink must outlive the transfer.
  const Request& request;
  const Sink& sink;
  Clock::time_point started = Clock::now();
  long status = 0;
  // Once true, the response-head limit no longer applies.
  bool head_done = false;
  std::optional<Error> stopped;

  bool cancelled() const { return request.cancelled && request.cancelled(); }
  void stop(Error::Kind kind, std::string text) {
    // The first reason is kept; a later one does not replace it.
    if (!stopped) stopped = Error{kind, 0, std::move(text)};
  }
};

void global_init() {
  // Never cleaned up: detached download threads may outlive main.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// 1500 ms becomes "1.5" and 30000 ms becomes "30".
std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

}  // namespace net::http

extern "C" {

// The callbacks are noexcept and catch everything, because an exception must not unwind through
// libcurl's C frames.
static size_t cartvale_http_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<net::http::Transfer*>(user);
  const std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      const auto space = line.find(' ');
      // Each new status line overwrites the last, so after a redirect this holds the newest
      // answer's status. "HTTP/1.1 404 Not Found" gives 404.
      transfer.status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
    } else if (line == "\r\n" || line == "\n") {
      // The end of a head. Interim answers and redirects are followed by
      // another head; any other ends the wait for the response.
      if (transfer.status >= 200 && (transfer.status < 300 || transfer.status >= 400))
        transfer.head_done = true;
    }
  } catch (...) {
    // A count other than the one delivered makes libcurl abort the transfer.
    return 0;
  }
  return line.size();
}

static size_t cartvale_http_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<net::http::Transfer*>(user);
  // Body bytes prove the head is over. This covers a 3xx answer that is not followed, whose
  // closing blank line leaves the flag false.
  transfer.head_done = true;
  try {
    const auto& required = transfer.request.required_status;
    // Checked before the sink is called, so it never sees the body of an answer with the wrong
    // status.
    if (required && transfer.status != *required) {
      transfer.stop(net::http::Error::Kind::Status, fmt::format("HTTP status {}", transfer.status));
      // stop() records status 0, so the real one is filled in afterwards.
      transfer.stopped->status = transfer.status;
      return 0;
    }
    if (transfer.cancelled()) {
      transfer.stop(net::http::Error::Kind::Cancelled, "cancelled");
      return 0;
    }
    if (!transfer.sink(std::string_view(data, size * count))) {
      transfer.stop(net::http::Error::Kind::Stopped, "stopped by the receiver");
      return 0;
    }
  } catch (const std::exception& e) {
    // An exception from the sink or the cancel probe becomes an ordinary error result.
    transfer.stop(net::http::Error::Kind::Failed, e.what());
    return 0;
  } catch (...) {
    transfer.stop(net::http::Error::Kind::Failed, "the receiver failed");
    return 0;
  }
  return size * count;
}

// libcurl calls this regularly even when no data moves, which lets a stalled transfer be
// cancelled. A nonzero return aborts it.
static int cartvale_http_progress(void* user, curl_off_t, curl_off_t, curl_off_t,
                                  curl_off_t) noexcept {
  auto& transfer = *static_cast<net::http::Transfer*>(user);
  try {
    if (transfer.cancelled()) {
      transfer.stop(net::http::Error::Kind::Cancelled, "cancelled");
      return 1;
    }
    // The time runs from the creation of the Transfer, so connecting and any redirects before the
    // final head count towards the limit.
    const auto& limit = transfer.request.limits.response_head;
    if (limit && !transfer.head_done && net::http::Clock::now() - transfer.started > *limit) {
      transfer.stop(net::http::Error::Kind::Failed,
                    fmt::format("no response within {} seconds", net::http::seconds_text(*limit)));
      return 1;
    }
  } catch (...) {
    return 1;
  }
  return 0;
}

}  // extern "C"

namespace net::http {

tl::expected<Response, Error> get(const Request& request, const Sink& sink) {
  global_init();
  Transfer transfer(request, sink);
  // A call already cancelled ends here, before any network work.
  if (transfer.cancelled()) return tl::unexpected(Error{Error::Kind::Cancelled, 0, "cancelled"});

  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl)
    return tl::unexpected(Error{Error::Kind::Failed, 0, "the HTTP client could not start"});
  CURL* c = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListFree> headers;
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr)
      return tl::unexpected(Error{Error::Kind::Failed, 0, "the HTTP client ran out of memory"});
    // After the first header, append returns the same list head that `headers` already owns.
    // Without the release, reset would free the list and keep a dangling pointer. When append
    // fails, `headers` still owns the old list and frees it.
    headers.release();
    headers.reset(grown);
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for timeouts, which would not suit calls made on background
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // The first address may be plain HTTP, but a redirect may lead only to HTTPS.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  // Makes libcurl fail on a status of 400 or more without passing the body on; the result code is
  // turned into a Status error below.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT.c_str());
  // libcurl does not copy this list, so `headers` must live until the transfer ends.
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  const auto& limits = request.limits;
  // A limit left unset keeps libcurl's default.
  if (limits.connect) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect->count()));
  if (limits.whole) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(limits.whole->count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(limits.low_speed_bytes));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(limits.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, cartvale_http_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, cartvale_http_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cartvale_http_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this line neither cancellation during a stall nor
  // the response-head limit would work.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  // Comes first because libcurl itself would report only a generic write or abort error.
  if (transfer.stopped) return tl::unexpected(*transfer.stopped);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_HTTP_RETURNED_ERROR)
    return tl::unexpected(
        Error{Error::Kind::Status, status, fmt::format("HTTP status {}", status)});
  if (code != CURLE_OK) {
    // The error buffer holds more detail when libcurl filled it; otherwise the code's general
    // description is used.
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return tl::unexpected(Error{Error::Kind::Failed, 0, std::move(text)});
  }
  // Catches answers without a body, for which the body callback never ran, such as a 204 when 200
  // is required.
  if (request.required_status && status != *request.required_status)
    return tl::unexpected(
        Error{Error::Kind::Status, status, fmt::format("HTTP status {}", status)});
  Response response;
  response.status = status;
  // The pointer belongs to the curl handle, so the text is copied into the response before the
  // handle is freed.
  const char* content_type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
    response.content_type = content_type;
  return response;
}

std::string without_credentials(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  const std::string text(url);
  char* clean = nullptr;
  // Each step runs only if the one before succeeded, so `clean` is used only once libcurl has
  // filled it. Schemes libcurl does not support are still parsed: the address is only rewritten,
  // not fetched.
  if (parsed &&
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK &&
      curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_URL, &clean, 0) == CURLUE_OK) {
    std::string out(clean);
    // The text was allocated by libcurl and must be released with its own function.
    curl_free(clean);
    return out;
  }
  const auto at = text.rfind('@');
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace net::http
