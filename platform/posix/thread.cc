/*
 * Starts named threads with a chosen stack size and reports whether each body ran to its end.
 * start_thread gives thread_main a heap Start record. The returned PosixThread owns that record
 * and joins the thread in join() or in its destructor, so the record outlives the thread that
 * writes it.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace platform {
namespace {

struct Start {
  std::function<void()> body;
  std::string description;
  bool completed = false;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  set_current_thread_description(start->description);
  try {
    start->body();
    start->completed = true;
  } catch (...) {
    start->completed = false;
  }
  return nullptr;
}

class PosixThread final : public Thread {
 public:
  PosixThread(pthread_t id, std::unique_ptr<Start> start) : id_(id), start_(std::move(start)) {}
  ~PosixThread() override {
    if (!joined_) pthread_join(id_, nullptr);
  }
  bool join() override {
    if (!joined_) {
      pthread_join(id_, nullptr);
      joined_ = true;
    }
    // This is read only after the join, which makes the thread's write visible; later calls skip
    // the join and return the same value.
    return start_->completed;
  }

 private:
  pthread_t id_;
  std::unique_ptr<Start> start_;
  bool joined_ = false;
};

}  // namespace

common::Result<std::unique_ptr<Thread>> start_thread(const std::string& description, std::size_t stack_size,
                                                     std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{std::move(body), description, false});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t id{};
  // A stack size the system rejects leaves rc nonzero, and no thread is created. Pthread calls
  // return their error code instead of setting errno, which is why strerror(rc) is used below.
  if (rc == 0) rc = pthread_create(&id, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return common::fail(std::string(std::strerror(rc)));
  return std::unique_ptr<Thread>(new PosixThread(id, std::move(start)));
}

void set_current_thread_description(const std::string& description) {
  // Linux keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), description.substr(0, 15).c_str());
}

std::optional<std::string> current_thread_description() {
  // 32 bytes covers Linux's 16-byte name limit, terminator included.
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::size_t> current_thread_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::nullopt;
  std::size_t size = 0;
  const int rc = pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return size;
}

}  // namespace platform
