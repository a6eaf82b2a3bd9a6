#include "web/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/log.h"
#include "util/text.h"
#include "util/time_text.h"
#include "web/request.h"
#include "web/router.h"

namespace mirelva::web {
namespace {

constexpr std::string_view kLog = "mirelva_lib::web::lan_server";
using Clock = std::chrono::steady_clock;

std::string errno_text(int e) { return std::strerror(e); }

int64_t to_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
Clock::time_point from_ns(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    default: return "";
  }
}

bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// True when the comma-separated header value holds the token (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    auto comma = value.find(',');
    auto part = util::trim_blanks(value.substr(0, comma));
    if (util::ascii_lower(part) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

struct Parsed {
  int error = 0;  // a status to answer before closing; -1: close without an answer
  bool http10 = false;
};

// Parses a request line and its header fields (the whole head, up to its empty line).
Parsed parse_head(std::string_view head, HttpRequest& req) {
  Parsed p;
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto lf = head.find('\n');
    auto line = head.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  size_t i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;  // stray empty lines before a request
  if (i >= lines.size()) {
    p.error = 400;
    return p;
  }
  std::string_view rl = lines[i++];
  auto sp1 = rl.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || rl.find(' ', sp2 + 1) != std::string_view::npos) {
    p.error = 400;
    return p;
  }
  std::string_view method = rl.substr(0, sp1), target = rl.substr(sp1 + 1, sp2 - sp1 - 1), version = rl.substr(sp2 + 1);
  if (method == "PRI" && version == "HTTP/2.0") {
    p.error = -1;  // the HTTP/2 connection preface: not served
    return p;
  }
  if (version == "HTTP/1.0") {
    p.http10 = true;
  } else if (version != "HTTP/1.1") {
    p.error = version.substr(0, 5) == "HTTP/" ? 505 : 400;
    return p;
  }
  if (method.empty()) {
    p.error = 400;
    return p;
  }
  for (unsigned char c : method)
    if (!is_tchar(c)) {
      p.error = 400;
      return p;
    }
  if (target.empty()) {
    p.error = 400;
    return p;
  }
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) {
      p.error = 400;
      return p;
    }
  req.method = std::string(method);
  std::string_view path_and_query;
  if (target[0] == '/' || target == "*") {
    path_and_query = target;
  } else {
    auto scheme = target.find("://");
    if (scheme == std::string_view::npos) {
      p.error = 400;
      return p;
    }
    auto rest = target.substr(scheme + 3);
    auto slash = rest.find_first_of("/?");
    path_and_query = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  auto q = path_and_query.find('?');
  req.raw_path = std::string(path_and_query.substr(0, q));
  if (req.raw_path.empty()) req.raw_path = "/";
  req.query_string = q == std::string_view::npos ? std::string() : std::string(path_and_query.substr(q + 1));
  req.path = router::percent_decode(req.raw_path);
  req.query = parse_query(req.query_string);

  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {  // obsolete line folding
      p.error = 400;
      return p;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      p.error = 400;
      return p;
    }
    auto name = line.substr(0, colon);
    for (unsigned char c : name)
      if (!is_tchar(c)) {
        p.error = 400;
        return p;
      }
    // Leading blanks are dropped; trailing ones are kept, so the handlers see the value as
    // sent ("Bearer " with an empty token stays a bearer header).
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    for (unsigned char c : value)
      if (c == 0 || c == '\r' || c == '\n') {
        p.error = 400;
        return p;
      }
    req.headers.emplace(std::string(name), std::string(value));
  }
  return p;
}

