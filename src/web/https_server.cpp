#include "web/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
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
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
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
  ServerLimits limits;
  std::function<void(const std::string&)> on_failed;
  int stop_fd = -1;  // eventfd: readable from the stop notification on, for everyone
  std::atomic<bool> stopping{false};
  std::atomic<int64_t> drain_deadline_ns{INT64_MAX};

  mutable std::mutex mu;
  std::condition_variable cv;
  std::unordered_map<uint64_t, int> conns;  // open connections: id -> socket
  uint64_t next_id = 0;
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

  std::optional<uint64_t> add_connection(int fd) {
    std::lock_guard lock(mu);
    if (conns.size() >= limits.max_connections) return std::nullopt;
    uint64_t id = ++next_id;
    conns.emplace(id, fd);
    return id;
  }

  // Forgets the connection and closes its socket (under the lock, so a forced shutdown never
  // touches a descriptor number that has been reused).
  void close_connection(uint64_t id, int fd) {
    std::lock_guard lock(mu);
    conns.erase(id);
    ::close(fd);
    if (conns.empty()) cv.notify_all();
  }
};

namespace {

// ------------------------------------------------------------------------------------ connection

class Connection {
 public:
  Connection(std::shared_ptr<HttpsServer::Core> core, int fd, uint64_t id, std::string peer)
      : core_(std::move(core)), fd_(fd), id_(id), peer_(std::move(peer)) {}

  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    core_->close_connection(id_, fd_);
  }

  void run() {
    if (!handshake()) return;
    serve();
    // Best effort close_notify; the peer may be gone already.
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }

 private:
  enum class Wait { Ready, Timeout, Stop, Error };
  enum class Io { Ok, Eof, Timeout, Stop, Error };

  // Waits for the socket. While `idle`, the stop notification ends the wait; otherwise the
  // stop only shortens the deadline to the drain limit.
  Wait wait_io(short events, Clock::time_point deadline, bool idle) {
    for (;;) {
      Clock::time_point d = deadline;
      if (saw_stop_) d = std::min(d, from_ns(core_->drain_deadline_ns.load()));
      auto now = Clock::now();
      if (now >= d) return Wait::Timeout;
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d - now).count() + 1;
      pollfd fds[2] = {{fd_, events, 0}, {core_->stop_fd, POLLIN, 0}};
      int n = ::poll(fds, saw_stop_ ? 1 : 2, static_cast<int>(std::min<int64_t>(ms, 1'000'000)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Wait::Error;
      }
      if (n == 0) continue;  // the loop re-checks the deadline
      if (!saw_stop_ && (fds[1].revents & POLLIN)) {
        saw_stop_ = true;
        if (idle) return Wait::Stop;
        if (fds[0].revents == 0) continue;
      }
      if (fds[0].revents) return Wait::Ready;
    }
  }

  static Io from_wait(Wait w) {
    switch (w) {
      case Wait::Timeout: return Io::Timeout;
      case Wait::Stop: return Io::Stop;
      default: return Io::Error;
    }
  }

