// A small HTTP server on 127.0.0.1 for end-to-end tests: it serves fixed pages (the pages of
// another origin that a test puts in front of the host), takes reports that pages post to
// "/report/<tag>", and holds "/gate/<name>" requests until the test opens that gate, so that a
// page can wait for the test's next step without a timer. Every answer allows any origin to read
// it. One request per connection, served on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A listening TCP socket on 127.0.0.1 at a port the system picks, or -1 with errno set.
int listen_on_loopback(int& port);

class LoopbackServer {
 public:
  // Serves `pages` (path -> text; ".js" paths as scripts, the others as HTML). The port is the
  // system's choice.
  explicit LoopbackServer(std::map<std::string, std::string> pages);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The body of the first report posted under `tag`, waiting for it at most `timeout`.
  std::optional<std::string> report(const std::string& tag, std::chrono::milliseconds timeout);
  // Answers every request waiting on, and every later request for, "/gate/<name>".
  void open_gate(const std::string& name);

 private:
  void serve();
  void answer(int connection);
  void reply(int connection, int status, const std::string& type, const std::string& body);

  std::map<std::string, std::string> pages_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::string, std::string> reports_;
  std::set<std::string> open_gates_;
  std::multimap<std::string, int> waiting_;  // gate name -> held connection
};

}  // namespace testing_support
