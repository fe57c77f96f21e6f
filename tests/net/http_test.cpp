#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using net::http::Error;
using test_support::HttpServer;

using Result = tl::expected<net::http::Response, Error>;

struct Fetched {
  Result result;
  std::string body;
};

Fetched fetch(net::http::Request request) {
  Fetched out{tl::unexpected(Error{}), {}};
  out.result = net::http::get(request, [&](std::string_view chunk) {
    out.body.append(chunk);
    return true;
  });
  return out;
}

net::http::Request request_for(std::string url) {
  net::http::Request request;
  request.url = std::move(url);
  request.limits.connect = 5s;
  return request;
}

TEST(HttpClient, StreamsTheBodyAndSendsTheHeadersAsked) {
  std::vector<std::string> seen_headers;
  const std::string body(200000, 'x');
  HttpServer server([&](const HttpServer::Request& request, HttpServer::Connection& connection) {
    seen_headers = request.headers;
    connection.write(HttpServer::reply(200, body, {"Content-Type: image/png"}));
  });
  auto request = request_for(server.url("/cover.png"));
  request.headers = {"Accept: */*"};
  auto fetched = fetch(request);
  ASSERT_TRUE(fetched.result) << fetched.result.error().text;
  EXPECT_EQ(fetched.result->status, 200);
  EXPECT_EQ(fetched.result->content_type, "image/png");
  EXPECT_EQ(fetched.body, body);
  EXPECT_NE(std::find(seen_headers.begin(), seen_headers.end(), "Accept: */*"), seen_headers.end());
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /cover.png"});
}

TEST(HttpClient, AnErrorStatusFailsWithoutABody) {
  for (int status : {404, 500}) {
    HttpServer server([&](const HttpServer::Request&, HttpServer::Connection& connection) {
      connection.write(HttpServer::reply(status, "<html>not here</html>"));
    });
    auto fetched = fetch(request_for(server.url("/a")));
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error().kind, Error::Kind::Status);
    EXPECT_EQ(fetched.result.error().status, status);
    EXPECT_EQ(fetched.result.error().text, "HTTP status " + std::to_string(status));
    EXPECT_EQ(fetched.body, "");
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  for (const char* url : {"ftp://127.0.0.1/a", "file:///etc/hostname", "gopher://127.0.0.1/"}) {
    auto fetched = fetch(request_for(url));
    ASSERT_FALSE(fetched.result) << url;
    EXPECT_EQ(fetched.result.error().kind, Error::Kind::Failed) << url;
  }
}

class Tls : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  test_support::Certificates certificates = test_support::make_certificates(dir.path());
};

TEST_F(Tls, TheInjectedAuthorityIsTrustedAndNothingElse) {
  HttpServer server(
      [](const HttpServer::Request&, HttpServer::Connection& connection) {
        connection.write(HttpServer::reply(200, "secret"));
      },
      certificates);
  auto trusted = request_for(server.url("/a"));
  trusted.ca_file = certificates.ca;
  auto good = fetch(trusted);
  ASSERT_TRUE(good.result) << good.result.error().text;
  EXPECT_EQ(good.body, "secret");

  // The system's roots do not know the test authority.
  auto untrusted = fetch(request_for(server.url("/a")));
  ASSERT_FALSE(untrusted.result);
  EXPECT_EQ(untrusted.result.error().kind, Error::Kind::Failed);
  EXPECT_EQ(untrusted.body, "");
}

TEST_F(Tls, ACertificateForAnotherHostFails) {
  test_support::TempDir other_dir;
  auto other = test_support::make_certificates(other_dir.path(), "DNS:other.invalid");
  HttpServer server(
      [](const HttpServer::Request&, HttpServer::Connection& connection) {
        connection.write(HttpServer::reply(200, "secret"));
      },
      other);
  auto request = request_for(server.url("/a"));
  request.ca_file = other.ca;
  auto fetched = fetch(request);
  ASSERT_FALSE(fetched.result);
  EXPECT_EQ(fetched.result.error().kind, Error::Kind::Failed);
  EXPECT_EQ(fetched.body, "");
}