// The bytes received and not yet consumed. Grows by doubling; released whole when the
// connection has no use for a large buffer any more.
class InBuffer {
 public:
  const char* data() const { return p_.get() + b_; }
  size_t size() const { return e_ - b_; }
  bool empty() const { return e_ == b_; }
  size_t capacity() const { return cap_; }
  std::string_view view() const { return {data(), size()}; }
  void consume(size_t n) {
    b_ += n;
    if (b_ == e_) b_ = e_ = 0;
  }
  // Room for at least `n` more bytes at the end.
  char* reserve(size_t n) {
    if (cap_ - e_ < n) {
      if (b_ > 0 && cap_ - (e_ - b_) >= n) {
        std::memmove(p_.get(), p_.get() + b_, e_ - b_);
      } else {
        size_t want = std::max<size_t>(cap_ ? cap_ * 2 : 16384, (e_ - b_) + n);
        std::unique_ptr<char[]> q(new char[want]);
        if (e_ > b_) std::memcpy(q.get(), p_.get() + b_, e_ - b_);
        p_ = std::move(q);
        cap_ = want;
      }
      e_ -= b_;
      b_ = 0;
    }
    return p_.get() + e_;
  }
  void commit(size_t n) { e_ += n; }
  // Frees the memory when the buffer is empty and larger than the usual read size.
  void shrink() {
    if (empty() && cap_ > 16384) {
      p_.reset();
      cap_ = b_ = e_ = 0;
    }
  }

 private:
  std::unique_ptr<char[]> p_;
  size_t cap_ = 0, b_ = 0, e_ = 0;
};

constexpr size_t kReadSize = 16384;
constexpr uint64_t kLingerBytes = 16 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
// Answers up to this size are written together with their head, in one record.
constexpr size_t kInlineBody = 64 * 1024;
// Large answers one event loop holds before further requests wait for them to go out.
constexpr size_t kAnswersInHand = 16 * 1024 * 1024;

class EventLoop;

}  // namespace

const std::string& current_http_date() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    text = util::http_date(now);
  }
  return text;
}

// ------------------------------------------------------------------------------------ core

struct HttpsServer::Core {
  std::shared_ptr<lan_server::TlsConfig> tls;
  RequestHandler handler;
  BodyCheck body_check;
  ServerLimits limits;
  std::function<void(const std::string&)> on_failed;
  int stop_fd = -1;  // eventfd: readable from the stop notification on, for everyone
  std::atomic<bool> stopping{false};
  std::atomic<bool> accepting_ended{false};
  std::atomic<int64_t> drain_deadline_ns{INT64_MAX};
  std::atomic<size_t> open_count{0};
  std::vector<std::unique_ptr<EventLoop>> loops;

  // Request body bytes held by all connections (see ServerLimits::max_buffered_bytes).
  std::atomic<size_t> buffered{0};

  // What the accepting thread knows of an open connection, to choose one that gives way.
  struct Slot {
    // Since when the connection waits for its handshake or its request head to end; 0 when it
    // is not waiting for either.
    std::atomic<int64_t> unfinished_since_ns{0};
    std::atomic<bool> evicted{false};
    EventLoop* loop = nullptr;
  };

  mutable std::mutex mu;
  std::condition_variable cv;
  struct Open {
    int fd;
    uint32_t peer;
    std::shared_ptr<Slot> slot;
  };
  std::unordered_map<uint64_t, Open> conns;    // open connections: id -> socket and peer
  std::unordered_map<uint32_t, size_t> per_peer;  // open connections per peer address
  uint64_t next_id = 0;
  size_t loops_running = 0;
  bool task_ended = false;

  ~Core() {
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void notify() {
    if (stopping.load()) return;
    drain_deadline_ns.store(to_ns(Clock::now() + limits.drain_timeout));
    if (!stopping.exchange(true)) {
      uint64_t one = 1;
      ssize_t n = ::write(stop_fd, &one, sizeof one);
      (void)n;
    }
  }

  // Takes `n` bytes from the budget of buffered request bodies; false when they do not fit.
  // A body that would hold more than 64 KiB stops at 7/8 of the budget.
  bool hold(size_t held_already, size_t n) {
    const size_t budget = limits.max_buffered_bytes;
    const size_t cap = held_already + n > 64 * 1024 ? budget - budget / 8 : budget;
    size_t cur = buffered.load(std::memory_order_relaxed);
    do {
      if (n > cap || cur > cap - n) return false;
    } while (!buffered.compare_exchange_weak(cur, cur + n, std::memory_order_relaxed));
    return true;
  }
  void let_go(size_t n) { buffered.fetch_sub(n, std::memory_order_relaxed); }

  // More than half the slots are taken: the waits a peer stretches for free are shortened.
  bool busy() const { return open_count.load(std::memory_order_relaxed) * 2 > limits.max_connections; }

  // Forgets the connection and closes its socket (under the lock, so a forced shutdown never
  // touches a descriptor number that has been reused).
  void close_connection(uint64_t id, int fd) {
    std::lock_guard lock(mu);
    if (auto it = conns.find(id); it != conns.end()) {
      auto pp = per_peer.find(it->second.peer);
      if (pp != per_peer.end() && --pp->second == 0) per_peer.erase(pp);
      conns.erase(it);
      open_count.store(conns.size(), std::memory_order_relaxed);
    }
    ::close(fd);
    if (conns.empty()) cv.notify_all();
  }
};

namespace {

using Core = HttpsServer::Core;

// ------------------------------------------------------------------------------------ connection

class Connection {
 public:
  // Parked: the request is whole and waits for its loop's answers in hand to go out.
  enum class Phase { Handshake, Idle, Head, Body, ChunkLine, ChunkData, ChunkEnd, Trailers, Parked, Writing, Linger, Closed };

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
  // A parked request is handled now (its loop has room for answers again).
  void resume() {
    if (phase_ != Phase::Parked) return;
    run_handler();
    drive();
  }
  void close();

