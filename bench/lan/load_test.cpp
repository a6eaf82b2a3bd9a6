// Bounded load test of the LAN server on loopback: 200 client connections for 30 seconds with
// valid and invalid tokens, peers that close early or stall, a stop in the middle and a new
// start; then checks that every stop ended in bounded time, that the process holds no more
// descriptors than before, and that the answers were the expected ones. Exit code 0 on success.
//
// Usage: mirelva_lan_load [seconds=30] [connections=200]
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/log.h"
#include "app/platform.h"
#include "support/temp_env.h"
#include "app/startup.h"
#include "app/database_init.h"
#include "https_client.h"
#include "services/access_token_service.h"
#include "web/certificate.h"
#include "web/lan_server.h"

using namespace mirelva;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {


std::atomic<long> ok200{0}, ok401{0}, unexpected{0}, conn_fail{0}, requests{0};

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
    auto u = (*c)->execute("INSERT INTO users (nick_name, password_hash, first_name, last_name) VALUES ('u', 'x', 'A', 'B')");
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
  web::lan_server::set_local_ip_source([]() -> std::expected<std::string, std::string> { return "127.0.0.1"; });
  web::ServerLimits lim;
  lim.handshake_timeout = 2s;
  lim.request_timeout = 2s;
  lim.drain_timeout = 2s;
  web::lan_server::set_limits(lim);

  app::RecordingEventSink events;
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
  auto worker = [&](int id) {
    std::mt19937 rng(static_cast<unsigned>(id) * 7919u + 1);
    while (!done.load()) {
      int kind = static_cast<int>(rng() % 100);
      if (kind < 3) {  // a peer that connects and closes at once, or stalls its handshake a while
        int fd = test::lan::tcp_connect(port);
        if (fd >= 0) {
          if (kind == 0) std::this_thread::sleep_for(300ms);
          ::close(fd);
        }
        continue;
      }
      test::lan::ClientOptions o;
      o.timeout = 5s;
      test::lan::HttpsClient c(port, o);
      if (!c.connected()) {
        ++conn_fail;
        std::this_thread::sleep_for(20ms);
        continue;
      }
      int n = 1 + static_cast<int>(rng() % 20);
      for (int i = 0; i < n && !done.load(); ++i) {
        bool valid = rng() % 2 == 0;
        auto r = c.request("GET", "/api/users", {{"Authorization", "Bearer " + (valid ? token : std::string("nope"))}});
        ++requests;
        if (!r) break;  // the server closed (a stop): reconnect
        if (valid && r->status == 200) ++ok200;
        else if (!valid && r->status == 401 && r->body == "Token non valido o scaduto") ++ok401;
        else ++unexpected;
      }
      if (kind < 6) {  // leave in the middle of a request
        c.send("GET /api/users HTTP/1.1\r\nAuthorization: Bea");
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < conns; ++i) threads.emplace_back(worker, i);

  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds / 2));
  auto s0 = Clock::now();
  web::lan_server::stop_server(a);
  auto stop1 = Clock::now() - s0;
  std::this_thread::sleep_for(500ms);
  if (auto r = web::lan_server::start_server(a, port); !r) {
    std::fprintf(stderr, "restart: %s\n", r.error().c_str());
    return 1;
  }
  std::this_thread::sleep_until(t0 + std::chrono::seconds(seconds));
  s0 = Clock::now();
  web::lan_server::stop_server(a);
  auto stop2 = Clock::now() - s0;
  done = true;
  for (auto& t : threads) t.join();
  std::this_thread::sleep_for(200ms);
  const size_t fds_after = test::lan::open_socket_count();

  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf("requests %ld: 200 %ld, 401 %ld, unexpected %ld; failed connections %ld\n", requests.load(), ok200.load(),
              ok401.load(), unexpected.load(), conn_fail.load());
  std::printf("stop in the middle: %lld ms; final stop: %lld ms; sockets and event descriptors before %zu, after %zu\n",
              static_cast<long long>(ms(stop1)), static_cast<long long>(ms(stop2)), fds_before, fds_after);
  int failed = 0, passed = 0;
  auto check = [&](bool ok, const char* what) {
    (ok ? passed : failed)++;
    if (!ok) std::printf("FAIL: %s\n", what);
  };
  check(unexpected.load() == 0, "every answer is 200 for the valid token and 401 for the invalid one");
  check(ok200.load() > 0 && ok401.load() > 0, "both kinds of answer were seen");
  check(stop1 < lim.drain_timeout + 3s && stop2 < lim.drain_timeout + 3s, "each stop ends within the drain limit");
  check(fds_after <= fds_before, "no descriptor is left open");
  std::printf("%d passed, %d failed\n", passed, failed);
  (*state)->pool->close();
  log::close();
  std::filesystem::remove_all(root, ec);
  return failed ? 1 : 0;
}
