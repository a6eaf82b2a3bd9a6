// Reading a request from what a connection has received: the head, then the body as its framing
// says (a length, or chunks and their trailers), within the server's limits and its budget for the
// bodies it holds.
#include <algorithm>
#include <cctype>
#include <vector>

#include "util/text.h"
#include "web/event_loop.h"
#include "web/http_parser.h"
#include "web/server_connection.h"

namespace mirelva::web::serving {

// Called when the first bytes are there, either just read by drive() or already buffered when
// parse() finds the phase Idle. phase_ is set directly rather than through set_phase(), which
// would arm the loop with request_timeout instead of the shorter of the head and request limits.
// request_start_ is not moved while the body arrives, so head and body share one request_timeout.
void Connection::begin_head() {
  loop_.idle_changed(-1);
  phase_ = Phase::Head;
  phase_start_ = request_start_ = Clock::now();
  mark_unfinished(true, request_start_);
  loop_.deadline(request_start_ + head_limit());
  scan_from_ = 0;
}

void Connection::take_buffered(uint64_t& left) {
  if (in_.empty() || left == 0) return;
  // The minimum is taken in 64 bits, before the cast. Bytes past `left` belong to what follows (a
  // chunk's CR LF, the next request) and stay in in_.
  size_t n = static_cast<size_t>(std::min<uint64_t>(left, in_.size()));
  req_.body.append(in_.data(), n);
  in_.consume(n);
  left -= n;
}

// Only called once in_ has been drained, otherwise the body's bytes would be appended out of
// order. Asking for at most `left` bytes keeps the next request out of this body.
Connection::Io Connection::read_body(uint64_t& left) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(left, kReadSize));
  size_t old = req_.body.size(), got = 0;
  req_.body.resize(old + want);
  Io r = read_into(req_.body.data() + old, want, got);
  // Trims the space made for the read to what came; after Io::Wait that is the old size, so the
  // body never keeps filler bytes.
  req_.body.resize(old + got);
  if (r == Io::Ok) left -= got;
  return r;
}

// Consumes what is buffered; true when a phase changed and the loop should go on.
bool Connection::parse() {
  const auto& lim = core_.limits;
  switch (phase_) {
    case Phase::Idle:
    case Phase::Head: {
      if (in_.empty()) return false;
      if (phase_ == Phase::Idle) begin_head();
      std::string_view buf = in_.view();
      // Stray CR LF between requests are skipped.
      size_t k = 0;
      while (k < buf.size() && (buf[k] == '\r' || buf[k] == '\n') && k < 8) ++k;
      // Starting past the stray line ends keeps them from being taken for the end of an empty
      // head.
      size_t from = std::max(scan_from_, k);
      auto a = buf.find("\r\n\r\n", from);
      auto b = buf.find("\n\n", from);
      size_t e = std::string_view::npos;
      if (a != std::string_view::npos) e = a + 4;
      // Whichever blank line ends first wins. In "GET / HTTP/1.1\n\nX\r\n\r\n" the bare pair ends
      // at 16 and the CR LF pair at 21, so the head is 16 bytes and X stays buffered.
      if (b != std::string_view::npos && (e == std::string_view::npos || b + 2 < e)) e = b + 2;
      if (e == std::string_view::npos) {
        // Up to three bytes of a CR LF CR LF may have come already: with 100 bytes buffered the
        // next search starts at 97.
        scan_from_ = buf.size() >= 3 ? buf.size() - 3 : 0;
        if (buf.size() > lim.max_head_bytes) answer_error(431, false, true);
        // Still Head means more bytes are needed; after the 431 the phase is Writing and drive()
        // must go on to send it.
        return phase_ != Phase::Head;
      }
      if (e > lim.max_head_bytes + 4) {
        answer_error(431, false, true);
        return true;
      }
      req_ = HttpRequest{};
      req_.remote_addr = peer_;
      wire::Parsed parsed = wire::parse_head(buf.substr(0, e), req_);
      // Only after parse_head, which reads from a view into in_.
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
      // The result is not needed: on each path the phase has moved on or an answer is on its way.
      start_request();
      return true;
    }
    case Phase::Body: {
      take_buffered(body_left_);
      if (body_left_ > 0) return false;
      dispatch();
      return true;
    }
    case Phase::ChunkLine:
      return parse_chunk_line();
    case Phase::ChunkData: {
      take_buffered(chunk_left_);
      if (chunk_left_ > 0) return false;
      // The chunk's size does not count the CR LF after its data, which is checked as a step of
      // its own.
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

  // Call it after phase_ is set to the body's phase: begin_write() saves that phase, and
  // finish_answer() returns to it once the 100 is out.
  auto send_continue = [&] {
    if (http10_) return;
    auto ex = req_.header("Expect");
    if (ex.empty() || util::ascii_lower(util::trim_blanks(ex)) != "100-continue") return;
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    out_pos_ = 0;
    interim_ = true;
  };

  if (!te_values.empty()) {
    // Chunks and a length together give the body two possible ends, and HTTP/1.0 has no chunks;
    // both are refused.
    if (!cl_values.empty() || http10_) {
      answer_error(400, http10_, false);
      return false;
    }
    std::string te;
    // Repeated fields count as one list: "gzip" and "chunked" become "gzip,chunked", which gets
    // 501.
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
    // Eighteen digits always fit in 64 bits. A longer value may wrap in the loop below, but `ok`
    // is already false by then.
    bool ok = !v.empty() && v.size() <= 18;
    for (char c : v) {
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // A repeated length passes if the numbers agree: 12 and 12 is 12, while 12 and 13 gets 400.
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
  // The body is not read: the request goes on with an empty body and the flag set, which also
  // makes respond() linger for up to `length` bytes.
  if (length > limit) {
    keep_alive_ = false;
    unread_ = length;
    req_.body_too_large = true;
    dispatch();
    return true;
  }
  // The budget is taken before the memory is reserved.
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
  // Fifteen hex digits are at most 60 bits, so neither the sum below nor adding the body's size
  // can overflow. "1a;x=y" gives 1 * 16 + 10 = 26.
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
  // Checked on the announced size, before any of the chunk is read: with a limit of 100 and 80
  // bytes held, a chunk of 20 hex (32) is refused.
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
    // trailer_bytes_ counts the lines already consumed, so the limit covers all trailers together:
    // with a limit of 100 and 90 consumed, 11 more bytes get 431, line end or not.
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

// On false, respond() has already run and reset req_, so the caller must return without touching
// the request.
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

// held_ grows only on success and so matches what let_go_body() gives back. For chunks it is
// called once per chunk; a refusal returns the earlier chunks' share too, through respond().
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

}  // namespace mirelva::web::serving
