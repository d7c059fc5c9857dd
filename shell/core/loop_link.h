// How work done elsewhere (a worker thread, a D-Bus answer, a later turn of the loop) reaches the
// application: a task posted through the link runs on the event loop's thread, unless the
// application has gone by then, in which case it is dropped.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace shell {

class App;

class LoopLink : public std::enable_shared_from_this<LoopLink> {
 public:
  explicit LoopLink(App& app) : app_(&app) {}

  // Callable from any thread.
  void post(std::function<void(App&)> task);
  // Called by the application as it goes; tasks posted or queued after this never run.
  void close();

 private:
  App* app() {
    std::lock_guard lock(mutex_);
    return app_;
  }
  std::mutex mutex_;
  App* app_;
};

// One document of one web view: what the page had loaded when a call, a listener or a channel
// was made. Replies, events and channel messages reach a page only while the document that asked
// for them is still the one shown; a navigation or the window's end makes it dead for good.
struct DocumentLife {
  std::uint64_t id = 0;
  // Read and written on the loop's thread only.
  bool alive = true;
  class Window* window = nullptr;
};

}  // namespace shell
