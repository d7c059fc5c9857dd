// The shell's asynchronous run time: a few threads for work that waits (network, files), so that
// nothing waits on the event loop's thread. Work posts its outcome back through a LoopLink.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace shell {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Asks running work to stop (through its stop token), drops queued work and joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Callable from any thread.
  void submit(std::function<void(std::stop_token)> work);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void(std::stop_token)>> queue_;
  std::vector<std::jthread> threads_;
};

}  // namespace shell