 private:
  enum class Io { Ok, Wait, Eof, Error };

  void set_phase(Phase p);
  void handshake();
  Io read_into(char* dst, size_t cap, size_t& got);
  Io fill();
  bool parse();  // false: wait for bytes (or closed)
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
  bool interim_ = false;      // the answer written is the 100 Continue: reading goes on after it
  Phase pending_resume_ = Phase::Idle;
  bool close_after_ = false;  // the connection closes once the answer is out
  bool linger_after_ = false;
  uint64_t unread_ = 0;       // bytes the peer may still send after a refused request
};

// ------------------------------------------------------------------------------------ event loop

class EventLoop {
 public:
  explicit EventLoop(Core* core) : core_(core) {}
  ~EventLoop() { close_fds(); }

  bool open() {
    ep_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ep_ < 0 || wake_fd_ < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &wake_fd_;
    if (::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) return false;
    ev.data.ptr = &core_->stop_fd;
    return ::epoll_ctl(ep_, EPOLL_CTL_ADD, core_->stop_fd, &ev) == 0;
  }

  // From the accepting thread.
  void hand_over(int fd, uint64_t id, std::string peer, std::shared_ptr<Core::Slot> slot) {
    load_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(Incoming{fd, id, std::move(peer), std::move(slot)});
    }
    wake();
  }
  // The loop's own descriptors, closed when it ends (so a stopped server leaves none open).
  void close_fds() {
    std::lock_guard lock(mu_);
    if (ep_ >= 0) ::close(ep_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    ep_ = wake_fd_ = -1;
  }
  void reclaim_idle() {
    reclaim_.fetch_add(1, std::memory_order_relaxed);
    wake();
  }
  // From the accepting thread: the connection gives its slot to a new peer.
  void evict(uint64_t id) {
    {
      std::lock_guard lock(mu_);
      evict_.push_back(id);
    }
    wake();
  }
  void wake() {
    std::lock_guard lock(mu_);
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_, &one, sizeof one);
    (void)n;
  }
  size_t load() const { return load_.load(std::memory_order_relaxed); }
  size_t idle() const { return idle_.load(std::memory_order_relaxed); }

  // Called by connections.
  void idle_changed(int delta) { idle_.fetch_add(static_cast<size_t>(delta), std::memory_order_relaxed); }
  void deadline(Clock::time_point t) {
    if (t < next_check_) next_check_ = t;
  }
  void dead(Connection* c) { dead_.push_back(c); }
  void released(size_t bytes) { released_bytes_ += bytes; }
  // Large answers written by this loop's connections and not yet out. While they pass
  // kAnswersInHand, whole requests wait (parked) instead of building more: a burst of large
  // list requests holds a bounded amount of memory, whatever the peers read.
  bool answers_full() const { return answers_in_hand_ >= kAnswersInHand; }
  void hold_answer(size_t n) { answers_in_hand_ += n; }
  void answer_out(size_t n) { answers_in_hand_ -= std::min(answers_in_hand_, n); }
  void park(Connection* c) { parked_.push_back(c); }

  void run();

