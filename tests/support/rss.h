// The test process's resident memory, for the tests that bound what the server holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace mirelva::test {

// The resident memory now, in MB.
inline long rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return 0;
}

// Waits up to `within` for the resident memory to come down to `limit_mb`; the last reading.
inline long rss_settles_under(long limit_mb, std::chrono::milliseconds within) {
  auto end = std::chrono::steady_clock::now() + within;
  long now = rss_mb();
  while (now > limit_mb && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = rss_mb();
  }
  return now;
}

// The highest resident memory seen while it runs, read every `every`.
class RssWatch {
 public:
  explicit RssWatch(std::chrono::milliseconds every = std::chrono::milliseconds(20))
      : t_([this, every] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), rss_mb());
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~RssWatch() { finish(); }
  // Stops watching; the peak.
  long finish() {
    stop_ = true;
    if (t_.joinable()) t_.join();
    return peak_ = std::max(peak_.load(), rss_mb());
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread t_;
};

}  // namespace mirelva::test