  std::string handshake_error_text(int err) {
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

  bool handshake() {
    ssl_ = SSL_new(core_->tls->ctx());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
    const auto deadline = Clock::now() + core_->limits.handshake_timeout;
    for (;;) {
      ERR_clear_error();
      int r = SSL_accept(ssl_);
      if (r == 1) return true;
      int err = SSL_get_error(ssl_, r);
      Wait w;
      if (err == SSL_ERROR_WANT_READ) {
        w = wait_io(POLLIN, deadline, true);
      } else if (err == SSL_ERROR_WANT_WRITE) {
        w = wait_io(POLLOUT, deadline, true);
      } else {
        log::debug(kLog, "Accesso LAN: handshake TLS rifiutato: {}", handshake_error_text(err));
        return false;
      }
      if (w == Wait::Ready) continue;
      if (w == Wait::Timeout) log::debug(kLog, "Accesso LAN: handshake TLS rifiutato: {}", "tls handshake timeout");
      return false;  // timed out, or abandoned by the stop
    }
  }

  // Reads what is available into the buffer.
  Io read_some(Clock::time_point deadline, bool idle) {
    for (;;) {
      const size_t old = in_.size();
      in_.resize(old + 16384);
      size_t n = 0;
      ERR_clear_error();
      int r = SSL_read_ex(ssl_, in_.data() + old, 16384, &n);
      in_.resize(old + (r == 1 ? n : 0));
      if (r == 1) return Io::Ok;
      int err = SSL_get_error(ssl_, r);
      Wait w;
      if (err == SSL_ERROR_WANT_READ) {
        w = wait_io(POLLIN, deadline, idle);
      } else if (err == SSL_ERROR_WANT_WRITE) {
        w = wait_io(POLLOUT, deadline, idle);
      } else if (err == SSL_ERROR_ZERO_RETURN) {
        return Io::Eof;
      } else {
        ERR_clear_error();
        return Io::Error;
      }
      if (w != Wait::Ready) return from_wait(w);
    }
  }

  bool write_all(const char* data, size_t len) {
    const auto deadline = Clock::now() + core_->limits.write_timeout;
    while (len > 0) {
      size_t n = 0;
      ERR_clear_error();
      int r = SSL_write_ex(ssl_, data, len, &n);
      if (r == 1) {
        data += n;
        len -= n;
        continue;
      }
      int err = SSL_get_error(ssl_, r);
      Wait w;
      if (err == SSL_ERROR_WANT_WRITE) {
        w = wait_io(POLLOUT, deadline, false);
      } else if (err == SSL_ERROR_WANT_READ) {
        w = wait_io(POLLIN, deadline, false);
      } else {
        ERR_clear_error();
        return false;
      }
      if (w != Wait::Ready) return false;
    }
    return true;
  }

  bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }

  // A bare answer with an empty body, after which the connection closes.
  void write_plain_error(int status, bool http10) {
    std::string out = fmt::format("{} {} {}\r\ncontent-length: 0\r\ndate: {}\r\nconnection: close\r\n\r\n",
                                  http10 ? "HTTP/1.0" : "HTTP/1.1", status, reason_phrase(status),
                                  current_http_date());
    write_all(out);
  }

  size_t available() const { return in_.size() - pos_; }

  // Makes sure `n` bytes past pos_ are buffered.
  Io need(size_t n, Clock::time_point deadline) {
    while (available() < n) {
      Io r = read_some(deadline, false);
      if (r != Io::Ok) return r;
    }
    return Io::Ok;
  }

  // Reads one line (up to LF) of at most `max` bytes starting at pos_; the CR LF is dropped.
  Io read_line(std::string& line, size_t max, Clock::time_point deadline) {
    for (;;) {
      auto lf = in_.find('\n', pos_);
      if (lf != std::string::npos) {
        size_t end = lf;
        if (end > pos_ && in_[end - 1] == '\r') --end;
        line.assign(in_, pos_, end - pos_);
        pos_ = lf + 1;
        return Io::Ok;
      }
      if (available() > max) return Io::Error;
      Io r = read_some(deadline, false);
      if (r != Io::Ok) return r;
    }
  }

  // After answering a request whose body was left unread, reads and drops what the peer is
  // still sending (bounded in bytes and time) so that closing does not reset the connection
  // before the peer has read the answer.
  void linger() {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    uint64_t left = std::min<uint64_t>(unread_, kLingerBytes);
    uint64_t buffered = std::min<uint64_t>(left, available());
    pos_ += buffered;
    left -= buffered;
    while (left > 0) {
      in_.clear();
      pos_ = 0;
      if (read_some(deadline, false) != Io::Ok) return;
      left -= std::min<uint64_t>(left, in_.size());
    }
  }

  void compact() {
    if (pos_ == 0) return;
    in_.erase(0, pos_);
    pos_ = 0;
  }

