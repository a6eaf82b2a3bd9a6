#include "web/server_connection.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "util/text.h"
#include "web/event_loop.h"
#include "web/http_parser.h"
#include "web/request.h"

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

std::string Connection::handshake_error_text(int err) {
  unsigned long e = ERR_peek_last_error();
  std::string text;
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
  ERR_clear_error();
  int r = SSL_accept(ssl_);
  if (r == 1) {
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
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return Io::Wait;
  ERR_clear_error();
  return err == SSL_ERROR_ZERO_RETURN ? Io::Eof : Io::Error;
}

Connection::Io Connection::fill() {
  size_t got = 0;
  Io r = read_into(in_.reserve(kReadSize), kReadSize, got);
  if (r == Io::Ok) in_.commit(got);
  return r;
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
      // The body goes straight to the request.
      size_t want = static_cast<size_t>(std::min<uint64_t>(body_left_, kReadSize));
      size_t old = req_.body.size(), got = 0;
      req_.body.resize(old + want);
      r = read_into(req_.body.data() + old, want, got);
      req_.body.resize(old + got);
      if (r == Io::Ok) body_left_ -= got;
    } else if (phase_ == Phase::ChunkData && in_.empty()) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(chunk_left_, kReadSize));
      size_t old = req_.body.size(), got = 0;
      req_.body.resize(old + want);
      r = read_into(req_.body.data() + old, want, got);
      req_.body.resize(old + got);
      if (r == Io::Ok) chunk_left_ -= got;
    } else {
      const bool was_idle = is_idle();
      r = fill();
      if (r == Io::Ok && was_idle && !in_.empty()) {
        // The first bytes of a request: its time limit runs from here.
        loop_.idle_changed(-1);
        phase_ = Phase::Head;
        phase_start_ = request_start_ = Clock::now();
        mark_unfinished(true, request_start_);
        loop_.deadline(request_start_ + head_limit());
        scan_from_ = 0;
      }
    }
    if (r == Io::Ok) continue;
    if (r == Io::Wait) return;
    close();  // the peer went away, or the session failed: nothing to answer
    return;
  }
}

// Consumes what is buffered; true when a phase changed and the loop should go on.
bool Connection::parse() {
  const auto& lim = core_.limits;
  switch (phase_) {
    case Phase::Idle:
    case Phase::Head: {
      if (in_.empty()) return false;
      if (phase_ == Phase::Idle) {
        loop_.idle_changed(-1);
        phase_ = Phase::Head;
        phase_start_ = request_start_ = Clock::now();
        mark_unfinished(true, request_start_);
        loop_.deadline(request_start_ + head_limit());
        scan_from_ = 0;
      }
      std::string_view buf = in_.view();
      // Stray CR LF between requests are skipped.
      size_t k = 0;
      while (k < buf.size() && (buf[k] == '\r' || buf[k] == '\n') && k < 8) ++k;
      size_t from = std::max(scan_from_, k);
      auto a = buf.find("\r\n\r\n", from);
      auto b = buf.find("\n\n", from);
      size_t e = std::string_view::npos;
      if (a != std::string_view::npos) e = a + 4;
      if (b != std::string_view::npos && (e == std::string_view::npos || b + 2 < e)) e = b + 2;
      if (e == std::string_view::npos) {
        scan_from_ = buf.size() >= 3 ? buf.size() - 3 : 0;
        if (buf.size() > lim.max_head_bytes) answer_error(431, false, true);
        return phase_ != Phase::Head;
      }
      if (e > lim.max_head_bytes + 4) {
        answer_error(431, false, true);
        return true;
      }
      req_ = HttpRequest{};
      req_.remote_addr = peer_;
      wire::Parsed parsed = wire::parse_head(buf.substr(0, e), req_);
      in_.consume(e);
      served_any_ = true;
      mark_unfinished(false, {});
      if (parsed.error == -1) {
        close();
        return true;
      }
      if (parsed.error) {
        answer_error(parsed.error, parsed.http10, false);
        return true;
      }
      http10_ = parsed.http10;
      keep_alive_ = http10_ ? wire::has_token(req_.header("Connection"), "keep-alive")
                            : !wire::has_token(req_.header("Connection"), "close");
      start_request();
      return true;
    }
    case Phase::Body: {
      if (!in_.empty() && body_left_ > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(body_left_, in_.size()));
        req_.body.append(in_.data(), n);
        in_.consume(n);
        body_left_ -= n;
      }
      if (body_left_ > 0) return false;
      dispatch();
      return true;
    }
    case Phase::ChunkLine:
      return parse_chunk_line();
    case Phase::ChunkData: {
      if (!in_.empty() && chunk_left_ > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_left_, in_.size()));
        req_.body.append(in_.data(), n);
        in_.consume(n);
        chunk_left_ -= n;
      }
      if (chunk_left_ > 0) return false;
      phase_ = Phase::ChunkEnd;
      return true;
    }
    case Phase::ChunkEnd: {
      if (in_.size() < 2) return false;
      if (in_.data()[0] != '\r' || in_.data()[1] != '\n') {
        answer_error(400, http10_, false);
        return true;
      }
      in_.consume(2);
      phase_ = Phase::ChunkLine;
      return true;
    }
    case Phase::Trailers:
      return parse_trailers();
    default:
      return false;
  }
}

