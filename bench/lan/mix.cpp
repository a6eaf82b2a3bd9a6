// A day of tablets at once, for bench/lan/mix.sh: each tablet its own keep-alive HTTPS connection
// from its own loopback address (127.0.0.<2 + i>) with its own token, sending one request after
// the other for the time given: 70% light reads (foods, companies, storage units, users,
// suppliers, plans, equipment), 20% writes (a temperature reading, a sanitization log), 10%
// heavier reads (a forward trace, the warehouse situation, one unit's placements).
//
//   mirelva_lan_mix PORT TABLETS SECONDS UNITS LOTS USER ACKED_FILE [--any-token TOKEN] [--threads N]
//
// UNITS and LOTS: how many storage units and lots the requests pick from (ids 1..N); USER: the
// user the writes name. Every write answered 200 is written to ACKED_FILE as "t <notes>" (a
// reading) or "s <area>" (a log), each text unique, so the script can look for each one in the
// database file afterwards. --any-token sends that one token from every tablet (the anchor, which
// checks none). Prints one line per class: requests, rate, p50, p99, max; then the total rate.
//
// The tablets are real devices beside the server, so the load they make should cost this machine
// the same per request however many there are: a fixed number of threads (--threads, default 4)
// each drive their share of the tablets through one epoll set with non-blocking TLS, rather than a
// thread per tablet (whose switching cost grows with the tablets and is taken from the server).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

enum Kind { kLight, kWrite, kHeavy, kKinds };
const char* kKindName[kKinds] = {"light", "write", "heavy"};

struct Tally {
  std::vector<double> ms[kKinds];
  long failed[kKinds] = {0, 0, 0};
  long bad_status[kKinds] = {0, 0, 0};
  std::vector<std::string> acked;
};

double pct(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

struct Config {
  uint16_t port = 0;
  int units = 1;
  int lots = 1;
  std::string user;
  std::string any_token;
};

const std::vector<std::string> kLightTargets = {"/api/foods",
                                                "/api/companies",
                                                "/api/storage-units",
                                                "/api/users",
                                                "/api/traceability/suppliers",
                                                "/api/sanitization-plans",
                                                "/api/maintenance-plans",
                                                "/api/equipment"};

// One answer read as it arrives: the status and the end of the message (content-length or
// chunked), the body counted but not kept (only its start, for a message on a failure).
class ResponseReader {
 public:
  void reset() { *this = ResponseReader{}; }
  // Takes the bytes; true once the whole answer is in. Bytes past its end (none: one request at
  // a time) would be dropped.
  bool feed(const char* p, size_t n) {
    if (state_ == kHead) {
      head_.append(p, n);
      const size_t end = head_.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      std::string rest = head_.substr(end + 4);
      head_.resize(end + 2);
      parse_head();
      if (state_ == kDone) return true;
      return feed_body(rest.data(), rest.size());
    }
    return feed_body(p, n);
  }
  int status() const { return status_; }
  bool close_after() const { return close_; }
  bool malformed() const { return malformed_; }
  const std::string& body_start() const { return body_start_; }

 private:
  enum State { kHead, kLength, kChunkSize, kChunkData, kChunkDataEnd, kTrailer, kDone };

  void parse_head() {
    if (head_.size() < 12 || head_.compare(0, 5, "HTTP/") != 0) {
      malformed_ = true;
      state_ = kDone;
      return;
    }
    status_ = std::atoi(head_.c_str() + 9);
    bool chunked = false;
    long long length = 0;
    size_t pos = head_.find("\r\n") + 2;
    while (pos < head_.size()) {
      size_t eol = head_.find("\r\n", pos);
      if (eol == std::string::npos) break;
      std::string line = head_.substr(pos, eol - pos);
      pos = eol + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      value.erase(0, value.find_first_not_of(' '));
      for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") length = std::atoll(value.c_str());
      if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) chunked = true;
      if (name == "connection" && value == "close") close_ = true;
    }
    if (chunked) {
      state_ = kChunkSize;
    } else if (length > 0) {
      left_ = static_cast<size_t>(length);
      state_ = kLength;
    } else {
      state_ = kDone;
    }
  }

  void keep(const char* p, size_t n) {
    if (body_start_.size() < 200) body_start_.append(p, std::min(n, 200 - body_start_.size()));
  }

  // Reads a line ending in CRLF into line_; true once it is whole.
  bool take_line(const char*& p, const char* end) {
    while (p < end) {
      char c = *p++;
      if (c == '\n') return true;
      if (c != '\r') line_.push_back(c);
    }
    return false;
  }

  bool feed_body(const char* p, size_t n) {
    const char* end = p + n;
    while (state_ != kDone) {
      if (p == end) return false;
      switch (state_) {
        case kLength: {
          size_t take = std::min(left_, static_cast<size_t>(end - p));
          keep(p, take);
          p += take;
          left_ -= take;
          if (left_ == 0) state_ = kDone;
          break;
        }
        case kChunkSize:
          if (!take_line(p, end)) return false;
          left_ = std::strtoull(line_.c_str(), nullptr, 16);
          line_.clear();
          state_ = left_ == 0 ? kTrailer : kChunkData;
          break;
        case kChunkData: {
          size_t take = std::min(left_, static_cast<size_t>(end - p));
          keep(p, take);
          p += take;
          left_ -= take;
          if (left_ == 0) state_ = kChunkDataEnd;
          break;
        }
        case kChunkDataEnd:
          if (!take_line(p, end)) return false;
          line_.clear();
          state_ = kChunkSize;
          break;
        case kTrailer:
          if (!take_line(p, end)) return false;
          if (line_.empty()) state_ = kDone;
          line_.clear();
          break;
        default:
          break;
      }
    }
    return true;
  }

  State state_ = kHead;
  std::string head_;
  std::string line_;
  std::string body_start_;
  size_t left_ = 0;
  int status_ = 0;
  bool close_ = false;
  bool malformed_ = false;
};

