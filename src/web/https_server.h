// The HTTPS serving of the LAN API: a listening socket, TLS handshakes and HTTP/1.x
// connections, and the graceful shutdown.
//
// One thread accepts and hands each connection to one of a few event loops (epoll, non-blocking
// TLS); a loop owns its connections from the handshake to the close and runs the request
// handler itself, so a request costs no hand-off between threads. Every phase of a connection
// runs under a time limit and every part of a request under a size limit, so a slow or
// stalled peer holds up nobody else and holds a bounded amount of memory.
// A stop closes the listening socket at once, closes idle connections, lets requests in hand
// finish, and after the drain limit cuts the connections that are still open.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "web/http.h"
#include "web/tls.h"

namespace mirelva::web {

struct ServerLimits {
  std::chrono::milliseconds handshake_timeout{5'000};   // TLS handshake, from the accept
  std::chrono::milliseconds head_timeout{10'000};       // from a request's first byte to the end of its head
  std::chrono::milliseconds idle_timeout{60'000};       // waiting for the next request
  std::chrono::milliseconds request_timeout{30'000};    // from a request's first byte to its whole body
  std::chrono::milliseconds write_timeout{30'000};      // sending one answer
  std::chrono::milliseconds drain_timeout{10'000};      // a stop waits this long for requests in hand
  // While more than half the connection slots are taken, the two waits a peer can stretch for
  // free are shortened to these.
  std::chrono::milliseconds busy_handshake_timeout{3'000};
  std::chrono::milliseconds busy_idle_timeout{15'000};
  // When every slot is taken, a new peer takes the slot of the oldest connection still in its
  // handshake or request head, from the address that holds the most connections; without one,
  // the slot of the longest idle keep-alive connection; without one it is closed at once.
  size_t max_connections = 1024;
  size_t max_connections_per_peer = 64;                 // per peer address; further ones are closed at once
  size_t max_head_bytes = 64 * 1024;                    // request line and headers (431 past it)
  size_t max_chunk_line_bytes = 1024;                   // one chunk-size line with its extensions (413)
  size_t max_trailer_bytes = 16 * 1024;                 // the trailer fields of a chunked body (431)
  size_t max_body_bytes = 2 * 1024 * 1024;              // longer bodies are left unread (413)
  // Request bodies held at once by the whole server. A body is counted from its head (its
  // announced length, a chunk at a time for chunked ones) until its request is answered; past
  // the budget it is refused with 503 and Retry-After. Bodies above 64 KiB stop at 7/8 of it,
  // so that logins and single records still find room while large uploads fill the rest.
  size_t max_buffered_bytes = 128 * 1024 * 1024;
  unsigned event_loops = 4;                             // threads that serve the connections
};

using RequestHandler = std::function<void(HttpRequest&, HttpResponse&)>;
// Asked once a request's head has come and it announces a body, before any byte of the body is
// read: false, with the answer filled in, refuses the request there; the answer goes out with
// "connection: close" and what the peer still sends is dropped for a while.
using BodyCheck = std::function<bool(const HttpRequest&, HttpResponse&)>;

// A TCP socket bound on 0.0.0.0:port and listening; the system's error text on failure.
std::expected<int, std::string> bind_listener(uint16_t port);

class HttpsServer {
 public:
  // Takes the listening socket and starts the server task. `on_failed` runs on the server
  // task when the serving ends by itself with an error (never after a stop).
  static std::expected<std::shared_ptr<HttpsServer>, std::string> start(
      int listen_fd, std::shared_ptr<lan_server::TlsConfig> tls, RequestHandler handler, ServerLimits limits,
      std::function<void(const std::string&)> on_failed = {}, BodyCheck body_check = {});

  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // The stop notification: one permit; a second call does nothing. Never blocks.
  void notify_stop();
  // Waits until the server task has ended: the listener closed and the connections drained
  // (bounded by the drain limit).
  void wait();
  bool ended() const;
  size_t open_connections() const;

  struct Core;

 private:
  explicit HttpsServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

// Formats the current time as an HTTP date, cached per second per thread.
const std::string& current_http_date();

}  // namespace mirelva::web
