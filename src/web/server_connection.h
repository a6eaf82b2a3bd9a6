// One connection of the LAN server, from the TLS handshake to the close: the bytes received,
// the request read from them (head, then the body as its framing says), the handler's answer
// written back, and the time limit of each phase. Its members are defined by job: the phases and
// time limits in server_connection.cpp, the TLS session in server_connection_tls.cpp, reading the
// request in server_connection_read.cpp, handling it and framing the answer in
// server_connection_answer.cpp, writing the answer out in server_connection_write.cpp.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "web/http.h"
#include "web/in_buffer.h"
#include "web/server_core.h"

namespace mirelva::web::serving {

class Connection {
 public:
  // Parked: the request is whole and waits for its loop's answers in hand to go out.
  // Waiting: the request is with the writer, the loop waits for its answer.
  enum class Phase {
    Handshake,
    Idle,
    Head,
    Body,
    ChunkLine,
    ChunkData,
    ChunkEnd,
    Trailers,
    Parked,
    Waiting,
    Writing,
    Linger,
    Closed
  };

  Connection(Core& core, EventLoop& loop, int fd, uint64_t id, std::string peer, std::shared_ptr<Core::Slot> slot)
      : core_(core), loop_(loop), fd_(fd), id_(id), peer_(std::move(peer)), slot_(std::move(slot)) {}
  ~Connection();

  bool start();
  // Makes what progress the socket allows; returns with the connection waiting for the
  // socket, or closed.
  void drive();
  // Time limits; true when the connection was closed.
  bool check_time(Clock::time_point now, bool busy, bool drained, Clock::time_point& next);
  // The stop: idle connections close at once, the others answer their request and close.
  void on_stop() {
    saw_stop_ = true;
    if (is_idle() || phase_ == Phase::Handshake || phase_ == Phase::Linger) close();
  }
  bool is_idle() const { return phase_ == Phase::Idle && in_.empty(); }
  // Gives its slot to a new peer when the server is full: waiting for a next request, or
  // dropping what a peer still sends after its refused request was answered.
  bool reclaimable() const { return is_idle() || phase_ == Phase::Linger; }
  Clock::time_point phase_start() const { return phase_start_; }
  bool closed() const { return phase_ == Phase::Closed; }
  uint64_t id() const { return id_; }
  int fd() const { return fd_; }
  // Whether the connection waits in its loop's list of those with more to write.
  bool queued = false;
  // A parked request is handled now (its loop has room for answers again).
  void resume() {
    if (phase_ != Phase::Parked) return;
    run_handler();
    drive();
  }
  // The writer's answer to the request this connection handed it: sent now.
  void answered(Writer::Job& job);
  void close();

 private:
  enum class Io { Ok, Wait, Eof, Error };

  void set_phase(Phase p);
  void handshake();
  Io read_into(char* dst, size_t cap, size_t& got);
  Io fill();
  bool parse();  // false: wait for bytes (or closed)
  // The first bytes of a request have come: reading its head begins, and its time limit runs.
  void begin_head();
  // Moves what is buffered of the body, up to `left` bytes, into the request (`left` counts down).
  void take_buffered(uint64_t& left);
  // Reads up to `left` bytes of the body from the session straight into the request.
  Io read_body(uint64_t& left);
  bool start_request();
  bool parse_chunk_line();
  bool parse_trailers();
  void dispatch();
  void run_handler();
  // Asks the body check before a body of `unread` bytes (or a chunked one) is read; false when it
  // refused the request, whose answer is then on its way.
  bool admit_body(uint64_t unread);
  // Writes the answer to the request in hand.
  void respond(HttpResponse& res);
  void answer_error(int status, bool http10, bool linger);
  // Takes `n` more body bytes from the server's budget; false when the server holds too much,
  // and the request is then refused with 503 (what the peer still sends, up to `unread`, is
  // dropped).
  bool hold_body(uint64_t n, uint64_t unread);
  void let_go_body() {
    if (held_ > 0) core_.let_go(held_);
    held_ = 0;
  }
  // Whether the accepting thread may choose this connection to give way.
  void mark_unfinished(bool waiting, Clock::time_point since) {
    slot_->unfinished_since_ns.store(waiting ? to_ns(since) : 0, std::memory_order_relaxed);
  }
  std::chrono::milliseconds head_limit() const {
    return std::min(core_.limits.head_timeout, core_.limits.request_timeout);
  }
  void begin_write();
  bool flush();
  void finish_answer();
  void drop_held_answer();
  void linger();
  std::string handshake_error_text(int err);

  Core& core_;
  EventLoop& loop_;
  int fd_;
  uint64_t id_;
  std::string peer_;
  std::shared_ptr<Core::Slot> slot_;
  size_t held_ = 0;  // body bytes taken from the server's budget for the request in hand
  SSL* ssl_ = nullptr;
  Phase phase_ = Phase::Handshake;
  Clock::time_point phase_start_ = Clock::now();
  Clock::time_point request_start_;
  Clock::time_point write_start_;
  bool saw_stop_ = false;
  bool shut_sent_ = false;

  InBuffer in_;
  size_t scan_from_ = 0;  // where the search for the end of the head goes on

  // The request being read.
  HttpRequest req_;
  bool http10_ = false;
  bool keep_alive_ = true;
  uint64_t body_left_ = 0;  // Content-Length bytes still to read
  uint64_t chunk_left_ = 0;
  size_t trailer_bytes_ = 0;

  // The answer being written: out_ first, then big_body_, then the stream.
  std::string out_;
  size_t out_pos_ = 0;
  std::string big_body_;
  size_t big_pos_ = 0;
  size_t answer_held_ = 0;  // bytes of big_body_ counted in the loop's answers in hand
  std::shared_ptr<std::istream> stream_;
  uint64_t stream_left_ = 0;
  // An answer produced in pieces, sent in chunks: the next piece is asked for when the last one
  // is out.
  std::function<HttpResponse::Produced(std::string&)> producer_;
  std::string piece_;
  bool raw_pieces_ = false;  // the pieces go out as they are, the close ends the body (HTTP/1.0)
  uint64_t produced_ = 0;    // bytes the producer of the answer in hand has given
  bool served_any_ = false;  // a request head has come on this connection
  bool interim_ = false;     // the answer written is the 100 Continue: reading goes on after it
  Phase pending_resume_ = Phase::Idle;
  bool close_after_ = false;  // the connection closes once the answer is out
  bool linger_after_ = false;
  uint64_t unread_ = 0;  // bytes the peer may still send after a refused request
};

}  // namespace mirelva::web::serving