  struct Parsed {
    int error = 0;        // a status to answer before closing; -1: close without an answer
    bool http10 = false;
  };

  // Parses the request line and headers in [pos_, end).
  Parsed parse_head(size_t end, HttpRequest& req) {
    Parsed p;
    std::string_view head(in_.data() + pos_, end - pos_);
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
    std::string_view method = rl.substr(0, sp1), target = rl.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = rl.substr(sp2 + 1);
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

  // The body as its framing says; false when the connection must close at once without an
  // answer (the peer went away, timed out, or framed the body wrongly and got its 400).
  enum class Body { Ok, TooLarge, Close };
  Body read_body(HttpRequest& req, bool http10, Clock::time_point deadline, bool& keep_alive) {
    const size_t limit = core_->limits.max_body_bytes;
    std::vector<std::string_view> te_values, cl_values;
    for (auto [it, e] = req.headers.equal_range("Transfer-Encoding"); it != e; ++it) te_values.push_back(it->second);
    for (auto [it, e] = req.headers.equal_range("Content-Length"); it != e; ++it) cl_values.push_back(it->second);

    auto send_continue = [&] {
      if (http10) return true;
      auto ex = req.header("Expect");
      if (ex.empty() || util::ascii_lower(util::trim_blanks(ex)) != "100-continue") return true;
      return write_all(std::string("HTTP/1.1 100 Continue\r\n\r\n"));
    };

    if (!te_values.empty()) {
      if (!cl_values.empty() || http10) {
        write_plain_error(400, http10);
        return Body::Close;
      }
      std::string te;
      for (auto v : te_values) te += (te.empty() ? "" : ",") + std::string(v);
      if (util::ascii_lower(util::trim_blanks(te)) != "chunked") {
        write_plain_error(501, http10);
        return Body::Close;
      }
      if (!send_continue()) return Body::Close;
      std::string line;
      for (;;) {
        if (read_line(line, 1024, deadline) != Io::Ok) return Body::Close;
        auto semi = line.find(';');
        auto hexpart = util::trim_blanks(std::string_view(line).substr(0, semi));
        if (hexpart.empty() || hexpart.size() > 15) {
          write_plain_error(400, http10);
          return Body::Close;
        }
        uint64_t size = 0;
        for (char c : hexpart) {
          int v = std::isxdigit(static_cast<unsigned char>(c))
                      ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (util::ascii_lower(c) - 'a' + 10))
                      : -1;
          if (v < 0) {
            write_plain_error(400, http10);
            return Body::Close;
          }
          size = size * 16 + static_cast<uint64_t>(v);
        }
        if (size == 0) {
          for (;;) {  // trailers up to the empty line
            if (read_line(line, 8192, deadline) != Io::Ok) return Body::Close;
            if (line.empty()) break;
          }
          return Body::Ok;
        }
        if (req.body.size() + size > limit) {
          keep_alive = false;
          unread_ = kLingerBytes;
          return Body::TooLarge;
        }
        if (need(size + 2, deadline) != Io::Ok) return Body::Close;
        req.body.append(in_, pos_, size);
        pos_ += size;
        if (in_[pos_] == '\r' && in_[pos_ + 1] == '\n') {
          pos_ += 2;
        } else {
          write_plain_error(400, http10);
          return Body::Close;
        }
      }
    }

    if (cl_values.empty()) return Body::Ok;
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
        write_plain_error(400, http10);
        return Body::Close;
      }
      length = n;
    }
    if (length == 0) return Body::Ok;
    if (length > limit) {
      keep_alive = false;
      unread_ = length;
      return Body::TooLarge;
    }
    if (!send_continue()) return Body::Close;
    if (need(length, deadline) != Io::Ok) return Body::Close;
    req.body.assign(in_, pos_, length);
    pos_ += length;
    return Body::Ok;
  }

  bool write_response(const HttpRequest& req, HttpResponse& res, bool http10, bool keep_alive) {
    const bool head = req.method == "HEAD";
    const bool no_body = head || res.status == 304 || res.status == 204 || res.status < 200;
    const uint64_t length = res.body_stream ? res.body_length : res.body.size();
    std::string out;
    out.reserve(256 + (no_body || res.body_stream ? 0 : res.body.size()));
    fmt::format_to(std::back_inserter(out), "{} {} {}\r\n", http10 ? "HTTP/1.0" : "HTTP/1.1", res.status,
                   reason_phrase(res.status));
    if (!res.content_type.empty()) fmt::format_to(std::back_inserter(out), "content-type: {}\r\n", res.content_type);
    for (const auto& [k, v] : res.headers) fmt::format_to(std::back_inserter(out), "{}: {}\r\n", k, v);
    if (res.status != 304 && res.status != 204) fmt::format_to(std::back_inserter(out), "content-length: {}\r\n", length);
    fmt::format_to(std::back_inserter(out), "date: {}\r\n", current_http_date());
    if (!keep_alive) out += "connection: close\r\n";
    else if (http10) out += "connection: keep-alive\r\n";
    out += "\r\n";
    if (no_body) return write_all(out);
    if (!res.body_stream) {
      out += res.body;
      return write_all(out);
    }
    if (!write_all(out)) return false;
    std::string chunk(65536, '\0');
    uint64_t left = length;
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      res.body_stream->read(chunk.data(), static_cast<std::streamsize>(want));
      auto got = static_cast<size_t>(res.body_stream->gcount());
      if (got == 0) return false;  // the file shrank: the length sent cannot be kept
      if (!write_all(chunk.data(), got)) return false;
      left -= got;
    }
    return true;
  }

  void serve() {
    const auto& lim = core_->limits;
    for (;;) {
      compact();
      // Wait for the head of the next request.
      const auto idle_deadline = Clock::now() + lim.idle_timeout;
      Clock::time_point request_deadline{};
      bool started = false;
      size_t head_end = std::string::npos;
      size_t scan_from = 0;
      for (;;) {
        if (available() > 0 && !started) {
          started = true;
          request_deadline = Clock::now() + lim.request_timeout;
        }
        if (started) {
          // Stray CR LF between requests are skipped.
          size_t k = pos_;
          while (k < in_.size() && (in_[k] == '\r' || in_[k] == '\n') && k - pos_ < 8) ++k;
          size_t from = std::max(scan_from, k);
          auto a = in_.find("\r\n\r\n", from);
          auto b = in_.find("\n\n", from);
          size_t e = std::string::npos;
          if (a != std::string::npos) e = a + 4;
          if (b != std::string::npos && (e == std::string::npos || b + 2 < e)) e = b + 2;
          if (e != std::string::npos) {
            head_end = e;
            break;
          }
          scan_from = in_.size() >= 3 ? in_.size() - 3 : 0;
          if (available() > lim.max_head_bytes) {
            write_plain_error(431, false);
            return;
          }
        }
        Io r = read_some(started ? request_deadline : idle_deadline, !started);
        if (r != Io::Ok) {
          if (r == Io::Timeout && started) write_plain_error(408, false);
          return;
        }
      }
      if (head_end - pos_ > lim.max_head_bytes + 4) {
        write_plain_error(431, false);
        return;
      }

      HttpRequest req;
      req.remote_addr = peer_;
      Parsed parsed = parse_head(head_end, req);
      pos_ = head_end;
      if (parsed.error == -1) return;
      if (parsed.error) {
        write_plain_error(parsed.error, parsed.http10);
        return;
      }
      const bool http10 = parsed.http10;
      bool keep_alive = http10 ? has_token(req.header("Connection"), "keep-alive")
                               : !has_token(req.header("Connection"), "close");

      Body body = read_body(req, http10, request_deadline, keep_alive);
      if (body == Body::Close) return;
      if (body == Body::TooLarge) req.body_too_large = true;
      if (!req.body.empty()) {
        if (auto boundary = multipart_boundary(req.header("Content-Type"))) {
          if (auto parts = parse_multipart(req.body, *boundary)) req.parts = std::move(*parts);
        }
      }

      HttpResponse res;
      try {
        core_->handler(req, res);
      } catch (...) {
        res = HttpResponse{};
        res.status = 500;
        keep_alive = false;
      }
      if (saw_stop_ || core_->stopping.load()) keep_alive = false;
      if (!write_response(req, res, http10, keep_alive)) return;
      if (req.body_too_large) linger();
      if (!keep_alive) return;
    }
  }

  std::shared_ptr<HttpsServer::Core> core_;
  int fd_;
  uint64_t id_;
  std::string peer_;
  SSL* ssl_ = nullptr;
  std::string in_;
  size_t pos_ = 0;
  bool saw_stop_ = false;
  uint64_t unread_ = 0;  // body bytes the peer may still send after a refused body
  static constexpr uint64_t kLingerBytes = 16 * 1024 * 1024;
};

