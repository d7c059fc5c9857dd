// The page protocol on WebKitGTK. WebKit hands every request of the scheme to the main thread;
// the protocol's handler (which decompresses a page file) runs on a small pool of worker threads
// instead, so that a page loading many modules at once never waits on the UI thread, and each
// answer goes back to the main loop, which owns WebKit's request objects, to be finished there.
// Requests finish in whatever order their answers are ready.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>

#include "shell/core/protocol.h"

namespace shell {

class PageProtocolServer {
 public:
  // `workers` threads, started with the first request; with none, every request is answered on
  // the main thread as it comes.
  explicit PageProtocolServer(unsigned workers = default_worker_count());
  // Main thread. Waits for the handlers still running; every request not finished by then is
  // dropped unanswered (its page is going away with the web context).
  ~PageProtocolServer();
  PageProtocolServer(const PageProtocolServer&) = delete;
  PageProtocolServer& operator=(const PageProtocolServer&) = delete;

  // Serves the scheme `name` of `context` through `handler`, which may be called from several
  // threads at once; the requests carry `origin` as their window's origin.
  void add_scheme(WebKitWebContext* context, const std::string& name, ProtocolHandler handler, std::string origin);

  // Main thread. Requests taken and not yet finished or dropped; requests dropped unanswered,
  // because their web view went away before the answer was ready or the server stopped first.
  std::size_t in_flight() const;
  std::size_t dropped() const;

  // Enough threads that one large file never holds up the small ones, few enough to leave the
  // cores to WebKit's own processes: between 2 and 4, as the machine allows.
  static unsigned default_worker_count();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace shell
