// The real cover fetcher against a server of the test's own on 127.0.0.1:
// which answers give a body, the body cap, the request it sends, and the
// cache driving it (next candidate on failure, nothing sent while downloads
// are off).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "support/http_server.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "ui/covers/http_fetcher.h"

namespace {

namespace covers = ui::covers;
using test_support::HttpServer;
using Bytes = std::vector<std::uint8_t>;

// One fetch through the fetcher's own thread, waited for.
std::optional<Bytes> fetch_once(covers::HttpArtworkFetcher& fetcher, const std::string& url) {
  std::promise<std::optional<Bytes>> answer;
  auto future = answer.get_future();
  // The callback must run exactly once per fetch, since a second set_value on the same promise
  // would throw. A failed fetch arrives as nullopt, which is a different answer from an empty
  // body.
  fetcher.fetch(url, [&](std::optional<Bytes> body) { answer.set_value(std::move(body)); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return future.get();
}

TEST(CoverFetcher, OnlyA2xxAnswerWithinTheCapGivesItsBody) {
  const std::string png = test_support::png_bytes(5, 5);
  // Exactly as long as the limit. /cap.png serves it whole and must succeed, while /over.png adds
  // one byte and must fail, so the limit itself is still allowed.
  const std::string cap(covers::MAX_COVER_BODY_BYTES, 'x');
  std::mutex mutex;
  std::vector<std::string> accept_headers;
  // The handler captures the strings, the mutex and the header list by reference. They are
  // declared before the server, so they outlive it.
  HttpServer server([&](const HttpServer::Request& request, HttpServer::Connection& connection) {
    {
      std::lock_guard lock(mutex);
      for (const std::string& h : request.headers)
        if (h.rfind("Accept:", 0) == 0 || h.rfind("accept:", 0) == 0) accept_headers.push_back(h);
    }
    const std::string& t = request.target;
    if (t == "/cover.png")
      connection.write(HttpServer::reply(200, png, {"Content-Type: image/png"}));
    // The error replies carry a body, so a fetcher that ignored the status would return it and
    // fail the nullopt expectation.
    if (t == "/missing.png") connection.write(HttpServer::reply(404, "<html>Not Found</html>"));
    if (t == "/broken.png") connection.write(HttpServer::reply(500, "oops"));
    if (t == "/page.png") connection.write(HttpServer::reply(200, "<html>a page</html>"));
    if (t == "/empty.png") connection.write(HttpServer::reply(204, ""));
    if (t == "/cap.png") connection.write(HttpServer::reply(200, cap));
    if (t == "/over.png") connection.write(HttpServer::reply(200, cap + "x"));
    // The redirect points at a path that does answer with a picture, so following it would give a
    // body where nullopt is expected.
    if (t == "/moved.png") {
      connection.write(HttpServer::reply(301, "", {"Location: /cover.png"}));
    }
    if (t == "/cut.png") {
      // Promises more than it sends, then hangs up.
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + png.substr(0, 20));
    }
  });
  struct Case {
    const char* path;
    // nullopt means the fetch must fail; an empty string means it must succeed with no bytes, as
    // the 204 answer does.
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"/cover.png", png},
      // The fetcher hands over any 2xx body; telling a picture from a page is
      // the decoder's job.
      {"/page.png", "<html>a page</html>"},
      {"/empty.png", ""},
      {"/cap.png", cap},
      {"/missing.png", std::nullopt},
      {"/broken.png", std::nullopt},
      {"/over.png", std::nullopt},
      {"/cut.png", std::nullopt},
      // Plain-HTTP redirects are refused by the client.
      {"/moved.png", std::nullopt},
  };
  covers::HttpArtworkFetcher fetcher;
  for (const Case& c : cases) {
    const std::optional<Bytes> got = fetch_once(fetcher, server.url(c.path));
    // This has to be fatal: the next line dereferences c.body whenever got holds a value, which is
    // valid only if the two agree.
    ASSERT_EQ(got.has_value(), c.body.has_value()) << c.path;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole bodies, the cap-sized one
    // among them.
    if (got) EXPECT_TRUE(std::string(got->begin(), got->end()) == *c.body) << c.path;
  }
  // Nothing listens on this port any more.
  const std::string gone = [] {
    HttpServer closed([](const HttpServer::Request&, HttpServer::Connection&) {});
    return closed.url("/cover.png");
  }();
  EXPECT_FALSE(fetch_once(fetcher, gone));

  // Taken only after the last fetch, because the handler needs the same mutex to answer a request.
  std::lock_guard lock(mutex);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(accept_headers.empty());
  for (const std::string& h : accept_headers) EXPECT_EQ(h, "Accept: */*");
}

TEST(CoverFetcher, HttpsNeedsATrustedCertificate) {
  test_support::TempDir dir;
  const test_support::Certificates certificates = test_support::make_certificates(dir.path());
  const std::string png = test_support::png_bytes(2, 2);
  HttpServer server(
      [&](const HttpServer::Request&, HttpServer::Connection& connection) {
        connection.write(HttpServer::reply(200, png));
      },
      certificates);
  // Both fetchers ask the same server for the same path. Only this one is given the authority made
  // for the test, so the certificate decides the different results.
  covers::HttpArtworkFetcher trusting(certificates.ca);
  const auto got = fetch_once(trusting, server.url("/a.png"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), png.size());
  covers::HttpArtworkFetcher system_roots;
  EXPECT_FALSE(fetch_once(system_roots, server.url("/a.png")));
}

// Sends the cache's addresses to the local server: the same path, another
// host.
class LocalFetcher final : public covers::ArtworkFetcher {
 public:
  // Only a reference is kept, so the server must outlive this fetcher and the cache that owns it.
  // The test below declares the server before the cache for that reason.
  explicit LocalFetcher(const HttpServer& server) : server_(server) {}
  void fetch(std::string url, Done done) override {
    const std::size_t path = url.find('/', std::string("https://").size());
    real_.fetch(server_.url(url.substr(path)), std::move(done));
  }

