// A fixed pool of worker threads that runs page commands and background work as tasks.
//
// A task handed to an idle worker is picked up without a wake-up: a worker that runs out of
// tasks keeps looking for a short while before it sleeps, and so does a caller waiting for a
// task's answer through a Handoff. On this kind of machine a sleeping thread takes tens of
// microseconds to wake; a command takes a few.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mirelva::commands {

// Looks at `ready` until it holds or `limit` has passed; true when it held.
template <class F>
bool spin_until(F&& ready, std::chrono::microseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((i & 63) == 0 && std::chrono::steady_clock::now() >= end) return false;
  }
}

class Runtime {
 public:
  static constexpr std::chrono::microseconds kSpin{50};

  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> task);
  unsigned size() const { return static_cast<unsigned>(workers_.size()); }
  // Stops taking tasks, runs those already queued and joins the workers.
  void shutdown();

 private:
  void work();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  size_t sleeping_ = 0;            // workers waiting on cv_ (under mu_)
  std::atomic<size_t> queued_{0};  // the queue's length, for workers looking without the lock
  std::atomic<int> looking_{0};    // workers looking for work before they sleep
  std::atomic<bool> stop_seen_{false};
};

// One value handed from a task to the thread that waits for it.
template <class T>
class Handoff {
 public:
  // Touches nothing once it has let go of the lock: the waiter may end the handoff's life then.
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
    ready_.store(true, std::memory_order_release);
    if (sleeping_) cv_.notify_one();
  }
  T wait() {
    if (!spin_until([&] { return ready_.load(std::memory_order_acquire); }, Runtime::kSpin)) {
      std::unique_lock lock(mu_);
      sleeping_ = true;
      cv_.wait(lock, [&] { return ready_.load(std::memory_order_acquire); });
    }
    std::lock_guard lock(mu_);
    return std::move(*value_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> ready_{false};
  bool sleeping_ = false;  // under mu_
  std::optional<T> value_;
};

}  // namespace mirelva::commands
