/*
 * Runs a small server with one acceptor thread and one worker thread per connection. A worker does
 * the TLS handshake if needed, reads the request head, records it, and hands the connection to the
 * test's handler before closing it. The mutex guards the recorded requests and the list of open
 * sockets that the destructor uses to wake blocked workers. Both kinds of connection share the
 * same write and wait loops and differ only in how bytes are moved.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Goes through the shell, so the command may use `&&` and redirections; any exit status but 0
// throws.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Borrows the socket and the server's stop flag; closing the socket is left to serve().
class PlainConnection : public HttpServer::Connection {
 public:
  PlainConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  bool write(std::string_view bytes) override {
    // One send may take only part of the bytes, so the rest is offered again until nothing is
    // left.
    while (!bytes.empty()) {
      ssize_t n = send_some(bytes);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool wait_for_close(std::chrono::milliseconds limit) override {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      // Waiting in slices of 50 ms lets the loop notice the stop flag and the time limit. Bytes
      // that arrive meanwhile are thrown away; only a read of 0 or an error counts as closed.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[512];
        if (read_some(buffer, sizeof buffer) <= 0) return true;
      }
    }
    return false;
  }
  virtual ssize_t read_some(char* buffer, std::size_t size) { return ::recv(fd_, buffer, size, 0); }

 protected:
  virtual ssize_t send_some(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  int fd_;
  const std::atomic<bool>& stopping_;
};

class TlsConnection : public PlainConnection {
 public:
  TlsConnection(int fd, const std::atomic<bool>& stopping, SSL* ssl)
      : PlainConnection(fd, stopping), ssl_(ssl) {}
  // The TLS goodbye is sent over the socket, so this must run while the descriptor is still open.
  ~TlsConnection() override {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  ssize_t read_some(char* buffer, std::size_t size) override {
    return SSL_read(ssl_, buffer, static_cast<int>(size));
  }

 protected:
  ssize_t send_some(std::string_view bytes) override {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
  }

 private:
  SSL* ssl_;
};

}  // namespace

// Three steps: a self-signed CA, a server key with its signing request, and the CA's signature
// over it with `names` as extension. `folder` must already exist, and its path is placed in single
// quotes for the shell, so it cannot contain one.
Certificates make_certificates(const fs::path& folder, const std::string& names) {
  const std::string dir = folder.string();
  run(fmt::format(
      "cd '{0}' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout ca.key -out ca.pem -days 2 -subj '/CN=CartVale test CA' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
      "2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
      "-out server.csr -subj '/CN=test server' 2>/dev/null && "
      "printf 'subjectAltName={1}\\n' > server.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile server.ext -out server.pem 2>/dev/null",
      dir, names));
  return Certificates{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

HttpServer::HttpServer(Handler handler, std::optional<Certificates> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
  // OpenSSL writes with write(): a client that hung up must not kill the
  // test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, tls_->cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls_->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test TLS context");
    ssl_context_ = context;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the kernel picks a free one and servers can run side by side;
  // getsockname then tells which.
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server socket");
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The flag goes up first so that the failing accept ends the loop, and joining
// the acceptor guarantees that no new worker appears. Shutting down the open sockets then wakes
// workers stuck in a read, and the TLS context is freed only when none is left to use it.
HttpServer::~HttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    // The lock is released before the joins because a finishing worker takes it too; holding it
    // would deadlock.
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
  if (ssl_context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
}

std::string HttpServer::url(const std::string& path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

std::vector<std::string> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// "Connection: close" matches serve(), which handles a single request per connection. Extra
// headers are given without their line ending.
std::string HttpServer::reply(int status, const std::string& body,
                              const std::vector<std::string>& headers) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                status, status_text(status), body.size());
  for (const auto& header : headers) out += header + "\r\n";
  return out + "\r\n" + body;
}

void HttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    // The socket is listed before its worker starts, under the lock the worker needs to remove it,
    // so the removal cannot come first.
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  std::unique_ptr<PlainConnection> connection;
  if (ssl_context_ != nullptr) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
    connection = std::make_unique<TlsConnection>(fd, stopping_, ssl);
  } else {
    connection = std::make_unique<PlainConnection>(fd, stopping_);
  }
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head. A body is not parsed, and a peer that leaves
  // early ends the loop with whatever has arrived.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = connection->read_some(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  std::size_t start = 0;
  for (std::size_t line = 0;; ++line) {
    const auto end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string text = head.substr(start, end - start);
    if (line == 0) {
      const auto space = text.find(' ');
      request.method = text.substr(0, space);
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 give
      // "/a".
      request.target = text.substr(space + 1, text.find(' ', space + 1) - space - 1);
    } else {
      request.headers.push_back(text);
    }
    start = end + 2;
  }
  // A client that connects and leaves without a full request line is neither recorded nor handed
  // to the handler.
  if (!request.method.empty()) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler answers, so a test that has received its reply will find the
      // request in requests().
      requests_.push_back(request.method + " " + request.target);
    }
    handler_(request, *connection);
  }
  // Destroying the connection first lets TLS say goodbye on the open socket. Unlisting and closing
  // then happen under one lock, so the destructor cannot shut down this number after the system
  // has given it to something else.
  connection.reset();
  std::lock_guard lock(mutex_);
  open_.erase(std::find(open_.begin(), open_.end(), fd));
  ::close(fd);
}

}  // namespace test_support
