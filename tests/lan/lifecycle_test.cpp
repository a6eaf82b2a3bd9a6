// Start, stop and status of the LAN server, the "lan:status-changed" event, the page commands
// through the dispatcher, and the autostart at start-up.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/database_init.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "repositories/configuration_repository.h"
#include "services/configuration_service.h"
#include "support/lan_fixture.h"
#include "test_routes.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using web::lan_server::LanServerStatus;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> log_messages() {
  std::vector<std::string> out;
  for (auto& l : test::log_lines()) out.push_back(test::log_message(l));
  return out;
}

bool logged(const std::string& m) {
  auto all = log_messages();
  return std::find(all.begin(), all.end(), m) != all.end();
}

// Tests that need the fixed port 8787 take this lock, so parallel test processes do not meet
// on it.
struct Port8787Lock {
  int fd;
  Port8787Lock() {
    fd = ::open("/tmp/mirelva-test-port-8787.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~Port8787Lock() {
    if (fd >= 0) ::close(fd);
  }
};

bool port_free(uint16_t port) {
  auto fd = web::bind_listener(port);
  if (!fd) return false;
  ::close(*fd);
  return true;
}

nlohmann::json running(const std::string& url) { return {{"running", {{"url", url}}}}; }

// A socket holding the port, as another program would.
struct PortHog {
  int fd;
  explicit PortHog(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 1);
  }
  ~PortHog() { ::close(fd); }
};

// The listening socket of this process on `port` (to break it from outside).
int listening_fd(uint16_t port) {
  DIR* d = ::opendir("/proc/self/fd");
  int found = -1;
  while (auto* e = ::readdir(d)) {
    int fd = std::atoi(e->d_name);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int listening = 0;
    socklen_t ll = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &ll) == 0 && listening)
      found = fd;
  }
  ::closedir(d);
  return found;
}

}  // namespace

TEST(LanLifecycle, StartStatusStopAndEvents) {
  LanEnv env;
  const size_t sockets_before = open_socket_count();
  EXPECT_EQ(env.status(), LanServerStatus::off());
  auto r = env.start();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, env.url());
  EXPECT_EQ(env.status(), LanServerStatus::running(env.url()));
  ASSERT_EQ(env.status_events().size(), 1u);
  EXPECT_EQ(env.status_events()[0], running(env.url()));
  EXPECT_TRUE(logged(fmt::format("Accesso LAN: server avviato su {}, in ascolto su 0.0.0.0:{}", env.url(), env.port)));
  EXPECT_TRUE(std::filesystem::exists(env.db.dir.path() / "data" / "lan_server" / "cert.pem"));

  // A second start, on another port, answers the running address and changes nothing.
  auto again = web::lan_server::start_server(env.app, free_port());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, env.url());
  EXPECT_EQ(env.status_events().size(), 1u);

  env.stop();
  EXPECT_EQ(env.status(), LanServerStatus::off());
  ASSERT_EQ(env.status_events().size(), 2u);
  EXPECT_EQ(env.status_events()[1], "off");
  EXPECT_TRUE(logged("Accesso LAN: server fermato"));
  EXPECT_FALSE(port_open(env.port));

  // Stop and start on the same port at once.
  ASSERT_TRUE(env.start());
  EXPECT_TRUE(port_open(env.port));
  env.stop();
  env.stop();  // nothing runs: still Off, and one more event
  EXPECT_EQ(env.status_events().size(), 5u);
  EXPECT_EQ(env.status_events().back(), "off");
  EXPECT_EQ(open_socket_count(), sockets_before);  // listener, connections and stop notification closed
}

