/*
 * Serves one request per connection on a single background thread. serve polls the listener and a
 * wake pipe; answer reads a request, routes it by method and path, then replies and closes it, or
 * parks it in waiting_ when it asks for a gate that is still shut. reports_, open_gates_ and
 * waiting_ are shared with test threads under mutex_: changed_ wakes report() when a report
 * arrives, and open_gate answers the parked connections. The destructor writes to the pipe to stop
 * the thread and joins it before closing the parked connections.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace testing_support {

namespace {

constexpr std::size_t kMaxRequest = 1 << 20;

void send_all(int connection, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE; any error or zero-byte
    // send stops sending.
    const ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The request head and as much of the body as its Content-Length names; nothing on a broken one.
std::optional<std::pair<std::string, std::string>> read_request(int connection) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  for (;;) {
    // The request is complete when the head plus "\r\n\r\n" plus the declared body are in: a
    // 100-byte head with Content-Length 10 needs 114 bytes.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    // A peer that closes or times out before the request is complete, or a request over 1 MiB,
    // gives nothing.
    if (n <= 0 || data.size() > kMaxRequest) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      std::istringstream head(data.substr(0, head_end));
      for (std::string line; std::getline(head, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Header names are compared in lower case, so "Content-Length" and "content-length" both
        // count; strtoul skips the blank after the colon.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") body_length = std::strtoul(line.c_str() + colon + 1, nullptr, 10);
      }
    }
  }
  // Any bytes past the declared body are dropped.
  return std::pair(data.substr(0, head_end), data.substr(head_end + 4, body_length));
}

}  // namespace

int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so bind takes one the system picks, and getsockname reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is saved around close, so the caller sees the error of the call that failed.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

LoopbackServer::LoopbackServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
  listener_ = listen_on_loopback(port_);
  // On failure no thread starts, listening() reports false and the port is 0, so the destructor
  // has nothing to join.
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  if (thread_.joinable()) {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
  }
  for (const auto& [gate, connection] : waiting_) ::close(connection);
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> LoopbackServer::report(const std::string& tag, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock before each wait, so a report posted earlier is found
  // without waiting.
  if (!changed_.wait_for(lock, timeout, [&] { return reports_.contains(tag); })) return std::nullopt;
  return reports_.find(tag)->second;
}

void LoopbackServer::open_gate(const std::string& name) {
  std::lock_guard lock(mutex_);
  open_gates_.insert(name);
  const auto [first, last] = waiting_.equal_range(name);
  // Replies go out while the lock is held, so answer cannot park a new connection for this gate in
  // the middle.
  for (auto it = first; it != last; ++it) {
    reply(it->second, 200, "text/plain", "open");
    ::close(it->second);
  }
  waiting_.erase(first, last);
}

void LoopbackServer::serve() {
  for (;;) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A failed poll, for example one interrupted by a signal, just polls again.
    if (::poll(watched, 2, -1) < 0) continue;
    // The wake pipe is checked before accepting, so a shutdown wins over a pending connection.
    if (watched[1].revents) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The 5 s receive limit keeps a silent client from stalling the single serving thread for
    // good.
    timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    answer(connection);
  }
}

void LoopbackServer::answer(int connection) {
  const auto request = read_request(connection);
  if (!request) {
    ::close(connection);
    return;
  }
  const std::string& head = request->first;
  const std::string method = head.substr(0, head.find(' '));
  // For "GET /page.html?x=1 HTTP/1.1" the method is "GET" and the path "/page.html" once the query
  // is cut off.
  const std::size_t path_start = method.size() + 1;
  std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
  path = path.substr(0, path.find('?'));

  if (method == "OPTIONS") {
    // OPTIONS gets an empty 204 answer carrying the cross-origin headers that reply always adds.
    reply(connection, 204, "text/plain", "");
  } else if (method == "POST" && path.starts_with("/report/")) {
    {
      std::lock_guard lock(mutex_);
      // substr(8) strips "/report/", so a post to "/report/done" is stored under "done".
      reports_.emplace(path.substr(8), request->second);
    }
    // Waiters are notified after the lock is released, so they can take it straight away.
    changed_.notify_all();
    reply(connection, 200, "text/plain", "ok");
  } else if (method == "GET" && path.starts_with("/gate/")) {
    std::lock_guard lock(mutex_);
    const std::string gate = path.substr(6);
    if (!open_gates_.contains(gate)) {
      // The connection stays open and belongs to waiting_ from here, so it must not reach the
      // close below.
      waiting_.emplace(gate, connection);  // answered when the gate opens
      return;
    }
    reply(connection, 200, "text/plain", "open");
  } else if (const auto page = pages_.find(path); method == "GET" && page != pages_.end()) {
    reply(connection, 200, path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8", page->second);
  } else {
    reply(connection, 404, "text/plain", "not found");
  }
  ::close(connection);
}

void LoopbackServer::reply(int connection, int status, const std::string& type, const std::string& body) {
  // Every answer closes the connection and allows any origin, method and header.
  std::string response = "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Not Found") +
                         "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST"
                         "\r\nAccess-Control-Allow-Headers: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  send_all(connection, response + body);
}

}  // namespace testing_support