// After the head: the body as its framing says.
bool Connection::start_request() {
  const size_t limit = core_.limits.max_body_bytes;
  std::vector<std::string_view> te_values, cl_values;
  for (auto [it, e] = req_.headers.equal_range("Transfer-Encoding"); it != e; ++it) te_values.push_back(it->second);
  for (auto [it, e] = req_.headers.equal_range("Content-Length"); it != e; ++it) cl_values.push_back(it->second);

  auto send_continue = [&] {
    if (http10_) return;
    auto ex = req_.header("Expect");
    if (ex.empty() || util::ascii_lower(util::trim_blanks(ex)) != "100-continue") return;
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    out_pos_ = 0;
    interim_ = true;
  };

  if (!te_values.empty()) {
    if (!cl_values.empty() || http10_) {
      answer_error(400, http10_, false);
      return false;
    }
    std::string te;
    for (auto v : te_values) te += (te.empty() ? "" : ",") + std::string(v);
    if (util::ascii_lower(util::trim_blanks(te)) != "chunked") {
      answer_error(501, http10_, false);
      return false;
    }
    if (!admit_body(kLingerBytes)) return true;
    trailer_bytes_ = 0;
    phase_ = Phase::ChunkLine;
    send_continue();
    if (interim_) begin_write();
    return true;
  }

  uint64_t length = 0;
  for (size_t k = 0; k < cl_values.size(); ++k) {
    auto v = util::trim_blanks(cl_values[k]);
    uint64_t n = 0;
    bool ok = !v.empty() && v.size() <= 18;
    for (char c : v) {
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || (k > 0 && n != length)) {
      answer_error(400, http10_, false);
      return false;
    }
    length = n;
  }
  if (length == 0) {
    dispatch();
    return true;
  }
  if (!admit_body(length)) return true;
  if (length > limit) {
    keep_alive_ = false;
    unread_ = length;
    req_.body_too_large = true;
    dispatch();
    return true;
  }
  if (!hold_body(length, length)) return true;
  req_.body.reserve(static_cast<size_t>(length));
  body_left_ = length;
  phase_ = Phase::Body;
  send_continue();
  if (interim_) begin_write();
  return true;
}

bool Connection::parse_chunk_line() {
  const auto& lim = core_.limits;
  std::string_view buf = in_.view();
  auto lf = buf.find('\n');
  // The size line with its extensions is bounded, whether or not its end has come.
  if ((lf == std::string_view::npos && buf.size() > lim.max_chunk_line_bytes) ||
      (lf != std::string_view::npos && lf > lim.max_chunk_line_bytes)) {
    answer_error(413, http10_, true);
    return true;
  }
  if (lf == std::string_view::npos) return false;
  std::string_view line = buf.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto semi = line.find(';');
  auto hexpart = util::trim_blanks(line.substr(0, semi));
  if (hexpart.empty() || hexpart.size() > 15) {
    answer_error(400, http10_, false);
    return true;
  }
  uint64_t size = 0;
  for (char c : hexpart) {
    int v = std::isxdigit(static_cast<unsigned char>(c))
                ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (util::ascii_lower(c) - 'a' + 10))
                : -1;
    if (v < 0) {
      answer_error(400, http10_, false);
      return true;
    }
    size = size * 16 + static_cast<uint64_t>(v);
  }
  in_.consume(lf + 1);
  if (size == 0) {
    phase_ = Phase::Trailers;
    return true;
  }
  if (req_.body.size() + size > lim.max_body_bytes) {
    keep_alive_ = false;
    unread_ = kLingerBytes;
    req_.body_too_large = true;
    req_.body.clear();
    req_.body.shrink_to_fit();
    dispatch();
    return true;
  }
  if (!hold_body(size, kLingerBytes)) return true;
  chunk_left_ = size;
  phase_ = Phase::ChunkData;
  return true;
}