 private:
  struct Incoming {
    int fd;
    uint64_t id;
    std::string peer;
    std::shared_ptr<Core::Slot> slot;
  };
  void take_incoming();
  void see_stop();
  void do_reclaim();
  void do_evict();
  void check_times();
  void bury();
  void resume_parked();

  Core* core_;  // owns the loop
  int ep_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::vector<Incoming> incoming_;
  std::vector<uint64_t> evict_;
  std::atomic<size_t> load_{0};
  std::atomic<size_t> idle_{0};
  std::atomic<int> reclaim_{0};
  std::unordered_map<Connection*, std::unique_ptr<Connection>> conns_;
  std::vector<Connection*> dead_;
  std::deque<Connection*> parked_;
  size_t answers_in_hand_ = 0;
  Clock::time_point next_check_ = Clock::time_point::max();
  bool saw_stop_ = false;
  size_t released_bytes_ = 0;
  Clock::time_point last_trim_{};
};

// ------------------------------------------------------------------------------------ connection code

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
  mark_unfinished(p == Phase::Handshake, phase_start_);
  if (p != Phase::Closed) {
    const auto& l = core_.limits;
    std::chrono::milliseconds limit = l.request_timeout;
    if (p == Phase::Handshake) limit = std::min(l.handshake_timeout, l.busy_handshake_timeout);
    else if (p == Phase::Idle) limit = std::min(l.idle_timeout, l.busy_idle_timeout);
    else if (p == Phase::Writing) limit = l.write_timeout;
    else if (p == Phase::Linger) limit = kLingerTime;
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
  if (phase_ != Phase::Handshake && ssl_ && !shut_sent_) {
    // Best effort close_notify; the peer may be gone already.
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  loop_.released(in_.capacity() + out_.capacity() + big_body_.capacity() + req_.body.capacity());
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
  log::debug(kLog, "Accesso LAN: handshake TLS rifiutato: {}", handshake_error_text(err));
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
      Parsed parsed = parse_head(buf.substr(0, e), req_);
      in_.consume(e);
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
      keep_alive_ = http10_ ? has_token(req_.header("Connection"), "keep-alive")
                            : !has_token(req_.header("Connection"), "close");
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
  out_.clear();
  out_pos_ = 0;
  fmt::format_to(std::back_inserter(out_), "{} {} {}\r\n", http10_ ? "HTTP/1.0" : "HTTP/1.1", res.status,
                 reason_phrase(res.status));
  if (!res.content_type.empty()) fmt::format_to(std::back_inserter(out_), "content-type: {}\r\n", res.content_type);
  for (const auto& [k, v] : res.headers) fmt::format_to(std::back_inserter(out_), "{}: {}\r\n", k, v);
  if (res.status != 304 && res.status != 204) fmt::format_to(std::back_inserter(out_), "content-length: {}\r\n", length);
  fmt::format_to(std::back_inserter(out_), "date: {}\r\n", current_http_date());
  if (!keep_alive_) out_ += "connection: close\r\n";
  else if (http10_) out_ += "connection: keep-alive\r\n";
  out_ += "\r\n";
  if (!no_body) {
    if (res.body_stream) {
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
                     http10 ? "HTTP/1.0" : "HTTP/1.1", status, reason_phrase(status), current_http_date());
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
  for (;;) {
    const char* p = nullptr;
    size_t n = 0;
    if (out_pos_ < out_.size()) {
      p = out_.data() + out_pos_;
      n = out_.size() - out_pos_;
    } else if (big_pos_ < big_body_.size()) {
      p = big_body_.data() + big_pos_;
      n = big_body_.size() - big_pos_;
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
      if (out_pos_ < out_.size()) out_pos_ += written;
      else big_pos_ += written;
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
  out_pos_ = 0;
  if (out_.capacity() > kInlineBody) std::string().swap(out_);
  else out_.clear();
  drop_held_answer();
  std::string().swap(big_body_);
  big_pos_ = 0;
  stream_.reset();
  stream_left_ = 0;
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
      log::debug(kLog, "Accesso LAN: handshake TLS rifiutato: {}", "tls handshake timeout");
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

// ------------------------------------------------------------------------------------ event loop code

void EventLoop::take_incoming() {
  std::vector<Incoming> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(incoming_);
  }
  for (auto& in : batch) {
    auto c = std::make_unique<Connection>(*core_, *this, in.fd, in.id, std::move(in.peer), std::move(in.slot));
    Connection* raw = c.get();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = raw;
    if (saw_stop_ || !c->start() || ::epoll_ctl(ep_, EPOLL_CTL_ADD, in.fd, &ev) != 0) {
      load_.fetch_sub(1, std::memory_order_relaxed);
      continue;  // the connection's end closes the socket
    }
    conns_.emplace(raw, std::move(c));
    raw->drive();
  }
}

// The server is full and a new peer waits: the longest idle keep-alive connections give way.
void EventLoop::do_reclaim() {
  int n = reclaim_.exchange(0, std::memory_order_relaxed);
  while (n-- > 0) {
    Connection* oldest = nullptr;
    for (auto& [raw, c] : conns_)
      if (c->reclaimable() && (!oldest || c->phase_start() < oldest->phase_start())) oldest = raw;
    if (!oldest) break;
    oldest->close();
  }
}

// Connections chosen by the accepting thread to give their slot to a new peer.
void EventLoop::do_evict() {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lock(mu_);
    ids.swap(evict_);
  }
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  for (auto& [raw, c] : conns_)
    if (std::binary_search(ids.begin(), ids.end(), c->id())) c->close();
}

void EventLoop::see_stop() {
  if (saw_stop_) return;
  saw_stop_ = true;
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, core_->stop_fd, nullptr);
  for (auto& [raw, c] : conns_) c->on_stop();
  next_check_ = std::min(next_check_, from_ns(core_->drain_deadline_ns.load()));
}

void EventLoop::check_times() {
  auto now = Clock::now();
  const bool busy = core_->busy();
  const bool drained = saw_stop_ && now >= from_ns(core_->drain_deadline_ns.load());
  Clock::time_point next = now + std::chrono::seconds(1);
  for (auto& [raw, c] : conns_) c->check_time(now, busy, drained, next);
  if (saw_stop_) next = std::min(next, from_ns(core_->drain_deadline_ns.load()));
  else if (conns_.empty()) next = Clock::time_point::max();
  next_check_ = next;
}

void EventLoop::resume_parked() {
  while (!parked_.empty() && !answers_full()) {
    Connection* c = parked_.front();
    parked_.pop_front();
    c->resume();
  }
}

void EventLoop::bury() {
  if (!dead_.empty() && !parked_.empty())
    std::erase_if(parked_, [&](Connection* c) { return std::find(dead_.begin(), dead_.end(), c) != dead_.end(); });
  for (Connection* c : dead_) {
    if (conns_.erase(c) > 0) load_.fetch_sub(1, std::memory_order_relaxed);
  }
  dead_.clear();
  // Memory given back after a flood: freed request buffers return to the system, and whatever
  // is still to give back once this loop has no connection left (the burst is over).
  if (released_bytes_ > 16 * 1024 * 1024 || (released_bytes_ > 0 && conns_.empty())) {
    auto now = Clock::now();
    if (now - last_trim_ > std::chrono::seconds(1)) {
      released_bytes_ = 0;
      last_trim_ = now;
      malloc_trim(0);
    } else {
      next_check_ = std::min(next_check_, last_trim_ + std::chrono::milliseconds(1100));
    }
  }
}

void EventLoop::run() {
  epoll_event events[128];
  for (;;) {
    int timeout = -1;
    if (next_check_ != Clock::time_point::max()) {
      auto left = next_check_ - Clock::now();
      timeout = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
    }
    int n = ::epoll_wait(ep_, events, 128, timeout);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &wake_fd_) {
        uint64_t v;
        ssize_t r = ::read(wake_fd_, &v, sizeof v);
        (void)r;
        take_incoming();
        do_evict();
        if (reclaim_.load(std::memory_order_relaxed) > 0) do_reclaim();
      } else if (tag == &core_->stop_fd) {
        see_stop();
      } else {
        auto* c = static_cast<Connection*>(tag);
        if (!c->closed()) c->drive();
      }
    }
    if (!saw_stop_ && core_->stopping.load(std::memory_order_relaxed)) see_stop();
    if (Clock::now() >= next_check_) check_times();
    resume_parked();
    bury();
    if (saw_stop_ && conns_.empty() && core_->accepting_ended.load()) {
      take_incoming();  // sockets handed over at the last moment are closed
      bury();
      if (conns_.empty()) break;
    }
  }
  // Whatever is left (a failed wait) is closed here.
  for (auto& [raw, c] : conns_) c->close();
  conns_.clear();
  dead_.clear();
  std::vector<Incoming> left;
  {
    std::lock_guard lock(mu_);
    left.swap(incoming_);
  }
  for (auto& in : left) core_->close_connection(in.id, in.fd);
  close_fds();
  if (released_bytes_ > 0) malloc_trim(0);
}

// ------------------------------------------------------------------------------------ accepting

// Waits up to `ms` for the stop; true when it came.
bool pause_or_stop(const Core& core, int ms) {
  pollfd p{core.stop_fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Registers a new connection and picks its loop, or refuses it (nullptr): the peer holds its
// share already, or the server is full and no idle connection can give way.
EventLoop* admit(Core& core, int fd, uint32_t peer, uint64_t& id, std::shared_ptr<Core::Slot>& slot) {
  std::lock_guard lock(core.mu);
  auto& mine = core.per_peer[peer];
  if (mine >= core.limits.max_connections_per_peer) {
    if (mine == 0) core.per_peer.erase(peer);
    return nullptr;
  }
  if (core.conns.size() >= core.limits.max_connections) {
    // First choice: the oldest connection that has not finished its handshake or its request
    // head, from the address that holds the most connections.
    const Core::Open* victim = nullptr;
    size_t victim_count = 0;
    int64_t victim_since = 0;
    for (const auto& [cid, open] : core.conns) {
      const int64_t since = open.slot->unfinished_since_ns.load(std::memory_order_relaxed);
      if (since == 0 || !open.slot->loop || open.slot->evicted.load(std::memory_order_relaxed)) continue;
      auto pp = core.per_peer.find(open.peer);
      const size_t count = pp == core.per_peer.end() ? 0 : pp->second;
      if (!victim || count > victim_count || (count == victim_count && since < victim_since)) {
        victim = &open;
        victim_count = count;
        victim_since = since;
      }
    }
    if (victim) {
      victim->slot->evicted.store(true, std::memory_order_relaxed);
      for (const auto& [cid, open] : core.conns)
        if (&open == victim) {
          victim->slot->loop->evict(cid);
          break;
        }
    } else {
      // Then the longest idle keep-alive connection (or one dropping the rest of a refused request).
      EventLoop* giver = nullptr;
      for (auto& l : core.loops)
        if (l->idle() > 0 && (!giver || l->idle() > giver->idle())) giver = l.get();
      if (!giver) {
        if (mine == 0) core.per_peer.erase(peer);
        return nullptr;
      }
      giver->reclaim_idle();
    }
  }
  ++mine;
  id = ++core.next_id;
  EventLoop* best = nullptr;
  for (auto& l : core.loops)
    if (!best || l->load() < best->load()) best = l.get();
  slot = std::make_shared<Core::Slot>();
  slot->unfinished_since_ns.store(to_ns(Clock::now()), std::memory_order_relaxed);
  slot->loop = best;
  core.conns.emplace(id, Core::Open{fd, peer, slot});
  core.open_count.store(core.conns.size(), std::memory_order_relaxed);
  return best;
}

// Accepts until the stop (true) or until the listening socket fails for good (false).
bool accept_loop(const std::shared_ptr<Core>& core, int listen_fd, std::string& error) {
  pollfd fds[2] = {{listen_fd, POLLIN, 0}, {core->stop_fd, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno_text(errno);
      return false;
    }
    if (fds[1].revents & POLLIN) return true;
    for (int batch = 0; batch < 64; ++batch) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) break;
        if (e == EBADF || e == EINVAL || e == ENOTSOCK || e == EOPNOTSUPP || e == EFAULT) {
          error = errno_text(e);
          return false;
        }
        log::error(kLog, "Accesso LAN: accept error: {}", errno_text(e));
        if (pause_or_stop(*core, 50)) return true;
        break;
      }
      uint64_t id = 0;
      std::shared_ptr<Core::Slot> slot;
      EventLoop* loop = admit(*core, fd, peer.sin_addr.s_addr, id, slot);
      if (!loop) {  // this peer is turned away
        ::close(fd);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char addr[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
      loop->hand_over(fd, id, std::string(addr), std::move(slot));
    }
  }
}

void drain(Core& core) {
  std::unique_lock lock(core.mu);
  auto deadline = from_ns(core.drain_deadline_ns.load()) + std::chrono::milliseconds(200);
  core.cv.wait_until(lock, deadline, [&] { return core.conns.empty() && core.loops_running == 0; });
  if (core.conns.empty() && core.loops_running == 0) return;
  // Past the drain limit a loop still busy in a handler has not cut its connections: they are
  // cut from here, and the loops end by themselves.
  for (const auto& [id, open] : core.conns) ::shutdown(open.fd, SHUT_RDWR);
  core.cv.wait_for(lock, std::chrono::seconds(2), [&] { return core.conns.empty() && core.loops_running == 0; });
}

void loop_main(std::shared_ptr<Core> core, EventLoop* loop) {
  loop->run();
  std::lock_guard lock(core->mu);
  --core->loops_running;
  core->cv.notify_all();
}

void server_task(std::shared_ptr<Core> core, int listen_fd) {
  std::string error;
  const bool stopped = accept_loop(core, listen_fd, error);
  ::close(listen_fd);  // the port is free again from here
  if (!stopped) core->notify();
  core->accepting_ended.store(true);
  for (auto& l : core->loops) l->wake();
  drain(*core);
  if (stopped) {
    log::info(kLog, "Accesso LAN: server fermato");
  } else {
    log::error(kLog, "Accesso LAN: server terminato con errore: {}", error);
    if (core->on_failed) core->on_failed(error);
  }
  std::lock_guard lock(core->mu);
  if (core->loops_running == 0) {
    // Nobody watches the stop notification any more: it goes with the server, now.
    ::close(core->stop_fd);
    core->stop_fd = -1;
  }
  core->task_ended = true;
  core->cv.notify_all();
}

}  // namespace

std::expected<int, std::string> bind_listener(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(errno_text(e));
  }
  return fd;
}

