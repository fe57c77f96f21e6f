#pragma once

// A scripted HTTP(S) server on 127.0.0.1 for tests: each connection's request
// head is read and recorded, then the test's handler writes whatever answer
// the case needs (a whole reply, extra bytes, an early close, a stall). TLS
// uses a certificate made at test time by the `openssl` program.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A CA and a server certificate signed by it, made with `openssl`.
struct Certificates {
  std::filesystem::path ca;    // the CA certificate, for the client to trust
  std::filesystem::path cert;  // the server's certificate
  std::filesystem::path key;   // its private key
};

// Makes them in `folder`; the server certificate names `names` as subject
// alternative names ("IP:127.0.0.1", "DNS:localhost").
Certificates make_certificates(const std::filesystem::path& folder,
                               const std::string& names = "IP:127.0.0.1,DNS:localhost");

class HttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // "/path?query"
    std::vector<std::string> headers;
  };

  // One accepted connection, as the handler sees it.
  class Connection {
   public:
    virtual ~Connection() = default;
    // Writes all of `bytes`; false once the peer has gone.
    virtual bool write(std::string_view bytes) = 0;
    // Waits until the peer closes the connection or the server stops, or at
    // most `limit`; true when the peer closed.
    virtual bool wait_for_close(std::chrono::milliseconds limit) = 0;
  };

  using Handler = std::function<void(const Request&, Connection&)>;

  // Serves plain HTTP, or HTTPS with `tls`.
  explicit HttpServer(Handler handler, std::optional<Certificates> tls = std::nullopt);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}{path}" (https with TLS).
  std::string url(const std::string& path) const;
  // The request lines seen so far ("GET /a"), in order.
  std::vector<std::string> requests() const;

  // A whole answer: status line, Content-Length, `headers`, body.
  static std::string reply(int status, const std::string& body,
                           const std::vector<std::string>& headers = {});

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::optional<Certificates> tls_;
  void* ssl_context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace test_support