bool Connection::parse_trailers() {
  const size_t max = core_.limits.max_trailer_bytes;
  for (;;) {
    std::string_view buf = in_.view();
    auto lf = buf.find('\n');
    if ((lf == std::string_view::npos && trailer_bytes_ + buf.size() > max) ||
        (lf != std::string_view::npos && trailer_bytes_ + lf + 1 > max)) {
      answer_error(431, http10_, true);
      return true;
    }
    if (lf == std::string_view::npos) return false;
    size_t len = lf;
    if (len > 0 && buf[len - 1] == '\r') --len;
    trailer_bytes_ += lf + 1;
    in_.consume(lf + 1);
    if (len == 0) {  // the empty line: the body is whole (trailer fields are not used)
      dispatch();
      return true;
    }
  }
}

void Connection::dispatch() {
  in_.shrink();
  if (loop_.answers_full()) {
    // The loop holds enough large answers already: this request waits for them to go out.
    phase_ = Phase::Parked;
    loop_.park(this);
    return;
  }
  run_handler();
}

void Connection::run_handler() {
  if (!req_.body.empty()) {
    if (auto boundary = multipart_boundary(req_.header("Content-Type"))) {
      if (auto parts = parse_multipart(req_.body, *boundary)) req_.parts = std::move(*parts);
    }
  }
  if (core_.writer && req_.method != "GET" && req_.method != "HEAD" && core_.writes(req_)) {
    // A request that may write waits for the database elsewhere; this loop serves the others.
    Writer::Job job{&loop_, id_, std::move(req_), {}, false};
    if (core_.writer->submit(job)) {
      req_ = HttpRequest{};
      phase_ = Phase::Waiting;
      loop_.wait_for_writer(this);
      return;
    }
    req_ = std::move(job.req);  // the writer has ended: handled here
  }
  HttpResponse res;
  try {
    core_.handler(req_, res);
  } catch (...) {
    res = HttpResponse{};
    res.status = 500;
    keep_alive_ = false;
  }
  respond(res);
}

void Connection::answered(Writer::Job& job) {
  if (phase_ != Phase::Waiting) return;
  req_ = std::move(job.req);
  if (job.failed) {
    job.res = HttpResponse{};
    job.res.status = 500;
    keep_alive_ = false;
  }
  respond(job.res);
  drive();
}

bool Connection::admit_body(uint64_t unread) {
  if (!core_.body_check) return true;
  HttpResponse res;
  try {
    if (core_.body_check(req_, res)) return true;
  } catch (...) {
    res = HttpResponse{};
    res.status = 500;
  }
  // The body stays unread: the connection cannot carry another request after it.
  keep_alive_ = false;
  unread_ = unread;
  req_.body_too_large = true;  // lingers after the answer, as for a body past the limit
  respond(res);
  return false;
}

bool Connection::hold_body(uint64_t n, uint64_t unread) {
  if (core_.hold(held_, static_cast<size_t>(n))) {
    held_ += static_cast<size_t>(n);
    return true;
  }
  HttpResponse res;
  res.text(503, "Server occupato: riprovare tra qualche secondo");
  res.headers.emplace_back("retry-after", "5");
  keep_alive_ = false;
  unread_ = unread;
  req_.body.clear();
  req_.body.shrink_to_fit();
  req_.body_too_large = true;  // lingers after the answer, as for a body past the limit
  respond(res);
  return false;
}