TEST_F(Tls, RedirectsAreFollowedToHttpsOnlyAndAtMostFiveTimes) {
  // /hop/N redirects to /hop/N-1 until /hop/0 answers.
  std::string base;
  auto hops = [&base](const HttpServer::Request& request, HttpServer::Connection& connection) {
    const int n = std::stoi(request.target.substr(5));
    if (n == 0) {
      connection.write(HttpServer::reply(200, "arrived"));
      return;
    }
    connection.write(HttpServer::reply(302, "", {"Location: " + base + std::to_string(n - 1)}));
  };
  HttpServer secure(hops, certificates);
  base = secure.url("/hop/");
  for (int n : {5, 6}) {
    auto request = request_for(secure.url("/hop/" + std::to_string(n)));
    request.ca_file = certificates.ca;
    auto fetched = fetch(request);
    EXPECT_EQ(bool(fetched.result), n == 5) << n;
    if (n == 5) {
      EXPECT_EQ(fetched.body, "arrived");
    }
  }

  // From HTTPS to plain HTTP is refused.
  HttpServer plain([](const HttpServer::Request&, HttpServer::Connection& connection) {
    connection.write(HttpServer::reply(200, "plain"));
  });
  HttpServer downgrade(
      [&](const HttpServer::Request&, HttpServer::Connection& connection) {
        connection.write(HttpServer::reply(302, "", {"Location: " + plain.url("/x")}));
      },
      certificates);
  auto request = request_for(downgrade.url("/a"));
  request.ca_file = certificates.ca;
  auto fetched = fetch(request);
  ASSERT_FALSE(fetched.result);
  EXPECT_EQ(fetched.body, "");
  EXPECT_TRUE(plain.requests().empty());
}

// Sends a head promising a body, then nothing until the client goes.
void stall_after_head(const HttpServer::Request&, HttpServer::Connection& connection) {
  connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
  connection.wait_for_close(60s);
}

TEST(HttpClient, ACancelEndsAStalledTransfer) {
  HttpServer server(stall_after_head);
  std::atomic<bool> cancel{false};
  auto request = request_for(server.url("/a"));
  request.cancelled = [&] { return cancel.load(); };
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  auto fetched = fetch(request);
  canceller.join();
  ASSERT_FALSE(fetched.result);
  EXPECT_EQ(fetched.result.error().kind, Error::Kind::Cancelled);
}

TEST(HttpClient, TimeLimitsAndTheLowSpeedLimitEndAStall) {
  // No head at all within the response-head limit.
  HttpServer silent([](const HttpServer::Request&, HttpServer::Connection& connection) {
    connection.wait_for_close(60s);
  });
  auto headless = request_for(silent.url("/a"));
  headless.limits.response_head = 500ms;
  auto no_head = fetch(headless);
  ASSERT_FALSE(no_head.result);
  EXPECT_EQ(no_head.result.error().kind, Error::Kind::Failed);
  EXPECT_EQ(no_head.result.error().text, "no response within 0.5 seconds");

  // A head, then a body that stops moving.
  HttpServer stalling(stall_after_head);
  auto slow = request_for(stalling.url("/a"));
  slow.limits.response_head = 500ms;
  slow.limits.low_speed_bytes = 100;
  slow.limits.low_speed_time = 1s;
  auto stalled = fetch(slow);
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().kind, Error::Kind::Failed);
  EXPECT_EQ(stalled.body, "abc");

  // The whole-exchange limit.
  auto whole = request_for(stalling.url("/a"));
  whole.limits.whole = 700ms;
  auto timed_out = fetch(whole);
  ASSERT_FALSE(timed_out.result);
  EXPECT_EQ(timed_out.result.error().kind, Error::Kind::Failed);
}

TEST(HttpClient, TheSinkCanStopTheTransfer) {
  HttpServer server([](const HttpServer::Request&, HttpServer::Connection& connection) {
    connection.write(HttpServer::reply(200, std::string(100000, 'x')));
  });
  std::size_t seen = 0;
  auto result = net::http::get(request_for(server.url("/a")), [&](std::string_view chunk) {
    seen += chunk.size();
    return seen < 1000;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Error::Kind::Stopped);
}

TEST(HttpClient, AddressesAreLoggedWithoutCredentials) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@mirror.test/cores/a.zip", "https://mirror.test/cores/a.zip"},
      {"https://token@mirror.test:8443/x", "https://mirror.test:8443/x"},
      {"https://mirror.test/cores/a.zip", "https://mirror.test/cores/a.zip"},
      {"not a url user:pw@host", "host"},
      {"file:///srv/mirror/a.zip", "file:///srv/mirror/a.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::http::without_credentials(c.url), c.shown) << c.url;
}

}  // namespace