// One tablet: its connection, what it is sending and what it reads back.
struct Tablet {
  int index = 0;
  std::string token;
  std::mt19937 rng;
  long n = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool wants_write = false;  // its socket is watched for room to write as well as for bytes
  std::string out;           // the request, as far as it is not yet written
  size_t out_at = 0;
  ResponseReader in;
  Kind kind = kLight;
  std::string method, target, mark;
  Clock::time_point started;
};

class Driver {
 public:
  Driver(const Config& cfg, std::vector<Tablet*> tablets, Tally& tally)
      : cfg_(cfg), tablets_(std::move(tablets)), tally_(tally) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    ep_ = epoll_create1(EPOLL_CLOEXEC);
  }
  ~Driver() {
    for (Tablet* t : tablets_) disconnect(*t);
    if (ep_ >= 0) ::close(ep_);
    SSL_CTX_free(ctx_);
  }

  void run(Clock::time_point until) {
    for (Tablet* t : tablets_) next_request(*t);
    std::vector<epoll_event> events(64);
    while (Clock::now() < until) {
      int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 50);
      for (int i = 0; i < n; ++i) step(*static_cast<Tablet*>(events[static_cast<size_t>(i)].data.ptr));
      // Tablets whose connection failed: connect again and send their next request.
      for (Tablet* t : tablets_)
        if (t->fd < 0 && Clock::now() < until) next_request(*t);
    }
  }

 private:
  bool connect(Tablet& t) {
    t.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (t.fd < 0) return false;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, ("127.0.0." + std::to_string(2 + t.index)).c_str(), &src.sin_addr);
    (void)::bind(t.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    int one = 1;
    ::setsockopt(t.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(cfg_.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(t.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(t.fd);
      t.fd = -1;
      return false;
    }
    t.ssl = SSL_new(ctx_);
    SSL_set_fd(t.ssl, t.fd);
    SSL_set_connect_state(t.ssl);
    t.handshaken = false;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = &t;
    epoll_ctl(ep_, EPOLL_CTL_ADD, t.fd, &ev);
    t.wants_write = true;
    return true;
  }

  void disconnect(Tablet& t) {
    if (t.ssl) SSL_free(t.ssl);
    t.ssl = nullptr;
    if (t.fd >= 0) ::close(t.fd);  // leaves the epoll set with it
    t.fd = -1;
  }

  void want(Tablet& t, bool write) {
    if (t.wants_write == write) return;
    t.wants_write = write;
    epoll_event ev{};
    ev.events = EPOLLIN | (write ? EPOLLOUT : 0u);
    ev.data.ptr = &t;
    epoll_ctl(ep_, EPOLL_CTL_MOD, t.fd, &ev);
  }

  // Picks the tablet's next request and sets it ready to be written.
  void prepare(Tablet& t) {
    const int roll = static_cast<int>(t.rng() % 100);
    t.kind = roll < 70 ? kLight : roll < 90 ? kWrite : kHeavy;
    t.method = "GET";
    t.mark.clear();
    std::string body;
    if (t.kind == kLight) {
      t.target = kLightTargets[t.rng() % kLightTargets.size()];
    } else if (t.kind == kWrite) {
      t.method = "POST";
      t.mark = "mix-" + std::to_string(t.index) + "-" + std::to_string(t.n++);
      if (t.rng() % 2 == 0) {
        t.target = "/api/temperatures";
        body = R"({"id": 0, "storage_unit_id": )" + std::to_string(1 + t.rng() % static_cast<unsigned>(cfg_.units)) +
               R"(, "recorded_by_user_id": )" + cfg_.user +
               R"(, "recorded_at": "2026-01-01T08:30", "temperature": 3, "notes": ")" + t.mark + R"("})";
        t.mark = "t " + t.mark;
      } else {
        t.target = "/api/sanitization-logs";
        body = R"({"id": 0, "area": ")" + t.mark + R"(", "sanitization_type": "daily", "performed_by": )" + cfg_.user +
               R"(, "performed_at": "2026-01-01", "issues": []})";
        t.mark = "s " + t.mark;
      }
    } else {
      switch (t.rng() % 3) {
        case 0:
          t.method = "POST";
          t.target = "/api/traceability/forward";
          body = R"({"lot_id": )" + std::to_string(1 + t.rng() % static_cast<unsigned>(cfg_.lots)) + "}";
          break;
        case 1:
          t.target = "/api/warehouse";
          break;
        default:
          t.target = "/api/lot-storage/by-storage/" + std::to_string(1 + t.rng() % static_cast<unsigned>(cfg_.units));
          break;
      }
    }
    t.out = t.method + " " + t.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + t.token + "\r\n";
    if (t.method == "POST")
      t.out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    t.out += "\r\n" + body;
    t.out_at = 0;
    t.in.reset();
    t.started = Clock::now();
  }

  void next_request(Tablet& t) {
    prepare(t);
    if (t.fd < 0 && !connect(t)) {
      ++tally_.failed[t.kind];
      return;
    }
    step(t);
  }

  // Moves one tablet on as far as its socket allows: its request written, its answer read, and
  // the next request after it, in a loop (an answer that is already there never makes the stack
  // grow).
  void step(Tablet& t) {
    if (t.fd < 0) return;
    if (!t.handshaken) {
      int r = SSL_do_handshake(t.ssl);
      if (r != 1) return wait_or_fail(t, r);
      t.handshaken = true;
    }
    for (;;) {
      while (t.out_at < t.out.size()) {
        int r = SSL_write(t.ssl, t.out.data() + t.out_at, static_cast<int>(t.out.size() - t.out_at));
        if (r <= 0) return wait_or_fail(t, r);
        t.out_at += static_cast<size_t>(r);
        if (t.out_at == t.out.size()) want(t, false);
      }
      bool answered = false;
      while (!answered) {
        int r = SSL_read(t.ssl, buf_.data(), static_cast<int>(buf_.size()));
        if (r <= 0) return wait_or_fail(t, r);
        answered = t.in.feed(buf_.data(), static_cast<size_t>(r));
      }
      if (!done(t)) return;
    }
  }

  // After a TLS call that returned `r` <= 0: waits for the socket when the session asks for it
  // (writable when it wants to write), else counts the request failed.
  void wait_or_fail(Tablet& t, int r) {
    const int e = SSL_get_error(t.ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return want(t, e == SSL_ERROR_WANT_WRITE);
    fail(t);
  }

  void fail(Tablet& t) {
    ++tally_.failed[t.kind];
    disconnect(t);  // the run loop connects it again for its next request
  }

  // Counts the answer; true when the tablet goes on with its next request on this connection.
  bool done(Tablet& t) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t.started).count();
    tally_.ms[t.kind].push_back(ms);
    if (t.in.malformed() || t.in.status() != 200) {
      ++tally_.bad_status[t.kind];
      if (tally_.bad_status[t.kind] <= 3)
        std::fprintf(stderr, "%s %s: %d %s\n", t.method.c_str(), t.target.c_str(), t.in.status(),
                     t.in.body_start().c_str());
    } else if (t.kind == kWrite) {
      tally_.acked.push_back(t.mark);
    }
    if (t.in.close_after()) {
      disconnect(t);  // the run loop connects it again for its next request
      return false;
    }
    if (Clock::now() >= until_guard_) return false;
    prepare(t);
    return true;
  }

 public:
  Clock::time_point until_guard_;

 private:
  const Config& cfg_;
  std::vector<Tablet*> tablets_;
  Tally& tally_;
  SSL_CTX* ctx_ = nullptr;
  int ep_ = -1;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s PORT TABLETS SECONDS UNITS LOTS USER ACKED_FILE [--any-token TOKEN] [--threads N]\n",
                 argv[0]);
    return 2;
  }
  Config cfg;
  cfg.port = static_cast<uint16_t>(std::atoi(argv[1]));
  const int tablets = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  cfg.units = std::max(1, std::atoi(argv[4]));
  cfg.lots = std::max(1, std::atoi(argv[5]));
  cfg.user = argv[6];
  const std::string acked_file = argv[7];
  int threads = 4;
  for (int i = 8; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--any-token") cfg.any_token = argv[i + 1];
    if (std::string(argv[i]) == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
  }
  threads = std::min(threads, tablets);

  std::vector<Tablet> all(static_cast<size_t>(tablets));
  for (int t = 0; t < tablets; ++t) {
    Tablet& tb = all[static_cast<size_t>(t)];
    tb.index = t;
    tb.token = cfg.any_token.empty() ? "mix-tablet-" + std::to_string(t) + "-0123456789abcdef" : cfg.any_token;
    tb.rng.seed(static_cast<unsigned>(1000 + t));
  }
  std::vector<Tally> tallies(static_cast<size_t>(threads));
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w) {
    std::vector<Tablet*> mine;
    for (int t = w; t < tablets; t += threads) mine.push_back(&all[static_cast<size_t>(t)]);
    workers.emplace_back([&, w, mine] {
      Driver d(cfg, mine, tallies[static_cast<size_t>(w)]);
      d.until_guard_ = until;
      d.run(until);
    });
  }
  for (auto& th : workers) th.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::ofstream acked(acked_file);
  Tally sum;
  for (auto& tl : tallies) {
    for (int k = 0; k < kKinds; ++k) {
      sum.ms[k].insert(sum.ms[k].end(), tl.ms[k].begin(), tl.ms[k].end());
      sum.failed[k] += tl.failed[k];
      sum.bad_status[k] += tl.bad_status[k];
    }
    for (const auto& a : tl.acked) acked << a << "\n";
  }
  size_t total = 0;
  for (int k = 0; k < kKinds; ++k) {
    auto& v = sum.ms[k];
    total += v.size();
    double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    std::printf("%-6s %8zu req  %9.1f req/s  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  non-200 %ld  failed %ld\n",
                kKindName[k], v.size(), static_cast<double>(v.size()) / elapsed, pct(v, 0.5), pct(v, 0.99), mx,
                sum.bad_status[k], sum.failed[k]);
  }
  std::printf("total  %8zu req  %9.1f req/s over %.1f s, %d tablets, %d client threads\n", total,
              static_cast<double>(total) / elapsed, elapsed, tablets, threads);
  return 0;
}
