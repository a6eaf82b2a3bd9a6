// A whole request handed to its handler (on the loop, or to the writer for a request that may
// write), and the answer's head and framing: its length, chunks or the close, and whether the
// connection is kept alive after it.
#include <fmt/format.h>

#include "web/event_loop.h"
#include "web/http_parser.h"
#include "web/request.h"
#include "web/server_connection.h"

namespace mirelva::web::serving {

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

}  // namespace mirelva::web::serving