void Connection::respond(HttpResponse& res) {
  if (saw_stop_ || core_.stopping.load(std::memory_order_relaxed)) keep_alive_ = false;

  const bool head = req_.method == "HEAD";
  const bool no_body = head || res.status == 304 || res.status == 204 || res.status < 200;
  const uint64_t length = res.body_stream ? res.body_length : res.body.size();
  // How the body's end is told: its length, chunks (an answer produced as it goes out), or the
  // close (the same to an HTTP/1.0 peer, which knows no chunks). A HEAD is framed as its GET
  // would be, without producing anything.
  enum class Framing { Length, Chunked, Close };
  Framing framing = Framing::Length;
  if (res.body_producer) {
    if (http10_) {
      framing = Framing::Close;
      if (!no_body) keep_alive_ = false;
    } else {
      framing = Framing::Chunked;
    }
    if (no_body) {
      res.body_producer = nullptr;
      res.producer_holds = 0;
    }
  }
  out_.clear();
  out_pos_ = 0;
  fmt::format_to(std::back_inserter(out_), "{} {} {}\r\n", http10_ ? "HTTP/1.0" : "HTTP/1.1", res.status,
                 wire::reason_phrase(res.status));
  if (!res.content_type.empty()) fmt::format_to(std::back_inserter(out_), "content-type: {}\r\n", res.content_type);
  for (const auto& [k, v] : res.headers) fmt::format_to(std::back_inserter(out_), "{}: {}\r\n", k, v);
  if (res.status != 304 && res.status != 204) {
    if (framing == Framing::Chunked)
      out_ += "transfer-encoding: chunked\r\n";
    else if (framing == Framing::Length)
      fmt::format_to(std::back_inserter(out_), "content-length: {}\r\n", length);
  }
  fmt::format_to(std::back_inserter(out_), "date: {}\r\n", current_http_date());
  if (!keep_alive_)
    out_ += "connection: close\r\n";
  else if (http10_)
    out_ += "connection: keep-alive\r\n";
  out_ += "\r\n";
  produced_ = 0;
  if (no_body) {
    // Nothing of the body goes out.
  } else if (res.body_producer) {
    if (framing == Framing::Chunked) {
      if (!res.body.empty()) fmt::format_to(std::back_inserter(out_), "{:x}\r\n{}\r\n", res.body.size(), res.body);
    } else {
      out_ += res.body;
    }
    produced_ = res.body.size();
    raw_pieces_ = framing == Framing::Close;
    producer_ = std::move(res.body_producer);
    answer_held_ = res.producer_holds;
    loop_.hold_answer(answer_held_);
  } else if (res.body_stream) {
    stream_ = std::move(res.body_stream);
    stream_left_ = length;
  } else if (res.body.size() <= kInlineBody) {
    out_ += res.body;
  } else {
    big_body_ = std::move(res.body);
    big_pos_ = 0;
    answer_held_ = big_body_.size();
    loop_.hold_answer(answer_held_);
  }
  close_after_ = !keep_alive_;
  linger_after_ = req_.body_too_large;
  // The request is done with: its memory goes now, not at the next request.
  loop_.released(req_.body.capacity());
  req_ = HttpRequest{};
  let_go_body();
  begin_write();
}

// A bare answer with an empty body, after which the connection closes; `linger` drops what the
// peer is still sending for a while, so that the close does not destroy the answer.
void Connection::answer_error(int status, bool http10, bool linger) {
  out_ = fmt::format("{} {} {}\r\ncontent-length: 0\r\ndate: {}\r\nconnection: close\r\n\r\n",
                     http10 ? "HTTP/1.0" : "HTTP/1.1", status, wire::reason_phrase(status), current_http_date());
  out_pos_ = 0;
  interim_ = false;
  close_after_ = true;
  linger_after_ = linger;
  if (linger) unread_ = kLingerBytes;
  req_ = HttpRequest{};
  let_go_body();
  begin_write();
}

void Connection::begin_write() {
  const Phase resume = phase_;
  if (interim_) {
    // The 100 Continue goes out; the phase of the body is taken up again after it.
    write_start_ = Clock::now();
    pending_resume_ = resume;
  }
  set_phase(Phase::Writing);
  write_start_ = phase_start_;
}

