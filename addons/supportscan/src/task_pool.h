// A worker pool of exactly one thread with a first-in first-out queue of tasks. Each task is
// a number handed to the pool's handler; a task that throws ends alone, the rest still run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vatcore::supportscan {

class SingleThreadPool {
 public:
  // Starts the thread. Throws std::system_error when no thread can be started.
  explicit SingleThreadPool(std::function<void(uint32_t)> handler);
  SingleThreadPool(const SingleThreadPool&) = delete;
  SingleThreadPool& operator=(const SingleThreadPool&) = delete;
  // Finishes the queued tasks and joins the thread.
  ~SingleThreadPool();

  void Submit(uint32_t task);
  // Waits until the queue is empty and every task has finished, then joins the thread.
  void Finish();

 private:
  void Loop();

  std::function<void(uint32_t)> handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<uint32_t> queue_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace vatcore::supportscan