void connection_main(std::shared_ptr<HttpsServer::Core> core, int fd, uint64_t id, std::string peer) {
  Connection c(std::move(core), fd, id, std::move(peer));
  c.run();
}

// Waits up to `ms` for the stop; true when it came.
bool pause_or_stop(const HttpsServer::Core& core, int ms) {
  pollfd p{core.stop_fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Accepts until the stop (true) or until the listening socket fails for good (false).
bool accept_loop(const std::shared_ptr<HttpsServer::Core>& core, int listen_fd, std::string& error) {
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
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) continue;
      if (e == EBADF || e == EINVAL || e == ENOTSOCK || e == EOPNOTSUPP || e == EFAULT) {
        error = errno_text(e);
        return false;
      }
      log::error(kLog, "Accesso LAN: accept error: {}", errno_text(e));
      if (pause_or_stop(*core, 50)) return true;
      continue;
    }
    auto id = core->add_connection(fd);
    if (!id) {  // too many open connections: this peer is turned away
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    try {
      std::thread(connection_main, core, fd, *id, std::string(addr)).detach();
    } catch (const std::exception& ex) {
      core->close_connection(*id, fd);
      log::error(kLog, "Accesso LAN: accept error: {}", ex.what());
      if (pause_or_stop(*core, 50)) return true;
    }
  }
}

