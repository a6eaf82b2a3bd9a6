// A connection's TLS session: the handshake, and the bytes read through the session.
#include <openssl/err.h>

#include "core/log.h"
#include "web/event_loop.h"
#include "web/server_connection.h"

namespace mirelva::web::serving {

// Call it before anything else clears OpenSSL's error queue or changes errno; it leaves the queue
// empty.
std::string Connection::handshake_error_text(int err) {
  unsigned long e = ERR_peek_last_error();
  std::string text;
  // A peer that just goes away can show up in any of these three forms; they share one text.
  if ((err == SSL_ERROR_SYSCALL && e == 0) || err == SSL_ERROR_ZERO_RETURN ||
      (e != 0 && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
    text = "tls handshake eof";
  } else if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text = buf;
  } else {
    text = errno_text(errno);
  }
  ERR_clear_error();
  return text;
}

void Connection::handshake() {
  // SSL_get_error also looks at the thread's error queue, where an entry left by another
  // connection could turn a plain wait into a failure.
  ERR_clear_error();
  int r = SSL_accept(ssl_);
  if (r == 1) {
    // Idle comes first because close() sends close_notify only when the phase is past Handshake.
    set_phase(Phase::Idle);
    if (saw_stop_) close();
    return;
  }
  int err = SSL_get_error(ssl_, r);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;
  log::debug(kServerLog, "Accesso LAN: handshake TLS rifiutato: {}", handshake_error_text(err));
  set_phase(Phase::Closed);  // nothing to shut down: the session never started
  loop_.dead(this);
}

Connection::Io Connection::read_into(char* dst, size_t cap, size_t& got) {
  got = 0;
  ERR_clear_error();
  int r = SSL_read_ex(ssl_, dst, cap, &got);
  if (r == 1) return Io::Ok;
  int err = SSL_get_error(ssl_, r);
  // A read may also have to wait for the socket to take bytes, as TLS can need to send messages of
  // its own.
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return Io::Wait;
  ERR_clear_error();
  return err == SSL_ERROR_ZERO_RETURN ? Io::Eof : Io::Error;
}

Connection::Io Connection::fill() {
  size_t got = 0;
  Io r = read_into(in_.reserve(kReadSize), kReadSize, got);
  // Without the commit, the space reserved for a failed read does not count as received bytes.
  if (r == Io::Ok) in_.commit(got);
  return r;
}

}  // namespace mirelva::web::serving
