// Many addresses at once against the LAN server, without a token: held bodies, half TLS
// handshakes, slow request heads and finished handshakes that never send a request, from 17
// addresses with 64 connections each. A normal client
// on another address is served throughout, and the server's memory stays bounded. Over real
// HTTPS on loopback; the attackers share one TLS context so that their own memory stays small.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "support/lan_fixture.h"
#include "support/rss.h"
#include "support/sanitized.h"

using namespace mirelva;
using namespace mirelva::test;
using namespace mirelva::test::lan;
using namespace std::chrono_literals;

namespace {

constexpr int kAddresses = 17;
constexpr int kPerAddress = 64;

// One attacking connection: a blocking socket from a given address, with TLS when asked.
struct Attacker {
  int fd = -1;
  SSL* ssl = nullptr;
  ~Attacker() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  bool connect(uint16_t port, const std::string& source, SSL_CTX* ctx) {
    fd = tcp_connect(port, source);
    if (fd < 0) return false;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (!ctx) return true;
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    return SSL_connect(ssl) == 1;
  }
  bool send(std::string_view bytes) {
    size_t written = 0;
    return SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) == 1;
  }
  // Whether the server has answered (or closed) already.
  bool answered() {
    char b;
    return ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
};

enum class Attack { HeldBodies, HalfHandshakes, SlowHeads, IdleSessions };

struct FloodTest : ::testing::Test {
  std::optional<LanEnv> env;
  std::string token = "flood-token";
  SSL_CTX* ctx = nullptr;
  void SetUp() override {
    env.emplace();
    env->add_token(env->add_user("mrossi"), token);
    auto r = env->start();
    ASSERT_TRUE(r) << r.error();
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  }
  void TearDown() override { SSL_CTX_free(ctx); }
  void restart(const web::ServerLimits& lim) {
    env.reset();
    SSL_CTX_free(ctx);
    web::lan_server::set_limits(lim);
    SetUp();
  }
  std::vector<std::pair<std::string, std::string>> json_headers() const {
    auto h = bearer(token);
    h.emplace_back("Content-Type", "application/json");
    return h;
  }

  // Opens the attacking connections of one address and leaves them where the attack holds them;
  // how many got there.
  int attack(Attack kind, const std::string& source, std::vector<std::unique_ptr<Attacker>>& held) {
    static const std::string body_piece(64 * 1024, 'b');
    constexpr size_t kBody = 2 * 1024 * 1024;
    int placed = 0;
    for (int i = 0; i < kPerAddress; ++i) {
      auto a = std::make_unique<Attacker>();
      if (!a->connect(env->port, source, kind == Attack::HalfHandshakes ? nullptr : ctx)) continue;
      bool ok = true;
      switch (kind) {
        case Attack::HalfHandshakes:
          // The start of a TLS record announcing a ClientHello that never comes whole.
          ok = ::send(a->fd, "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11, MSG_NOSIGNAL) == 11;
          break;
        case Attack::SlowHeads:
          ok = a->send("GET /api/users HTTP/1.1\r\nHost: x\r\nX-Slow: ");
          break;
        case Attack::IdleSessions:
          break;  // the handshake done, nothing sent

        case Attack::HeldBodies: {
          ok = a->send("POST /upload.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
          // The body up to its last byte, unless the server answers first (refused).
          for (size_t sent = 0; ok && sent + body_piece.size() < kBody && !a->answered(); sent += body_piece.size())
            ok = a->send(body_piece);
          break;
        }
      }
      if (ok) ++placed;
      held.push_back(std::move(a));
    }
    return placed;
  }
};

}  // namespace

TEST_F(FloodTest, ManyAddressesDoNotKeepANormalClientOut) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  ASSERT_EQ(https(env->port, "GET", "/api/users", bearer(token)).status, 200);
  const long start_mb = rss_mb();
  for (Attack kind : {Attack::HeldBodies, Attack::HalfHandshakes, Attack::SlowHeads, Attack::IdleSessions}) {
    SCOPED_TRACE(static_cast<int>(kind));
    RssWatch watch;
    std::vector<std::vector<std::unique_ptr<Attacker>>> held(kAddresses);
    std::vector<std::thread> attackers;
    std::atomic<int> placed{0};
    for (int a = 0; a < kAddresses; ++a)
      attackers.emplace_back([&, a] { placed += attack(kind, "127.0.0." + std::to_string(2 + a), held[a]); });
    for (auto& t : attackers) t.join();
    EXPECT_GT(placed.load(), kAddresses * kPerAddress / 2);

    // The normal client, on an address of its own, with a generous deadline for a busy machine.
    ClientOptions normal;
    normal.source = "127.0.0.40";
    normal.timeout = 10s;
    for (int i = 0; i < 10; ++i) {
      HttpsClient c(env->port, normal);
      ASSERT_TRUE(c.connected()) << i << ": " << c.error();
      auto r = c.request("GET", "/api/users", bearer(token));
      ASSERT_TRUE(r) << i;
      EXPECT_EQ(r->status, 200) << i;
      auto p = c.request("POST", "/api/test/items", json_headers(), R"({"name":"pane","quantity":3})");
      ASSERT_TRUE(p) << i;
      EXPECT_EQ(p->status, 200) << i;
    }
    held.clear();
    const long peak = watch.finish();
    EXPECT_LT(peak, 300) << "peak resident memory, start " << start_mb << " MB";
  }
}

TEST_F(FloodTest, BodiesPastTheServerBudgetAreRefusedWithRetryAfter) {
  // Held bodies from many addresses fill the budget; the next one is refused at its head, and a
  // small body still finds room.
  std::vector<std::unique_ptr<Attacker>> held;
  for (int a = 0; a < 8; ++a) attack(Attack::HeldBodies, "127.0.1." + std::to_string(2 + a), held);
  HttpsClient late(env->port);
  ASSERT_TRUE(late.connected());
  ASSERT_TRUE(late.send("POST /upload.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n"));
  auto r = late.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "5");
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_EQ(r->body, "Server occupato: riprovare tra qualche secondo");
  auto small = https(env->port, "POST", "/api/test/items", json_headers(), R"({"name":"pane","quantity":3})");
  EXPECT_EQ(small.status, 200);
  // The budget comes back when the held bodies go.
  held.clear();
  int status = 0;
  for (int i = 0; i < 50 && status != 405; ++i) {
    status = https(env->port, "POST", "/upload.bin", {}, std::string(1048576, 'b')).status;
    if (status != 405) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 405);
}

