// Bounded load test of the LAN server on loopback: 200 client connections for 30 seconds with
// valid and invalid tokens, peers that close early or stall, a stop in the middle and a new
// start; beside them two attackers: a slow peer that keeps its whole share of connections open
// (idle TLS connections, half handshakes, headers sent a byte at a time) and a peer that sends
// endless chunked trailers. Then checks that every stop ended in bounded time, that the process
// holds no more descriptors than before, that the normal clients got the expected answers,
// and prints their latency and the process's resident memory. Exit code 0 on success.
//
// Usage: mirelva_lan_load [seconds=30] [connections=200]
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/database_init.h"
#include "app/platform.h"
#include "app/startup.h"
#include "core/log.h"
#include "https_client.h"
#include "services/access_token_service.h"
#include "support/temp_env.h"
#include "web/certificate.h"
#include "web/lan_server.h"

using namespace mirelva;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<long> ok200{0}, ok401{0}, unexpected{0}, conn_fail{0}, requests{0}, cut_by_stop{0};
std::atomic<long> attack_conns{0}, trailer_refusals{0};
// Bumped around every stop and start: a failure seen while it moved is the stop's, not an error.
std::atomic<long> epoch{0};
std::atomic<bool> serving{true};

long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int conns = argc > 2 ? std::atoi(argv[2]) : 200;
  // A hang ends the test as a failure.
  signal(SIGALRM, [](int) {
    const char m[] = "FAIL: the load test did not finish in time (hang)\n";
    ssize_t n = ::write(2, m, sizeof m - 1);
    (void)n;
    _exit(2);
  });
  alarm(static_cast<unsigned>(seconds + 60));

  std::string tmpl = (std::filesystem::temp_directory_path() / "mirelva-lan-load-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  std::filesystem::path root = tmpl;
  std::error_code ec;
  const char* res = std::getenv("MIRELVA_RESOURCE_DIR");
  test::TestPlatform platform(root, res && *res ? std::filesystem::path(res)
                                                : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
  log::open(root / "log");
  auto state = app::init_database(platform);
  if (!state) {
    std::fprintf(stderr, "database: %s\n", state.error().c_str());
    return 1;
  }
  const std::string token = "load-token-valid";
  {
    auto c = (*state)->pool->acquire();
    if (!c) {
      std::fprintf(stderr, "database: %s\n", c.error().text().c_str());
      return 1;
    }
    auto u = (*c)->execute(
        "INSERT INTO users (nick_name, password_hash, first_name, last_name) VALUES ('u', 'x', 'A', 'B')");
    if (!u) {
      std::fprintf(stderr, "seeding the user: %s\n", u.error().text().c_str());
      return 1;
    }
    auto t = (*c)->execute("INSERT INTO access_tokens (user_id, token_hash, name) VALUES (1, ?, 'load')",
                           services::access_token_service::hash_token(token));
    if (!t) {
      std::fprintf(stderr, "seeding the token: %s\n", t.error().text().c_str());
      return 1;
    }
  }
  web::lan_server::set_local_ip_source([]() -> mirelva::Result<std::string> { return "127.0.0.1"; });
  web::ServerLimits lim;
  lim.handshake_timeout = 2s;
  lim.request_timeout = 2s;
  lim.drain_timeout = 2s;
  web::lan_server::set_limits(lim);

  commands::RecordingEventSink events;
  app::App a;
  a.platform = &platform;
  a.events = &events;
  a.state = *state;
  const uint16_t port = test::lan::free_port();

  const size_t fds_before = test::lan::open_socket_count();
  if (auto r = web::lan_server::start_server(a, port); !r) {
    std::fprintf(stderr, "start: %s\n", r.error().c_str());
    return 1;
  }

  std::atomic<bool> done{false};
  std::mutex lat_mu;
  std::vector<double> latencies_ms;
  // Normal clients come from several loopback addresses, 25 from each (well under the per-peer
  // limit, which also counts connections a client has just closed and the server has not yet
  // seen closing), as the devices of a shop would.
  auto worker = [&](int id) {
    std::mt19937 rng(static_cast<unsigned>(id) * 7919u + 1);
    const std::string source = "127.0.1." + std::to_string(1 + id / 25);
    std::vector<double> lat;
    // A failure counts as an error only when no stop or start happened around it.
    auto failed = [&](long e0) {
      if (serving.load() && epoch.load() == e0)
        ++conn_fail;
      else
        ++cut_by_stop;
    };
    while (!done.load()) {
      int kind = static_cast<int>(rng() % 100);
      if (kind < 3) {  // a peer that connects and closes at once, or stalls its handshake a while
        int fd = test::lan::tcp_connect(port, source);
        if (fd >= 0) {
          if (kind == 0) std::this_thread::sleep_for(300ms);
          ::close(fd);
        }
        continue;
      }
      test::lan::ClientOptions o;
      o.timeout = 5s;
      o.source = source;
      long e0 = epoch.load();
      test::lan::HttpsClient c(port, o);
      if (!c.connected()) {
        failed(e0);
        std::this_thread::sleep_for(20ms);
        continue;
      }
      int n = 1 + static_cast<int>(rng() % 20);
      for (int i = 0; i < n && !done.load(); ++i) {
        bool valid = rng() % 2 == 0;
        e0 = epoch.load();
        auto t0 = Clock::now();
        auto r = c.request("GET", "/api/users", {{"Authorization", "Bearer " + (valid ? token : std::string("nope"))}});
        ++requests;
        if (!r) {  // the server closed (a stop): reconnect
          failed(e0);
          break;
        }
        lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (valid && r->status == 200)
          ++ok200;
        else if (!valid && r->status == 401 && r->body == "Token non valido o scaduto")
          ++ok401;
        else
          ++unexpected;
      }
      if (kind < 6) {  // leave in the middle of a request
        c.send("GET /api/users HTTP/1.1\r\nAuthorization: Bea");
      }
    }
    std::lock_guard lock(lat_mu);
    latencies_ms.insert(latencies_ms.end(), lat.begin(), lat.end());
  };

  // The slow peer: from one address, as many connections as it may hold (and some more), each
  // an idle TLS connection, a handshake never finished, or a head sent a byte every 500 ms.
  auto slow_peer = [&](int id) {
    const std::string source = "127.0.0.66";
    while (!done.load()) {
      int kind = id % 3;
      if (kind == 1) {
        int fd = test::lan::tcp_connect(port, source);
        if (fd < 0) {
          std::this_thread::sleep_for(50ms);
          continue;
        }
        ++attack_conns;
        const char hello = 0x16;  // the first byte of a handshake, and nothing after it
        ssize_t w = ::write(fd, &hello, 1);
        (void)w;
        for (int i = 0; i < 100 && !done.load(); ++i) std::this_thread::sleep_for(50ms);
        ::close(fd);
        continue;
      }
      test::lan::ClientOptions o;
      o.timeout = 2s;
      o.source = source;
      test::lan::HttpsClient c(port, o);
      if (!c.connected()) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      ++attack_conns;
      const std::string head = "GET /api/users HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'a');
      for (size_t i = 0; !done.load(); ++i) {
        if (kind == 2 && !c.send(std::string(1, head[i % head.size()]))) break;
        std::this_thread::sleep_for(500ms);
        if (kind == 0 && c.closed_by_peer(1ms)) break;
      }
    }
  };

  // The trailer flood: chunked requests whose trailer never ends, 8 KB lines without pause.
  auto trailer_flood = [&](int) {
    test::lan::ClientOptions o;
    o.timeout = 2s;
    o.source = "127.0.0.77";
    const std::string line = "X-T: " + std::string(8 * 1024, 't') + "\r\n";
    while (!done.load()) {
      test::lan::HttpsClient c(port, o);
      if (!c.connected()) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      if (!c.send("POST /api/users HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n")) continue;
      while (!done.load() && c.send(line)) {
      }
      ++trailer_refusals;
    }
  };

  std::atomic<long> peak_kb{0};
  const long base_kb = rss_kb();
  std::thread sampler([&] {
    while (!done.load()) {
      peak_kb = std::max(peak_kb.load(), rss_kb());
      std::this_thread::sleep_for(100ms);
    }
  });

  std::vector<std::thread> threads;
  for (int i = 0; i < conns; ++i) threads.emplace_back(worker, i);
  for (int i = 0; i < 90; ++i) threads.emplace_back(slow_peer, i);
  for (int i = 0; i < 4; ++i) threads.emplace_back(trailer_flood, i);

  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds / 2));
  auto s0 = Clock::now();
  serving = false;
  ++epoch;
  web::lan_server::stop_server(a);
  auto stop1 = Clock::now() - s0;
  std::this_thread::sleep_for(500ms);
  if (auto r = web::lan_server::start_server(a, port); !r) {
    std::fprintf(stderr, "restart: %s\n", r.error().c_str());
    return 1;
  }
  ++epoch;
  serving = true;
  std::this_thread::sleep_until(t0 + std::chrono::seconds(seconds));
  s0 = Clock::now();
  serving = false;
  ++epoch;
  web::lan_server::stop_server(a);
  auto stop2 = Clock::now() - s0;
  done = true;
  for (auto& t : threads) t.join();
  sampler.join();
  std::this_thread::sleep_for(200ms);
  const size_t fds_after = test::lan::open_socket_count();
  std::this_thread::sleep_for(1500ms);  // the server's memory is given back a moment after the end
  const long with_clients_kb = rss_kb();
  // The clients ran as threads of this process; on a real network they are other machines. What
  // their threads freed goes back to the system before the server's memory is read.
  malloc_trim(0);
  const long final_kb = rss_kb();
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto pct = [&](double p) {
    return latencies_ms.empty() ? 0.0 : latencies_ms[static_cast<size_t>(p * (latencies_ms.size() - 1))];
  };

  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf(
      "requests %ld: 200 %ld, 401 %ld, unexpected %ld; failed connections or requests %ld (and %ld cut by the stops)\n",
      requests.load(), ok200.load(), ok401.load(), unexpected.load(), conn_fail.load(), cut_by_stop.load());
  std::printf("normal clients' latency: p50 %.2f ms, p99 %.2f ms, max %.1f ms\n", pct(0.5), pct(0.99),
              latencies_ms.empty() ? 0.0 : latencies_ms.back());
  std::printf("attackers: %ld slow-peer connections, %ld trailer floods cut\n", attack_conns.load(),
              trailer_refusals.load());
  std::printf(
      "resident memory: %ld MB at the start, %ld MB at the peak, %ld MB at the end (%ld MB before the clients' "
      "freed memory went back)\n",
      base_kb / 1024, peak_kb.load() / 1024, final_kb / 1024, with_clients_kb / 1024);
  std::printf("stop in the middle: %lld ms; final stop: %lld ms; sockets and event descriptors before %zu, after %zu\n",
              static_cast<long long>(ms(stop1)), static_cast<long long>(ms(stop2)), fds_before, fds_after);
  int failed = 0, passed = 0;
  auto check = [&](bool ok, const char* what) {
    (ok ? passed : failed)++;
    if (!ok) std::printf("FAIL: %s\n", what);
  };
  check(unexpected.load() == 0, "every answer is 200 for the valid token and 401 for the invalid one");
  check(conn_fail.load() == 0, "no normal client failed while the server ran, attackers beside them");
  check(final_kb < base_kb + 50 * 1024, "the process ends within 50 MB of its memory at the start");
  check(ok200.load() > 0 && ok401.load() > 0, "both kinds of answer were seen");
  check(stop1 < lim.drain_timeout + 3s && stop2 < lim.drain_timeout + 3s, "each stop ends within the drain limit");
  check(fds_after <= fds_before, "no descriptor is left open");
  std::printf("%d passed, %d failed\n", passed, failed);
  (*state)->pool->close();
  log::close();
  std::filesystem::remove_all(root, ec);
  return failed ? 1 : 0;
}
