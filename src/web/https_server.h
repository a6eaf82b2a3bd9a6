// The HTTPS serving of the LAN API: a listening socket, TLS handshakes and HTTP/1.x
// connections, and the graceful shutdown.
//
// One thread accepts and hands each connection to one of a few event loops (epoll, non-blocking
// TLS); a loop owns its connections from the handshake to the close and runs the request
// handler itself, so a read costs no hand-off between threads. A request that may write (as the
// write check says) goes to the writer thread, and its answer back to the loop. Every phase of a connection
// runs under a time limit and every part of a request under a size limit, so a slow or
// stalled peer holds up nobody else and holds a bounded amount of memory.
// A stop closes the listening socket at once, closes idle connections, lets requests in hand
// finish, and after the drain limit cuts the connections that are still open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/errors.h"
#include "web/http.h"
#include "web/server_limits.h"
#include "web/tls.h"

namespace mirelva::db {
class Pool;
}

namespace mirelva::web {

using RequestHandler = std::function<void(HttpRequest&, HttpResponse&)>;
// Asked once a request's head has come and it announces a body, before any byte of the body is
// read: false, with the answer filled in, refuses the request there; the answer goes out with
// "connection: close" and what the peer still sends is dropped for a while.
using BodyCheck = std::function<bool(const HttpRequest&, HttpResponse&)>;
// Whether a whole request may write to the database. Such requests are handled by one writer
// thread beside the event loops, one after the other, so that waiting for the database's write
// lock and for a commit's sync never holds up a loop and its other connections; the loop sends the
// answer when it comes.
using WriteCheck = std::function<bool(const HttpRequest&)>;

// A TCP socket bound on 0.0.0.0:port and listening; the system's error text on failure.
Result<int> bind_listener(uint16_t port);

class HttpsServer {
 public:
  // Takes the listening socket and starts the server task. `on_failed` runs on the server
  // task when the serving ends by itself with an error (never after a stop).
  static Result<std::shared_ptr<HttpsServer>> start(int listen_fd, std::shared_ptr<lan_server::TlsConfig> tls,
                                                    RequestHandler handler, ServerLimits limits,
                                                    std::function<void(const std::string&)> on_failed = {},
                                                    BodyCheck body_check = {}, WriteCheck writes = {},
                                                    std::shared_ptr<db::Pool> write_pool = {});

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