TEST(LanLifecycle, FailedStartsSetTheErrorStatus) {
  LanEnv env;
  {
    PortHog hog(env.port);
    auto r = env.start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Porta {} non disponibile: Address already in use", env.port));
    EXPECT_EQ(env.status(), LanServerStatus::error(r.error()));
    ASSERT_EQ(env.status_events().size(), 1u);
    EXPECT_EQ(env.status_events()[0], nlohmann::json({{"error", {{"message", r.error()}}}}));
  }
  // A stop clears the error; a start then succeeds.
  env.stop();
  EXPECT_EQ(env.status(), LanServerStatus::off());
  ASSERT_TRUE(env.start());

  // No IPv4 address on the network: the start fails, the certificate was made for 127.0.0.1.
  LanEnv noip(false);
  web::lan_server::set_local_ip_source([]() -> Result<std::string> {
    return std::unexpected(AppError::io("The Local IP Address wasn't available in the network interfaces list/table"));
  });
  auto r = noip.start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Rilevamento IP: The Local IP Address wasn't available in the network interfaces list/table");
  EXPECT_EQ(noip.status(), LanServerStatus::error(r.error()));
  EXPECT_TRUE(std::filesystem::exists(noip.db.dir.path() / "data" / "lan_server" / "key.pem"));
  EXPECT_FALSE(port_open(noip.port));

  // A key file that holds no key.
  LanEnv badkey;
  auto dir = badkey.db.dir.path() / "data" / "lan_server";
  ASSERT_TRUE(badkey.start());
  badkey.stop();
  std::filesystem::copy_file(dir / "cert.pem", dir / "key.pem", std::filesystem::copy_options::overwrite_existing);
  r = badkey.start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Chiave privata mancante");
}

TEST(LanLifecycle, PageCommandsThroughTheDispatcher) {
  LanEnv env;
  commands::Dispatcher d(env.app);
  EXPECT_EQ(d.call("lan_server_info"), commands::Value(commands::Json::parse(R"({"status":"off"})")));
  EXPECT_EQ(d.call("lan_server_status"), commands::Value(commands::Json("off")));

  // The port refused by the command layer before anything starts.
  for (const char* bad : {R"({"port":-1})", R"({"port":70000})", R"({"port":1.5})", R"({"port":"8787"})"}) {
    auto r = d.call("lan_server_start", commands::Arguments::from_text(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().get<std::string>().find("invalid args `port` for command `lan_server_start`"),
              std::string::npos)
        << r.error().dump();
  }
  EXPECT_TRUE(env.status_events().empty());

  auto r = d.call("lan_server_start", commands::Arguments::from_text(fmt::format(R"({{"port":{}}})", env.port)));
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, commands::Json(env.url()));
  EXPECT_EQ(d.call("lan_server_status"), commands::Value(commands::Json(running(env.url()))));
  auto info = d.call("lan_server_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->dump(), nlohmann::json({{"status", running(env.url())}}).dump());
  // Another port while running: the running address, no event.
  r = d.call("lan_server_start", commands::Arguments::from_text(R"({"port":9443})"));
  EXPECT_EQ(*r, commands::Json(env.url()));
  EXPECT_EQ(env.status_events().size(), 1u);

  EXPECT_EQ(d.call("lan_server_stop"), commands::Value(commands::Json("Server Accesso LAN fermato")));
  EXPECT_EQ(d.call("lan_server_status"), commands::Value(commands::Json("off")));
}

TEST(LanLifecycle, DefaultPortWithoutArguments) {
  Port8787Lock lock;
  // Only when 8787 is free on this machine.
  if (!port_free(8787)) GTEST_SKIP() << "port 8787 is taken on this machine";
  LanEnv env;
  commands::Dispatcher d(env.app);
  for (const char* args : {"{}", R"({"port":null})"}) {
    auto r = d.call("lan_server_start", commands::Arguments::from_text(args));
    ASSERT_TRUE(r) << r.error().dump();
    EXPECT_EQ(*r, commands::Json("https://127.0.0.1:8787"));
    ASSERT_TRUE(d.call("lan_server_stop"));
  }
}

TEST(LanLifecycle, StopWaitsForTheRequestInHand) {
  LanEnv env;
  ASSERT_TRUE(env.start());
  HttpsClient busy(env.port), idle(env.port);
  ASSERT_TRUE(busy.connected() && idle.connected());
  ASSERT_TRUE(idle.request("GET", "/api/test/slow?ms=1"));
  int before = g_slow_started.load();
  ASSERT_TRUE(busy.send("GET /api/test/slow?ms=800 HTTP/1.1\r\nHost: x\r\n\r\n"));
  while (g_slow_started.load() == before) std::this_thread::sleep_for(5ms);

  auto t0 = std::chrono::steady_clock::now();
  env.stop();
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 500ms);  // the stop returned only after the answer
  auto r = busy.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "done");
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(busy.closed_by_peer(1s));
  EXPECT_TRUE(idle.closed_by_peer(1s));  // idle keep-alive connections are closed at once
  EXPECT_FALSE(port_open(env.port));
}

