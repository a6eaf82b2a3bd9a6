/*
 * Runs posted tasks on a fixed set of threads that share one first-in, first-out queue guarded by
 * mu_. A worker first watches the atomic copies of the queue length and the stop flag without the
 * lock, then takes mu_ to sleep or to pop a task, and runs it unlocked. Shutdown refuses new
 * tasks, but the queued ones still run before the workers leave.
 */
#include "commands/runtime.h"

#include <algorithm>

namespace mirelva::commands {

Runtime::Runtime(unsigned threads) {
  // hardware_concurrency() may answer 0 when the count is unknown; the floor gives 4 workers then,
  // and 16 on 16 hardware threads.
  if (threads == 0) threads = std::max(4u, std::thread::hardware_concurrency());
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::post(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    queued_.fetch_add(1, std::memory_order_release);
    // The size already counts the new task: with one looker, a first task wakes nobody (1 > 1
    // fails), a second one still queued beside it does (2 > 1).
    wake = sleeping_ > 0 && queue_.size() > static_cast<size_t>(looking_.load(std::memory_order_acquire));
  }
  // A worker still looking for work takes a task without being woken (it checks the queue under
  // the lock before it sleeps); a sleeper is woken only for tasks beyond the lookers.
  if (wake) cv_.notify_one();
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    stop_seen_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
  for (auto& t : workers_)
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
      t.join();
    else if (t.joinable())
      t.detach();
  workers_.clear();
}

void Runtime::work() {
  for (;;) {
    std::function<void()> task;
    looking_.fetch_add(1, std::memory_order_acq_rel);
    spin_until(
        [&] { return queued_.load(std::memory_order_acquire) > 0 || stop_seen_.load(std::memory_order_acquire); },
        kSpin);
    looking_.fetch_sub(1, std::memory_order_acq_rel);
    {
      std::unique_lock lock(mu_);
      if (!stopping_ && queue_.empty()) {
        ++sleeping_;
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --sleeping_;
      }
      // Empty at this point means stopping; while tasks remain the loop goes on, which drains the
      // queue.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    task();
  }
}

}  // namespace mirelva::commands