// Writes what the socket takes; true when the answer is out (the phase has moved on).
bool Connection::flush() {
  size_t turn = 0;  // bytes written in this turn
  for (;;) {
    const char* p = nullptr;
    size_t n = 0;
    if (out_pos_ < out_.size()) {
      p = out_.data() + out_pos_;
      n = out_.size() - out_pos_;
    } else if (big_pos_ < big_body_.size()) {
      p = big_body_.data() + big_pos_;
      n = big_body_.size() - big_pos_;
    } else if (producer_) {
      // The next piece of a produced answer, framed as a chunk; the last chunk after the end.
      piece_.clear();
      auto r = HttpResponse::Produced::Failed;
      try {
        r = producer_(piece_);
      } catch (...) {
      }
      if (r == HttpResponse::Produced::Failed) {
        log::error(kServerLog, "Accesso LAN: risposta interrotta: {}", "body producer failed");
        close();
        return true;
      }
      out_pos_ = 0;
      produced_ += piece_.size();
      if (raw_pieces_) {
        out_.swap(piece_);
        if (r == HttpResponse::Produced::Done) producer_ = nullptr;
        continue;
      }
      out_.clear();
      if (!piece_.empty()) fmt::format_to(std::back_inserter(out_), "{:x}\r\n{}\r\n", piece_.size(), piece_);
      if (r == HttpResponse::Produced::Done) {
        out_ += "0\r\n\r\n";
        producer_ = nullptr;
      }
      continue;
    } else if (stream_ && stream_left_ > 0) {
      // The next piece of a file; out_ holds it until it is written.
      size_t want = static_cast<size_t>(std::min<uint64_t>(stream_left_, 65536));
      out_.resize(want);
      out_pos_ = 0;
      stream_->read(out_.data(), static_cast<std::streamsize>(want));
      auto got = static_cast<size_t>(stream_->gcount());
      if (got == 0) {  // the file shrank: the length sent cannot be kept
        close();
        return true;
      }
      out_.resize(got);
      stream_left_ -= got;
      continue;
    } else {
      finish_answer();
      return true;
    }
    size_t written = 0;
    ERR_clear_error();
    int r = SSL_write_ex(ssl_, p, n, &written);
    if (r == 1) {
      if (out_pos_ < out_.size())
        out_pos_ += written;
      else
        big_pos_ += written;
      turn += written;
      if (turn >= kWriteSlice) {
        // The loop's other connections are served before this one writes more.
        loop_.again(this);
        return false;
      }
      continue;
    }
    int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return false;
    ERR_clear_error();
    close();
    return true;
  }
}

void Connection::drop_held_answer() {
  if (answer_held_ == 0) return;
  loop_.answer_out(answer_held_);
  // What built the answer (rows, text) was about as large: the loop gives that memory back.
  loop_.released(2 * answer_held_);
  answer_held_ = 0;
}

void Connection::finish_answer() {
  // The pages of a long produced answer came and went: their memory goes back to the system.
  if (produced_ > kLargeProduced) loop_.released(static_cast<size_t>(std::min<uint64_t>(produced_, SIZE_MAX)));
  produced_ = 0;
  raw_pieces_ = false;
  out_pos_ = 0;
  if (out_.capacity() > kInlineBody)
    std::string().swap(out_);
  else
    out_.clear();
  drop_held_answer();
  std::string().swap(big_body_);
  big_pos_ = 0;
  stream_.reset();
  stream_left_ = 0;
  producer_ = nullptr;
  if (piece_.capacity() > kInlineBody) std::string().swap(piece_);
  if (interim_) {
    interim_ = false;
    phase_ = pending_resume_;
    phase_start_ = request_start_;
    return;
  }
  if (close_after_) {
    if (linger_after_) {
      // The peer learns of the end at once; what it still sends is read and dropped.
      ERR_clear_error();
      SSL_shutdown(ssl_);
      ERR_clear_error();
      ::shutdown(fd_, SHUT_WR);
      shut_sent_ = true;
      set_phase(Phase::Linger);
      return;
    }
    close();
    return;
  }
  if (saw_stop_) {
    close();
    return;
  }
  set_phase(Phase::Idle);
}

// After answering a request whose rest was left unread, reads and drops what the peer is still
// sending (bounded in bytes and time) so that closing does not reset the connection before the
// peer has read the answer.
void Connection::linger() {
  static thread_local char sink[kReadSize];
  uint64_t buffered = std::min<uint64_t>(unread_, in_.size());
  in_.consume(static_cast<size_t>(buffered));
  unread_ -= buffered;
  while (unread_ > 0) {
    size_t got = 0;
    Io r = read_into(sink, static_cast<size_t>(std::min<uint64_t>(unread_, sizeof sink)), got);
    if (r == Io::Wait) return;
    if (r != Io::Ok) break;
    unread_ -= std::min<uint64_t>(unread_, got);
  }
  close();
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
