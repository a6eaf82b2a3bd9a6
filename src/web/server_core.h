// What the parts of the LAN server share: the server's state (its limits, its open connections
// and their slots, the stop), and the clock helpers. Seen only by the server's own files.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "web/https_server.h"
#include "web/server_limits.h"
#include "web/writer.h"

namespace mirelva::web {
namespace serving {

inline constexpr std::string_view kServerLog = "mirelva_lib::web::lan_server";
using Clock = std::chrono::steady_clock;

inline std::string errno_text(int e) { return std::strerror(e); }

inline int64_t to_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
inline Clock::time_point from_ns(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

class EventLoop;

}  // namespace serving

struct HttpsServer::Core {
  std::shared_ptr<lan_server::TlsConfig> tls;
  RequestHandler handler;
  BodyCheck body_check;
  WriteCheck writes;
  ServerLimits limits;
  std::function<void(const std::string&)> on_failed;
  int stop_fd = -1;  // eventfd: readable from the stop notification on, for everyone
  std::atomic<bool> stopping{false};
  std::atomic<bool> accepting_ended{false};
  std::atomic<int64_t> drain_deadline_ns{INT64_MAX};
  std::atomic<size_t> open_count{0};
  std::vector<std::unique_ptr<serving::EventLoop>> loops;
  // Runs the requests that may write (null: the loops run them). Declared after the loops, so
  // that it ends before them: an answer it hands back always finds its loop.
  std::unique_ptr<serving::Writer> writer;

  serving::BodyBudget budget{limits};

  // What the accepting thread knows of an open connection, to choose one that gives way.
  struct Slot {
    // Since when the connection waits for its handshake or its request head to end; 0 when it
    // is not waiting for either.
    std::atomic<int64_t> unfinished_since_ns{0};
    std::atomic<bool> evicted{false};
    serving::EventLoop* loop = nullptr;
  };

  mutable std::mutex mu;
  std::condition_variable cv;
  struct Open {
    int fd;
    uint32_t peer;
    std::shared_ptr<Slot> slot;
  };
  std::unordered_map<uint64_t, Open> conns;       // open connections: id -> socket and peer
  std::unordered_map<uint32_t, size_t> per_peer;  // open connections per peer address
  uint64_t next_id = 0;
  size_t loops_running = 0;
  bool task_ended = false;

  ~Core();

  void notify() {
    if (stopping.load()) return;
    drain_deadline_ns.store(serving::to_ns(serving::Clock::now() + limits.drain_timeout));
    if (!stopping.exchange(true)) {
      uint64_t one = 1;
      ssize_t n = ::write(stop_fd, &one, sizeof one);
      (void)n;
    }
  }

  bool hold(size_t held_already, size_t n) { return budget.hold(held_already, n); }
  void let_go(size_t n) { budget.let_go(n); }

  // More than half the slots are taken: the waits a peer stretches for free are shortened.
  bool busy() const { return open_count.load(std::memory_order_relaxed) * 2 > limits.max_connections; }

  // Forgets the connection and closes its socket (under the lock, so a forced shutdown never
  // touches a descriptor number that has been reused).
  void close_connection(uint64_t id, int fd) {
    std::lock_guard lock(mu);
    if (auto it = conns.find(id); it != conns.end()) {
      auto pp = per_peer.find(it->second.peer);
      if (pp != per_peer.end() && --pp->second == 0) per_peer.erase(pp);
      conns.erase(it);
      open_count.store(conns.size(), std::memory_order_relaxed);
    }
    ::close(fd);
    if (conns.empty()) cv.notify_all();
  }
};

namespace serving {
using Core = HttpsServer::Core;
}  // namespace serving

}  // namespace mirelva::web
