#include "shell/core/worker_pool.h"

#include <cstdio>
#include <exception>

namespace shell {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

WorkerPool::~WorkerPool() {
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::submit(std::function<void(std::stop_token)> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void WorkerPool::run(std::stop_token stop) {
  while (true) {
    std::function<void(std::stop_token)> work;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Work that throws ends alone: its reply, dropped unsettled, fails the call, and the process
    // and the other work go on.
    try {
      work(stop);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[workers] work ended by an exception: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "[workers] work ended by an exception\n");
    }
  }
}

}  // namespace shell