 private:
  const HttpServer& server_;
  covers::HttpArtworkFetcher real_;
};

// Lets the cache run without a display: loading keeps no pixels and only passes on the size of the
// decoded picture.
class Textures final : public covers::CoverTextures {
 public:
  std::optional<covers::CoverTexture> load(const covers::CoverPass&, std::string_view,
                                           const covers::CoverImage& image) override {
    // The handle is just a non-null marker that is never dereferenced here. The width checked at
    // the end of the test comes from the decoded image.
    return covers::CoverTexture{reinterpret_cast<void*>(1), image.width, image.height};
  }
  void release(const covers::CoverTexture&) override {}
};

TEST(CoverFetcher, TheCacheWalksTheAddressesOverTheNetworkAndSendsNothingWhileOff) {
  const std::string png = test_support::png_bytes(6, 4);
  HttpServer server([&](const HttpServer::Request& request, HttpServer::Connection& connection) {
    // The first address is not there, the second is a page, the third the
    // picture.
    if (request.target.find("Game%201.png") != std::string::npos) {
      // The branches cannot overlap: "Game%201.png" is not contained in the address with the
      // region, because there "%20" follows the 1 instead of ".png".
      connection.write(HttpServer::reply(404, "<html>Not Found</html>"));
    } else if (request.target.find("Game%201%20%28USA%29.png") != std::string::npos) {
      connection.write(HttpServer::reply(200, "<!DOCTYPE html><html>oops</html>"));
    } else {
      connection.write(HttpServer::reply(200, png));
    }
  });
  test_support::TempDir dir;
  covers::CoverCache::Parts parts;
  parts.fetcher = std::make_unique<LocalFetcher>(server);
  parts.textures = std::make_unique<Textures>();
  covers::CoverCache cache = covers::CoverCache::create(dir.path(), std::move(parts));

  std::mutex mutex;
  std::condition_variable repainted;
  int repaints = 0;
  // The callback takes the mutex itself, so cover_for must be called without holding it. The
  // count, not the notification alone, tells the loop below that something changed.
  covers::CoverPass pass{0, [&] {
                           std::lock_guard lock(mutex);
                           ++repaints;
                           repainted.notify_all();
                         }};
  rom_manager::RomEntry game;
  game.id = "0a1b";
  game.system = rom_manager::System::Nes;
  game.title = "Game 1";
  // The test writes neither this file nor a cover beside it, so the picture has to come from the
  // server.
  game.path = dir / "roms" / "0a1b" / "Game 1.nes";

  // Off: looked at on disk only, nothing reaches the server.
  cache.set_downloads_enabled(false);
  ++pass.number;
  EXPECT_FALSE(cache.cover_for(pass, game));
  // Gives a request sent by mistake time to arrive; checking at once could find the list empty
  // merely because it was still on its way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(server.requests().empty());

  cache.set_downloads_enabled(true);
  std::optional<covers::CoverTexture> shown;
  for (int frame = 0; frame < 20 && !shown; ++frame) {
    int seen;
    {
      // The count is read before cover_for, so a repaint requested during the call or before the
      // wait begins already satisfies the predicate and is not missed.
      std::lock_guard lock(mutex);
      seen = repaints;
    }
    ++pass.number;
    shown = cache.cover_for(pass, game);
    if (shown) break;
    std::unique_lock lock(mutex);
    // A wait that times out is not an error in itself: the loop goes on to the next pass, up to
    // twenty in all.
    repainted.wait_for(lock, std::chrono::seconds(10), [&] { return repaints > seen; });
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 6);
  const std::vector<std::string> seen = server.requests();
  // One request per address: the 404 and the page sent with status 200 each move the cache on, and
  // neither is asked for again.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0],
            "GET /Nintendo%20-%20Nintendo%20Entertainment%20System/Named_Boxarts/"
            "Game%201.png");
  const auto file = covers::CoverCache::cache_path(dir / "artwork-cache", "libretro", "0a1b");
  // The cached file holds the bytes the server sent, not a re-encoded picture.
  EXPECT_EQ(test_support::read_file(*file), png);
}

}  // namespace
