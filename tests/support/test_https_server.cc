/*
 * Runs loopback test servers. TestListener owns a listening socket, a wake pipe and an acceptor
 * thread that hands each accepted socket to its own thread running the derived serve().
 * TestHttpsServer reads one request head through Stream (TLS via OpenSSL, or a bare socket),
 * records the target and head under its mutex, looks the target up in its routes and writes the
 * matching TestResponse. TestConnectProxy reads a CONNECT head and relays bytes between the client
 * and a loopback port. stop() writes one byte into the wake pipe, and nothing reads it back, so
 * every later wait on the pipe returns at once.
 */
#include "tests/support/test_https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "tests/support/loopback_server.h"

namespace testing_support {
namespace {

// The bytes of one connection, over TLS or not.
struct Stream {
  // Set only after a successful handshake; while null, read and write go straight to fd.
  SSL* ssl = nullptr;
  int fd = -1;

  long read(char* data, std::size_t size) const {
    if (ssl) return SSL_read(ssl, data, static_cast<int>(size));
    return ::recv(fd, data, size, 0);
  }
  // Loops because SSL_write and send may take fewer bytes than offered; returns false on the first
  // zero or negative result, leaving the rest unsent.
  bool write(const char* data, std::size_t size) const {
    while (size > 0) {
      const long n = ssl ? SSL_write(ssl, data, static_cast<int>(size)) : ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(const std::string& text) const { return write(text.data(), text.size()); }
};

// The request head (up to and without the blank line), or nothing when the peer went first.
std::optional<std::string> read_head(const Stream& stream) {
  // Reads one byte at a time so nothing past the blank line is consumed. Gives nullopt on close,
  // error or receive timeout, or once 64 KiB arrive without a blank line.
  std::string head;
  char c = 0;
  while (head.size() < 64 * 1024) {
    if (stream.read(&c, 1) <= 0) return std::nullopt;
    head += c;
    if (head.ends_with("\r\n\r\n")) return head.substr(0, head.size() - 4);
  }
  return std::nullopt;
}

std::string reason(int status) {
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

// Writes the body of `response` (cut where it says), from memory or from its file.
void write_body(const Stream& stream, const TestResponse& response) {
  // With no cut, left starts at UINT64_MAX. The lambda returns false once the cut is used up or a
  // write fails, which ends the file loop. For example, cut_after 10 with a 256 KiB read sends 10
  // bytes and stops.
  std::uint64_t left = response.cut_after.value_or(UINT64_MAX);
  const auto send = [&](const char* data, std::size_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    left -= n;
    return stream.write(data, n) && left > 0;
  };
  if (!response.file) {
    send(response.body.data(), response.body.size());
    return;
  }
  std::ifstream in(*response.file, std::ios::binary);
  std::vector<char> buffer(256 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // gcount covers the short last read; at end of file the stream turns false and the loop ends.
    if (!send(buffer.data(), static_cast<std::size_t>(in.gcount()))) return;
  }
}

}  // namespace

TestListener::TestListener() {
  // A client that hangs up early must not end the test process through a write (OpenSSL writes
  // without MSG_NOSIGNAL).
  ::signal(SIGPIPE, SIG_IGN);
  // listen_on_loopback fills in the port it bound; the pipe is the wake channel that wait_readable
  // polls beside each socket.
  int port = 0;
  listener_ = listen_on_loopback(port);
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("the test listener cannot start: ") + std::strerror(errno));
  port_ = port;
}

TestListener::~TestListener() {
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

// Each connection thread owns its fd and closes it after serve returns; threads are kept in
// connections_ under mutex_ so stop() can join them.
void TestListener::start() {
  acceptor_ = std::thread([this] {
    while (wait_readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  });
}

void TestListener::stop() {
  // exchange makes any second call return at once. The written byte stays in the pipe, so the
  // acceptor and every connection waiting in wait_readable see it, now or later.
  if (stopping_.exchange(true)) return;
  (void)!::write(wake_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::lock_guard lock(mutex_);
  // The acceptor is already joined, so no new thread can be added while these are joined.
  for (std::thread& connection : connections_) connection.join();
}

bool TestListener::wait_readable(int fd) const {
  // Polls with no timeout. Any revents on the pipe, a hang-up included, counts as stopping; EINTR
  // retries.
  pollfd fds[] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
  return false;
}

struct TestHttpsServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

TestHttpsServer::TestHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : tls_(std::make_unique<Tls>()) {
  // Only TLS 1.2 or newer is accepted. If the context cannot be made or either PEM file fails to
  // load, the constructor throws before the acceptor starts.
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (!tls_->context || !SSL_CTX_set_min_proto_version(tls_->context, TLS1_2_VERSION) ||
      SSL_CTX_use_certificate_chain_file(tls_->context, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("the test server cannot load its certificate");
  start();
}

TestHttpsServer::TestHttpsServer() { start(); }

TestHttpsServer::~TestHttpsServer() { stop(); }

void TestHttpsServer::route(const std::string& target, TestResponse response) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(response);
}

std::string TestHttpsServer::url(const std::string& target) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port()) + target;
}

std::vector<std::string> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> TestHttpsServer::request_heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void TestHttpsServer::serve(int fd) {
  // A client that stops talking must not hold the test up for long.
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  Stream stream{nullptr, fd};
  // Owns this connection's SSL object, so every return path frees it.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls_) {
    ssl.reset(SSL_new(tls_->context));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) return;  // a client that refused the certificate, say
    stream.ssl = ssl.get();
  }
  // One request per connection: read the head, answer with Connection: close, and the caller
  // closes fd.
  const auto head = read_head(stream);
  if (!head) return;
  // The target is the text between the first two spaces: "GET /a?b HTTP/1.1" gives first 3, second
  // 8, target "/a?b". The method is not checked.
  const std::string line = head->substr(0, head->find("\r\n"));
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  const std::string target = line.substr(first + 1, second - first - 1);
  TestResponse response;
  {
    // Recorded before the lookup, so unrouted targets appear in requests() too. The response is
    // copied so the lock is not held while writing.
    std::lock_guard lock(mutex_);
    requests_.push_back(target);
    heads_.push_back(*head);
    const auto found = routes_.find(target);
    if (found != routes_.end())
      response = found->second;
    else
      response = TestResponse(404, "not found");
  }
  if (response.never_answer) {
    // poll ignores a negative fd, so this waits only for the wake pipe, keeping the connection
    // open and silent until stop().
    wait_readable(-1);
    return;
  }
  std::uint64_t length = response.body.size();
  // A file body announces the file's size at the time of sending.
  if (response.file) length = std::filesystem::file_size(*response.file);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  if (response.announce_length) out += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!stream.write(out)) return;
  write_body(stream, response);
  // A cut body gets no close_notify, so the client sees the connection drop rather than a TLS
  // close.
  if (ssl && !response.cut_after) SSL_shutdown(ssl.get());
}

TestConnectProxy::TestConnectProxy() { start(); }

TestConnectProxy::~TestConnectProxy() { stop(); }

std::string TestConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> TestConnectProxy::tunnels() const {
  std::lock_guard lock(mutex_);
  return tunnels_;
}

void TestConnectProxy::serve(int fd) {
  // No socket timeouts here: a tunnel ends only when a side closes, a relay write fails or stop()
  // is called.
  const Stream client{nullptr, fd};
  const auto head = read_head(client);
  if (!head || !head->starts_with("CONNECT ")) {
    client.write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::string target = head->substr(8, head->find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    tunnels_.push_back(target);
  }
  // Tunnels go to this machine's loopback address only.
  if (!target.starts_with("127.0.0.1:")) {
    client.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(target.substr(10))));
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    client.write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    if (upstream >= 0) ::close(upstream);
    return;
  }
  client.write("HTTP/1.1 200 Connection established\r\n\r\n");
  pollfd fds[] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[64 * 1024];
  // The 200 ms poll timeout lets the loop notice stop(). fds[1 - i] is the opposite end, so client
  // bytes go upstream and upstream bytes go back. The tunnel ends when recv returns 0 or less, or
  // forwarding fails.
  for (bool open = true; open && !stopping();) {
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      const long n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      open = n > 0 && Stream{nullptr, fds[1 - i].fd}.write(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(upstream);
}

}  // namespace testing_support
