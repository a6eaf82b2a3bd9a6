// The bounds of the LAN server: time limits of each phase of a connection, size limits of each
// part of a request, the connection slots, and the budget of request bodies held at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mirelva::web {

struct ServerLimits {
  std::chrono::milliseconds handshake_timeout{5'000};  // TLS handshake, from the accept
  std::chrono::milliseconds head_timeout{10'000};      // from a request's first byte to the end of its head
  std::chrono::milliseconds idle_timeout{60'000};      // waiting for the next request
  std::chrono::milliseconds request_timeout{30'000};   // from a request's first byte to its whole body
  std::chrono::milliseconds write_timeout{30'000};     // sending one answer
  std::chrono::milliseconds drain_timeout{10'000};     // a stop waits this long for requests in hand
  // While more than half the connection slots are taken, the two waits a peer can stretch for
  // free are shortened to these.
  std::chrono::milliseconds busy_handshake_timeout{3'000};
  std::chrono::milliseconds busy_idle_timeout{15'000};
  // When every slot is taken, a new peer takes the slot of the oldest connection still in its
  // handshake or request head, from the address that holds the most connections; without one,
  // the slot of the longest idle keep-alive connection; without one it is closed at once.
  size_t max_connections = 1024;
  size_t max_connections_per_peer = 64;     // per peer address; further ones are closed at once
  size_t max_head_bytes = 64 * 1024;        // request line and headers (431 past it)
  size_t max_chunk_line_bytes = 1024;       // one chunk-size line with its extensions (413)
  size_t max_trailer_bytes = 16 * 1024;     // the trailer fields of a chunked body (431)
  size_t max_body_bytes = 2 * 1024 * 1024;  // longer bodies are left unread (413)
  // Request bodies held at once by the whole server. A body is counted from its head (its
  // announced length, a chunk at a time for chunked ones) until its request is answered; past
  // the budget it is refused with 503 and Retry-After. Bodies above 64 KiB stop at 7/8 of it,
  // so that logins and single records still find room while large uploads fill the rest.
  size_t max_buffered_bytes = 128 * 1024 * 1024;
  unsigned event_loops = 4;  // threads that serve the connections
};

namespace serving {

constexpr size_t kReadSize = 16384;
// A refused request's rest that is read and dropped after its answer, at most, and for how long.
constexpr uint64_t kLingerBytes = 16 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// Answers up to this size are written together with their head, in one record.
constexpr size_t kInlineBody = 64 * 1024;
// Large answers one event loop holds before further requests wait for them to go out.
constexpr size_t kAnswersInHand = 16 * 1024 * 1024;
// Bytes of one answer written in one turn: past them the connection lets its loop serve the
// others before it writes more, so that a peer reading a long list fast never holds the loop.
constexpr size_t kWriteSlice = 256 * 1024;
// An answer that produced more than this gives its memory back to the system once it is out.
constexpr size_t kLargeProduced = 4 * 1024 * 1024;

// Request body bytes held by all connections (see ServerLimits::max_buffered_bytes).
class BodyBudget {
 public:
  explicit BodyBudget(const ServerLimits& limits) : limits_(limits) {}

  // Takes `n` bytes from the budget; false when they do not fit. A body that would hold more
  // than 64 KiB stops at 7/8 of the budget.
  bool hold(size_t held_already, size_t n) {
    const size_t budget = limits_.max_buffered_bytes;
    const size_t cap = held_already + n > 64 * 1024 ? budget - budget / 8 : budget;
    size_t cur = buffered_.load(std::memory_order_relaxed);
    do {
      if (n > cap || cur > cap - n) return false;
    } while (!buffered_.compare_exchange_weak(cur, cur + n, std::memory_order_relaxed));
    return true;
  }
  void let_go(size_t n) { buffered_.fetch_sub(n, std::memory_order_relaxed); }

 private:
  const ServerLimits& limits_;
  std::atomic<size_t> buffered_{0};
};

}  // namespace serving
}  // namespace mirelva::web
