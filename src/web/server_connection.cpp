// The life of a connection: its phases, the order in which it makes progress, and the time limit of
// each phase (the other jobs' files are listed in server_connection.h).
#include "web/server_connection.h"

#include <openssl/err.h>

#include <algorithm>

#include "core/log.h"
#include "web/event_loop.h"

namespace mirelva::web::serving {

Connection::~Connection() {
  if (ssl_) SSL_free(ssl_);
  core_.close_connection(id_, fd_);
}

void Connection::set_phase(Phase p) {
  const bool was_idle = reclaimable();
  phase_ = p;
  phase_start_ = Clock::now();
  const bool now_idle = reclaimable();
  if (was_idle != now_idle) loop_.idle_changed(now_idle ? 1 : -1);
  // A connection that has finished its handshake and sent no request yet is as unfinished as
  // one still in its handshake: when the server is full it may give way.
  mark_unfinished(p == Phase::Handshake || (p == Phase::Idle && !served_any_), phase_start_);
  if (p != Phase::Closed) {
    const auto& l = core_.limits;
    std::chrono::milliseconds limit = l.request_timeout;
    if (p == Phase::Handshake)
      limit = std::min(l.handshake_timeout, l.busy_handshake_timeout);
    else if (p == Phase::Idle)
      limit = std::min(l.idle_timeout, l.busy_idle_timeout);
    else if (p == Phase::Writing)
      limit = l.write_timeout;
    else if (p == Phase::Linger)
      limit = kLingerTime;
    loop_.deadline(phase_start_ + limit);
  }
}

bool Connection::start() {
  ssl_ = SSL_new(core_.tls->ctx());
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
  SSL_set_accept_state(ssl_);
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_read_ahead(ssl_, 1);
  set_phase(Phase::Handshake);
  return true;
}

void Connection::close() {
  if (phase_ == Phase::Closed) return;
  if (phase_ == Phase::Waiting) loop_.forget_waiting(id_);
  if (phase_ != Phase::Handshake && ssl_ && !shut_sent_) {
    // Best effort close_notify; the peer may be gone already.
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  loop_.released(in_.capacity() + out_.capacity() + big_body_.capacity() + piece_.capacity() + req_.body.capacity() +
                 (produced_ > kLargeProduced ? static_cast<size_t>(produced_) : 0));
  drop_held_answer();
  let_go_body();
  set_phase(Phase::Closed);
  loop_.dead(this);
}

void Connection::drive() {
  for (;;) {
    switch (phase_) {
      case Phase::Closed:
        return;
      case Phase::Handshake:
        handshake();
        if (phase_ == Phase::Handshake) return;
        continue;
      case Phase::Writing:
        if (!flush()) return;
        continue;
      case Phase::Linger:
        linger();
        return;
      case Phase::Parked:
      case Phase::Waiting:
        return;
      default:
        break;
    }
    // Reading a request: what is buffered first, then the socket.
    if (parse()) continue;
    if (phase_ == Phase::Closed || phase_ == Phase::Writing) continue;
    Io r;
    if (phase_ == Phase::Body) {
      r = read_body(body_left_);
    } else if (phase_ == Phase::ChunkData && in_.empty()) {
      r = read_body(chunk_left_);
    } else {
      const bool was_idle = is_idle();
      r = fill();
      // The first bytes of a request: its time limit runs from here.
      if (r == Io::Ok && was_idle && !in_.empty()) begin_head();
    }
    if (r == Io::Ok) continue;
    if (r == Io::Wait) return;
    close();  // the peer went away, or the session failed: nothing to answer
    return;
  }
}

bool Connection::check_time(Clock::time_point now, bool busy, bool drained, Clock::time_point& next) {
  if (phase_ == Phase::Closed) return true;
  const auto& l = core_.limits;
  if (drained) {
    close();
    return true;
  }
  Clock::time_point deadline;
  switch (phase_) {
    case Phase::Handshake:
      deadline = phase_start_ + (busy ? std::min(l.handshake_timeout, l.busy_handshake_timeout) : l.handshake_timeout);
      break;
    case Phase::Idle:
      deadline = phase_start_ + (busy ? std::min(l.idle_timeout, l.busy_idle_timeout) : l.idle_timeout);
      break;
    case Phase::Writing:
      deadline = write_start_ + l.write_timeout;
      break;
    case Phase::Linger:
      deadline = phase_start_ + kLingerTime;
      break;
    case Phase::Head:
      deadline = request_start_ + head_limit();
      break;
    case Phase::Waiting:
      return false;  // a request being handled runs to its end, as on the loop itself
    default:
      deadline = request_start_ + l.request_timeout;
      break;
  }
  if (now < deadline) {
    next = std::min(next, deadline);
    return false;
  }
  switch (phase_) {
    case Phase::Handshake:
      log::debug(kServerLog, "Accesso LAN: handshake TLS rifiutato: {}", "tls handshake timeout");
      set_phase(Phase::Closed);
      loop_.dead(this);
      break;
    case Phase::Head:
    case Phase::Body:
    case Phase::ChunkLine:
    case Phase::ChunkData:
    case Phase::ChunkEnd:
    case Phase::Trailers:
    case Phase::Parked:
      // The request did not come whole (or was not served) in time: 408, then the close.
      answer_error(408, false, false);
      drive();
      if (phase_ == Phase::Writing) next = std::min(next, write_start_ + l.write_timeout);
      break;
    default:
      close();
      break;
  }
  return phase_ == Phase::Closed;
}

}  // namespace mirelva::web::serving