std::expected<std::shared_ptr<HttpsServer>, std::string> HttpsServer::start(
    int listen_fd, std::shared_ptr<lan_server::TlsConfig> tls, RequestHandler handler, ServerLimits limits,
    std::function<void(const std::string&)> on_failed, BodyCheck body_check) {
  ignore_sigpipe_once();
  auto core = std::make_shared<Core>();
  core->tls = std::move(tls);
  core->handler = std::move(handler);
  core->body_check = std::move(body_check);
  core->limits = limits;
  core->on_failed = std::move(on_failed);
  core->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->stop_fd < 0) {
    int e = errno;
    ::close(listen_fd);
    return std::unexpected(errno_text(e));
  }
  const unsigned n = std::max(1u, limits.event_loops);
  for (unsigned i = 0; i < n; ++i) {
    auto loop = std::make_unique<EventLoop>(core.get());
    if (!loop->open()) {
      int e = errno;
      core->loops.clear();
      ::close(listen_fd);
      return std::unexpected(errno_text(e));
    }
    core->loops.push_back(std::move(loop));
  }
  try {
    for (auto& l : core->loops) {
      {
        std::lock_guard lock(core->mu);
        ++core->loops_running;
      }
      std::thread(loop_main, core, l.get()).detach();
    }
    std::thread(server_task, core, listen_fd).detach();
  } catch (const std::exception& ex) {
    core->notify();
    core->accepting_ended.store(true);
    ::close(listen_fd);
    return std::unexpected(std::string(ex.what()));
  }
  return std::shared_ptr<HttpsServer>(new HttpsServer(std::move(core)));
}

HttpsServer::~HttpsServer() = default;

void HttpsServer::notify_stop() { core_->notify(); }

void HttpsServer::wait() {
  std::unique_lock lock(core_->mu);
  core_->cv.wait(lock, [&] { return core_->task_ended; });
}

bool HttpsServer::ended() const {
  std::lock_guard lock(core_->mu);
  return core_->task_ended;
}

size_t HttpsServer::open_connections() const {
  std::lock_guard lock(core_->mu);
  return core_->conns.size();
}

}  // namespace mirelva::web
