/*
 * Runs submitted task numbers one at a time on a single worker thread, in submission order. Submit
 * and Loop share the queue under mutex_. Finish sets closing_ and joins, and the loop returns only
 * once the queue is empty, so tasks queued before Finish still run.
 */
#include "task_pool.h"

#include <exception>

namespace vatcore::supportscan {

SingleThreadPool::SingleThreadPool(std::function<void(uint32_t)> handler) : handler_(std::move(handler)) {
  thread_ = std::thread([this] { Loop(); });
}

SingleThreadPool::~SingleThreadPool() { Finish(); }

void SingleThreadPool::Submit(uint32_t task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(task);
  }
  wake_.notify_one();
}

void SingleThreadPool::Finish() {
  // A second Finish, such as the destructor's after an explicit call, returns here.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SingleThreadPool::Loop() {
  for (;;) {
    uint32_t task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing and drained
      task = queue_.front();
      queue_.pop_front();
    }
    try {
      handler_(task);
    } catch (const std::exception&) {
      // The task ends here; what it had built stays, and the next task runs.
    }
  }
}

}  // namespace vatcore::supportscan