void drain(HttpsServer::Core& core) {
  std::unique_lock lock(core.mu);
  auto deadline = from_ns(core.drain_deadline_ns.load());
  core.cv.wait_until(lock, deadline, [&] { return core.conns.empty(); });
  if (core.conns.empty()) return;
  // Past the drain limit: cut what is still open; the connection threads then end by themselves.
  for (const auto& [id, fd] : core.conns) ::shutdown(fd, SHUT_RDWR);
  core.cv.wait_for(lock, std::chrono::seconds(2), [&] { return core.conns.empty(); });
}

void server_task(std::shared_ptr<HttpsServer::Core> core, int listen_fd) {
  std::string error;
  const bool stopped = accept_loop(core, listen_fd, error);
  ::close(listen_fd);  // the port is free again from here
  if (!stopped) core->notify();
  drain(*core);
  if (stopped) {
    log::info(kLog, "Accesso LAN: server fermato");
  } else {
    log::error(kLog, "Accesso LAN: server terminato con errore: {}", error);
    if (core->on_failed) core->on_failed(error);
  }
  std::lock_guard lock(core->mu);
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
    std::function<void(const std::string&)> on_failed) {
  ignore_sigpipe_once();
  auto core = std::make_shared<Core>();
  core->tls = std::move(tls);
  core->handler = std::move(handler);
  core->limits = limits;
  core->on_failed = std::move(on_failed);
  core->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->stop_fd < 0) {
    int e = errno;
    ::close(listen_fd);
    return std::unexpected(errno_text(e));
  }
  try {
    std::thread(server_task, core, listen_fd).detach();
  } catch (const std::exception& ex) {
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