TEST(LanLifecycle, SlowPeersHoldUpNobody) {
  web::ServerLimits lim;
  lim.handshake_timeout = 1500ms;
  lim.request_timeout = 1500ms;
  lim.drain_timeout = 700ms;
  web::lan_server::set_limits(lim);
  LanEnv env;
  ASSERT_TRUE(env.start());
  auto uid = env.add_user("u");
  env.add_token(uid, "tok");

  // A peer that connects and never starts its handshake, and one that stops in the middle of a
  // request: others are served at once.
  int silent = tcp_connect(env.port);
  ASSERT_GE(silent, 0);
  HttpsClient half(env.port);
  ASSERT_TRUE(half.send("GET /api/users HTTP/1.1\r\nHost: x\r\nAuthorization: Bear"));
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(https(env.port, "GET", "/api/users", bearer("tok")).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  }
  // The stalled handshake is dropped after its time limit.
  char b;
  timeval tv{5, 0};
  setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(::read(silent, &b, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  ::close(silent);

  // A stop with a peer stalled in the middle of a request ends within the drain limit.
  HttpsClient stalled(env.port);
  ASSERT_TRUE(stalled.send("POST /api/auth HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"to"));
  std::this_thread::sleep_for(100ms);
  t0 = std::chrono::steady_clock::now();
  env.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_TRUE(stalled.closed_by_peer(2s));
}

TEST(LanLifecycle, StopDuringAHandshakeAndBeforeServing) {
  LanEnv env;
  ASSERT_TRUE(env.start());
  int silent = tcp_connect(env.port);  // its handshake never starts
  ASSERT_GE(silent, 0);
  std::this_thread::sleep_for(50ms);
  auto t0 = std::chrono::steady_clock::now();
  env.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ::close(silent);
  // A stop that comes right after the start is not lost.
  ASSERT_TRUE(env.start());
  env.stop();
  EXPECT_FALSE(port_open(env.port));
}

TEST(LanLifecycle, StartDuringAStopLeavesTheTruth) {
  LanEnv env;
  ASSERT_TRUE(env.start());
  HttpsClient busy(env.port);
  int before = g_slow_started.load();
  ASSERT_TRUE(busy.send("GET /api/test/slow?ms=2000 HTTP/1.1\r\nHost: x\r\n\r\n"));
  while (g_slow_started.load() == before) std::this_thread::sleep_for(5ms);
  auto stopping = std::async(std::launch::async, [&] { env.stop(); });
  // The stop closes the listener at once, then waits for the request in hand. On a busy
  // machine "at once" can take a while: wait for the port rather than for a fixed time.
  bool closed = false;
  for (int i = 0; i < 150 && !(closed = port_free(env.port)); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(closed);
  ASSERT_EQ(stopping.wait_for(0s), std::future_status::timeout);  // still draining
  auto r = env.start();                                           // the listener is already closed: this start succeeds
  ASSERT_TRUE(r) << r.error();
  stopping.get();
  EXPECT_EQ(env.status(), LanServerStatus::running(env.url()));
  EXPECT_EQ(env.status_events().back(), running(env.url()));
  EXPECT_TRUE(port_open(env.port));
  EXPECT_EQ(https(env.port, "GET", "/api/test/slow?ms=1").status, 200);
  // The start after it answers the address of the server that really runs.
  EXPECT_EQ(*env.start(), env.url());
}

TEST(LanLifecycle, ServingThatEndsByItselfIsReported) {
  LanEnv env;
  ASSERT_TRUE(env.start());
  int fd = listening_fd(env.port);
  ASSERT_GE(fd, 0);
  ::shutdown(fd, SHUT_RDWR);  // the listening socket breaks under the server
  for (int i = 0; i < 200 && env.status().kind == LanServerStatus::Kind::Running; ++i)
    std::this_thread::sleep_for(10ms);
  auto st = env.status();
  EXPECT_EQ(st.kind, LanServerStatus::Kind::Error);
  EXPECT_EQ(st.text.rfind("Server terminato con errore: ", 0), 0u) << st.text;
  EXPECT_EQ(env.status_events().back()["error"]["message"], st.text);
  bool logged_error = false;
  for (auto& m : log_messages()) logged_error |= m.rfind("Accesso LAN: server terminato con errore: ", 0) == 0;
  EXPECT_TRUE(logged_error);
  // Nothing stale is left: a start launches a new server.
  auto r = env.start();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(https(env.port, "GET", "/api/test/slow?ms=1").status, 200);
}

TEST(LanAutostart, StartsOnOneAndWritesZeroWhenItFails) {
  Port8787Lock lock;
  for (bool port_taken : {false, true}) {
    LanEnv env;
    ASSERT_TRUE(
        services::configuration_service::set_configuration_value(*env.db.state->pool, "lan_server_autostart", "1"));
    std::optional<PortHog> hog;
    if (port_taken) hog.emplace(app::kAutostartPort);
    // The autostart task as the start-up runs it, through the application's LAN server.
    if (!port_taken && !port_free(app::kAutostartPort)) GTEST_SKIP() << "port 8787 is taken on this machine";
    app::lan_autostart_task(env.app);
    auto stored = services::configuration_service::get_configuration_value(*env.db.state->pool, "lan_server_autostart");
    ASSERT_TRUE(stored);
    if (!port_taken) {
      EXPECT_EQ(env.status(), LanServerStatus::running("https://127.0.0.1:8787"));
      EXPECT_EQ(*stored, std::optional<std::string>("1"));
    } else {
      std::string msg = "Porta 8787 non disponibile: Address already in use";
      EXPECT_EQ(env.status(), LanServerStatus::error(msg));
      EXPECT_EQ(*stored, std::optional<std::string>("0"));
      EXPECT_TRUE(logged("Autostart Accesso LAN negato: " + msg));
    }
  }
}

TEST(LanAutostart, SetupStartsTheServerOnlyOnOne) {
  Port8787Lock lock;
  for (std::string value : {"1", "true"}) {
    test::TempDir dir;
    test::TestPlatform platform(dir.path(), test::resource_dir());
    commands::RecordingEventSink events;
    app::App a;
    a.platform = &platform;
    a.events = &events;
    a.runtime = std::make_unique<commands::Runtime>(2);
    log::open(dir.path() / "log");
    web::lan_server::set_local_ip_source([]() -> Result<std::string> { return "127.0.0.1"; });
    {
      auto s = app::init_database(platform);
      ASSERT_TRUE(s);
      ASSERT_TRUE(services::configuration_service::set_configuration_value(*(*s)->pool, "lan_server_autostart", value));
      (*s)->pool->close();
    }
    if (value == "1" && port_open(app::kAutostartPort)) GTEST_SKIP() << "port 8787 is taken on this machine";
    ASSERT_TRUE(app::setup_app(a, nullptr));
    a.runtime->shutdown();  // runs the queued autostart task
    auto st = web::lan_server::current_status(*a.state);
    if (value == "1")
      EXPECT_EQ(st, LanServerStatus::running("https://127.0.0.1:8787"));
    else
      EXPECT_EQ(st, LanServerStatus::off());
    web::lan_server::stop_server(a);
    web::lan_server::set_local_ip_source({});
    a.state->pool->close();
    log::close();
  }
}