TEST_F(FloodTest, WhenFullTheUnfinishedConnectionOfTheBusiestAddressGivesWay) {
  web::ServerLimits lim;
  lim.max_connections = 8;
  restart(lim);
  // Address .2 holds five connections stalled in their heads, address .3 three idle keep-alive ones.
  std::vector<std::unique_ptr<HttpsClient>> heads, idle;
  ClientOptions o;
  o.timeout = 5s;
  for (int i = 0; i < 5; ++i) {
    o.source = "127.0.2.2";
    heads.push_back(std::make_unique<HttpsClient>(env->port, o));
    ASSERT_TRUE(heads.back()->connected());
    ASSERT_TRUE(heads.back()->send("GET /api/users HTTP/1.1\r\nHost: x\r\n"));
    std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 3; ++i) {
    o.source = "127.0.2.3";
    idle.push_back(std::make_unique<HttpsClient>(env->port, o));
    ASSERT_TRUE(idle.back()->connected());
    ASSERT_TRUE(idle.back()->request("GET", "/api/users", bearer(token)));
  }
  std::this_thread::sleep_for(100ms);
  // A new client is served; the oldest stalled head of .2 made room, the idle ones stay.
  EXPECT_EQ(https(env->port, "GET", "/api/users", bearer(token)).status, 200);
  // The heads end now: the evicted one gets no answer, the others theirs; the idle ones go on.
  const std::string rest = "Authorization: Bearer " + token + "\r\n\r\n";
  for (size_t i = 0; i < heads.size(); ++i) {
    auto r = heads[i]->send(rest) ? heads[i]->read() : std::nullopt;
    if (i == 0) {
      EXPECT_FALSE(r) << "the oldest stalled head gave way";
    } else {
      ASSERT_TRUE(r) << i;
      EXPECT_EQ(r->status, 200) << i;
    }
  }
  for (auto& c : idle) {
    auto r = c->request("GET", "/api/users", bearer(token));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
}

// A session that finished its handshake and has sent no request yet gives way like an unfinished
// handshake: from the address that holds the most, never the lone client of another address
// that has not sent its first request yet either.
TEST_F(FloodTest, WhenFullAnIdleSessionOfTheBusiestAddressGivesWay) {
  web::ServerLimits lim;
  lim.max_connections = 8;
  restart(lim);
  ClientOptions o;
  o.timeout = 5s;
  o.source = "127.0.2.4";
  HttpsClient lone(env->port, o);  // the handshake done, its request still to come
  ASSERT_TRUE(lone.connected());
  std::vector<std::unique_ptr<HttpsClient>> idle;
  for (int i = 0; i < 7; ++i) {
    o.source = "127.0.2.5";
    idle.push_back(std::make_unique<HttpsClient>(env->port, o));
    ASSERT_TRUE(idle.back()->connected());
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(100ms);
  // The server is full: a new client is served, and the oldest idle session of .5 made room.
  EXPECT_EQ(https(env->port, "GET", "/api/users", bearer(token)).status, 200);
  auto r = lone.request("GET", "/api/users", bearer(token));
  ASSERT_TRUE(r) << "the lone client was evicted";
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(idle.front()->closed_by_peer(2s)) << "the oldest idle session of the busiest address gave way";
}

TEST_F(FloodTest, StalledHandshakesAndHeadsEndAfterTheirShortLimits) {
  web::ServerLimits lim;
  lim.handshake_timeout = 400ms;
  lim.busy_handshake_timeout = 400ms;
  lim.head_timeout = 400ms;
  restart(lim);
  struct Case {
    const char* name;
    bool tls;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"half handshake", false, std::string("\x16\x03\x01\x02\x00", 5)},
      {"head without its end", true, "GET /api/users HTTP/1.1\r\nHost: x\r\n"},
  };
  for (const auto& c : cases) {
    Attacker a;
    ASSERT_TRUE(a.connect(env->port, "127.0.3.2", c.tls ? ctx : nullptr)) << c.name;
    if (c.tls)
      ASSERT_TRUE(a.send(c.sent)) << c.name;
    else
      ASSERT_EQ(::send(a.fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
    auto t0 = std::chrono::steady_clock::now();
    // The server answers 408 to the head and closes; the handshake is just closed.
    char b[512];
    while (::recv(a.fd, b, sizeof b, 0) > 0) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s) << c.name;
  }
}
