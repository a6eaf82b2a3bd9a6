// The HTTPS serving of the LAN API: a listening socket, TLS handshakes and HTTP/1.x
// connections, each on its own thread, and the graceful shutdown.
//
// The accept loop only accepts: the handshake and the requests of a connection run on the
// connection's own thread under time limits, so a slow or stalled peer holds up nobody else.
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
  std::chrono::milliseconds handshake_timeout{10'000};  // TLS handshake, from the accept
  std::chrono::milliseconds idle_timeout{60'000};       // waiting for the next request
  std::chrono::milliseconds request_timeout{30'000};    // from a request's first byte to its whole body
  std::chrono::milliseconds write_timeout{30'000};      // sending one answer
  std::chrono::milliseconds drain_timeout{10'000};      // a stop waits this long for requests in hand
  size_t max_connections = 1024;                        // further peers are closed at once
  size_t max_head_bytes = 64 * 1024;                    // request line and headers
  size_t max_body_bytes = 2 * 1024 * 1024;              // longer bodies are left unread (413)
};

using RequestHandler = std::function<void(HttpRequest&, HttpResponse&)>;

// A TCP socket bound on 0.0.0.0:port and listening; the system's error text on failure.
std::expected<int, std::string> bind_listener(uint16_t port);

class HttpsServer {
 public:
  // Takes the listening socket and starts the server task. `on_failed` runs on the server
  // task when the serving ends by itself with an error (never after a stop).
  static std::expected<std::shared_ptr<HttpsServer>, std::string> start(
      int listen_fd, std::shared_ptr<lan_server::TlsConfig> tls, RequestHandler handler, ServerLimits limits,
      std::function<void(const std::string&)> on_failed = {});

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
