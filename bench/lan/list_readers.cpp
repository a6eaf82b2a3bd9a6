// Readers of long lists against a running LAN server, and the server process's memory meanwhile
// (bench/lan/list_readers.sh starts the server on a kitchen and runs this):
//
//   mirelva_lan_list_readers PORT TOKEN SERVER_PID [ROUTE ...]   (default: /api/sales /api/lot-storage)
//
// For each route, for 8 and then 16 readers, two kinds of round:
//   read   every reader asks for the list twice, each time on a connection of its own, and reads
//          the answer to its end as fast as it comes, dropping it;
//   stall  every reader asks for the list once and reads nothing for 10 s (the server has to stop
//          producing once the socket is full), then reads it to its end.
// Each reader connects from a loopback address of its own (127.0.50.<2 + i>). Every answer must
// be a 200 read whole. For each round it prints the server's resident memory (VmRSS of
// /proc/SERVER_PID/status) before the round, its peak while the readers were there (the highest
// of VmHWM, reset before the round through clear_refs, and of VmRSS read every 5 ms), 1 s after
// the readers left and once settled (within 50 MB of the round's start, or the last reading of
// 10 s), with the round's time, the failures and the load average. Exits 1 when a round failed a
// reader, peaked at 300 MB or more, or did not come back within 50 MB of its start.
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "https_client.h"

using namespace mirelva::test::lan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kPeakBudgetMb = 300;
constexpr long kBackWithinMb = 50;

std::string g_status;  // /proc/<server>/status

// A field of the server's status in MB (VmRSS, VmHWM); -1 when the process is gone.
long server_mb(const char* field) {
  std::ifstream f(g_status);
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size()) / 1024;
  return -1;
}

// The peak resident memory starts again from the current one.
void reset_peak(int pid) {
  std::ofstream f("/proc/" + std::to_string(pid) + "/clear_refs");
  f << "5";
}

// The highest VmRSS seen while it runs.
class Watch {
 public:
  Watch()
      : t_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), server_mb("VmRSS"));
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~Watch() { finish(); }
  long finish() {
    stop_ = true;
    if (t_.joinable()) t_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread t_;
};

struct Reading {
  long long bytes = 0;  // what came, head included
  bool whole = false;   // a 200 read to its end (not cut before the end of its chunked or sized body)
};

// One request on a connection of its own; `stall` first waits that long before reading. The answer
// is read to its end and dropped.
Reading read_and_drop(SSL_CTX* ctx, uint16_t port, const std::string& source, const std::string& request,
                      std::chrono::seconds stall) {
  Reading out;
  int fd = tcp_connect(port, source);
  if (fd < 0) return out;
  timeval tv{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  size_t n = 0;
  if (SSL_connect(ssl) == 1 && SSL_write_ex(ssl, request.data(), request.size(), &n) == 1) {
    if (stall.count() > 0) std::this_thread::sleep_for(stall);
    std::string head;  // up to the blank line
    bool head_done = false;
    std::string tail;    // the last five bytes, for the end of a chunked body
    long long body = 0;  // bytes after the head
    bool clean_end = false;
    static thread_local char buf[65536];
    for (;;) {
      size_t r = 0;
      const int rc = SSL_read_ex(ssl, buf, sizeof buf, &r);
      if (rc != 1) {
        clean_end = SSL_get_error(ssl, rc) == SSL_ERROR_ZERO_RETURN;
        break;
      }
      std::string_view chunk(buf, r);
      if (!head_done) {
        const size_t before = head.size();
        head.append(chunk);
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (head.size() > 65536) break;
          continue;
        }
        head_done = true;
        head.resize(end + 4);
        chunk.remove_prefix(end + 4 - before);
      }
      body += static_cast<long long>(chunk.size());
      if (chunk.size() >= 5)
        tail.assign(chunk.substr(chunk.size() - 5));
      else
        tail = (tail + std::string(chunk)).substr(tail.size() + chunk.size() > 5 ? tail.size() + chunk.size() - 5 : 0);
    }
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool ok = lower.rfind("http/1.1 200", 0) == 0;
    const auto cl = lower.find("\r\ncontent-length:");
    bool whole = false;
    if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos)
      whole = tail == "0\r\n\r\n";
    else if (cl != std::string::npos)
      whole = body == std::atoll(lower.c_str() + cl + 17);
    else
      whole = clean_end;  // close-delimited
    out.bytes = static_cast<long long>(head.size()) + body;
    out.whole = ok && whole;
  }
  SSL_free(ssl);
  ::close(fd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: mirelva_lan_list_readers PORT TOKEN SERVER_PID [ROUTE ...]\n";
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string token = argv[2];
  const int pid = std::atoi(argv[3]);
  g_status = "/proc/" + std::to_string(pid) + "/status";
  std::vector<std::string> routes;
  for (int i = 4; i < argc; ++i) routes.emplace_back(argv[i]);
  if (routes.empty()) routes = {"/api/sales", "/api/lot-storage"};

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  std::printf("server at the start: %ld MB\n", server_mb("VmRSS"));

  bool all_within = true;
  double load[3] = {0, 0, 0};
  for (const auto& route : routes) {
    const std::string request =
        "GET " + route + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n";
    const auto t_first = Clock::now();
    const Reading first = read_and_drop(ctx, port, "127.0.50.1", request, 0s);
    std::printf("%s alone: %.1f MiB in %.1f s%s\n", route.c_str(), static_cast<double>(first.bytes) / (1 << 20),
                std::chrono::duration<double>(Clock::now() - t_first).count(),
                first.whole ? "" : ", not whole (cut by the server or failed)");
    std::fflush(stdout);
    for (const char* kind : {"read", "stall"}) {
      const bool stall = kind[0] == 's';
      for (int readers : {8, 16}) {
        std::this_thread::sleep_for(2s);  // what the last round gave back, given back
        const long start = server_mb("VmRSS");
        reset_peak(pid);
        std::atomic<int> failed{0};
        const auto t0 = Clock::now();
        long peak = 0;
        {
          Watch watch;
          std::vector<std::thread> threads;
          for (int r = 0; r < readers; ++r)
            threads.emplace_back([&, r] {
              for (int k = 0; k < (stall ? 1 : 2); ++k)
                if (!read_and_drop(ctx, port, "127.0.50." + std::to_string(2 + r), request, stall ? 10s : 0s).whole)
                  ++failed;
            });
          for (auto& t : threads) t.join();
          peak = std::max(watch.finish(), server_mb("VmHWM"));
        }
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(1s);
        const long after_1s = server_mb("VmRSS");
        long settled = after_1s;
        for (auto end = Clock::now() + 9s; settled > start + kBackWithinMb && Clock::now() < end;) {
          std::this_thread::sleep_for(100ms);
          settled = server_mb("VmRSS");
        }
        getloadavg(load, 3);
        const bool within = failed == 0 && peak < kPeakBudgetMb && settled <= start + kBackWithinMb;
        all_within = all_within && within;
        std::printf(
            "%-16s %-5s %2d readers  start %4ld MB  peak %4ld MB  after 1 s %4ld MB  "
            "settled %4ld MB  %5.1f s  failed %d  load %.1f%s\n",
            route.c_str(), kind, readers, start, peak, after_1s, settled, secs, failed.load(), load[0],
            within ? "" : "  OVER");
        std::fflush(stdout);
      }
    }
  }
  SSL_CTX_free(ctx);
  return all_within ? 0 : 1;
}
