// For network tests on Linux: a small HTTPS (or plain HTTP) server on 127.0.0.1 that answers
// GET requests from a table of routes, and a CONNECT proxy. Each connection carries one request
// and is handled on a thread of its own; both stop and join everything when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct TestResponse {
  TestResponse(int status_code = 200, std::string text = "",
               std::vector<std::pair<std::string, std::string>> extra_headers = {})
      : status(status_code), headers(std::move(extra_headers)), body(std::move(text)) {}

  int status;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::string body;
  std::optional<std::filesystem::path> file;  // the body from this file instead
  // Close the connection after this many body bytes (the length announced is still the whole).
  std::optional<std::uint64_t> cut_after;
  bool announce_length = true;  // false: no Content-Length; the body ends with the connection
  bool never_answer = false;    // read the request, then wait until the server stops

  TestResponse& from_file(std::filesystem::path path) { return file = std::move(path), *this; }
  TestResponse& cut_after_bytes(std::uint64_t bytes) { return cut_after = bytes, *this; }
  TestResponse& without_length() { return announce_length = false, *this; }
  TestResponse& silent() { return never_answer = true, *this; }
};

// Listens on a port of its own on 127.0.0.1 and accepts connections until destroyed.
class TestListener {
 public:
  TestListener();
  virtual ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;
  std::uint16_t port() const { return port_; }

 protected:
  // Starts accepting; call at the end of the derived constructor.
  void start();
  // Stops accepting and joins every connection; call at the start of the derived destructor.
  void stop();
  virtual void serve(int fd) = 0;
  // Waits until `fd` is readable or the listener stops; false when it stopped.
  bool wait_readable(int fd) const;
  bool stopping() const { return stopping_; }

 private:
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

class TestHttpsServer final : public TestListener {
 public:
  // TLS with this certificate and key; plain http without them.
  TestHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
  TestHttpsServer();
  ~TestHttpsServer() override;

  // Answers GET `target` (path and query, as requested); anything else gets 404.
  void route(const std::string& target, TestResponse response);
  // "https://127.0.0.1:<port>" + target (or "http://..." for a plain server).
  std::string url(const std::string& target) const;
  // The targets requested so far, in order, and the request heads as received.
  std::vector<std::string> requests() const;
  std::vector<std::string> request_heads() const;

 private:
  void serve(int fd) override;
  struct Tls;
  std::unique_ptr<Tls> tls_;
  mutable std::mutex mutex_;
  std::map<std::string, TestResponse> routes_;
  std::vector<std::string> requests_;
  std::vector<std::string> heads_;
};

// An HTTP proxy that carries CONNECT tunnels to 127.0.0.1 only.
class TestConnectProxy final : public TestListener {
 public:
  TestConnectProxy();
  ~TestConnectProxy() override;
  std::string url() const;  // "http://127.0.0.1:<port>"
  // The CONNECT targets ("127.0.0.1:443"), in order.
  std::vector<std::string> tunnels() const;

 private:
  void serve(int fd) override;
  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
};

}  // namespace testing_support
