// What one peer can take from the LAN server: every part of a request is bounded (chunk-size
// lines, trailers, bodies) and the memory comes back after a flood; connections are limited per
// peer address, idle ones give way when the server is full, and the waits a peer stretches for
// free are shortened while the server is busy. Over real HTTPS on loopback.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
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

// Sends the head, then `piece` over and over until the server answers or `max_bytes` went out;
// the answer, if one came.
std::optional<Response> flood(HttpsClient& c, const std::string& head, const std::string& piece, size_t max_bytes) {
  if (!c.send(head)) return std::nullopt;
  for (size_t sent = 0; sent < max_bytes && !c.readable(); sent += piece.size())
    if (!c.send(piece)) break;
  return c.read();
}

struct LimitsTest : ::testing::Test {
  std::optional<LanEnv> env;
  std::string token = "limits-token";
  void start(web::ServerLimits lim = {}) {
    web::lan_server::set_limits(lim);
    env.emplace();
    env->add_token(env->add_user("mrossi"), token);
    auto r = env->start();
    ASSERT_TRUE(r) << r.error();
  }
  uint16_t port() const { return env->port; }
  ClientOptions from(const std::string& source) const {
    ClientOptions o;
    o.source = source;
    o.timeout = 5s;
    return o;
  }
  std::string chunked_head() const {
    return "POST /api/test/items HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  }
};

const std::string kItem = R"({"name":"pane","quantity":3})";

std::string one_chunk(const std::string& body) { return fmt::format("{:x}\r\n{}\r\n", body.size(), body); }

}  // namespace

TEST_F(LimitsTest, ChunkLinesAndTrailersAreBounded) {
  start();
  const std::string ext_1k = ";x=" + std::string(1024, 'e');
  const std::string trailers_15k = [] {
    std::string t;
    for (int i = 0; i < 15; ++i) t += "X-T" + std::to_string(i) + ": " + std::string(1000, 't') + "\r\n";
    return t;
  }();
  struct Case {
    std::string name;
    std::string after_head;  // sent at once after the head
    std::string flood;       // then sent over and over until the answer comes
    int status;
  };
  std::vector<Case> cases = {
      {"trailers within the limit", one_chunk(kItem) + "0\r\n" + trailers_15k + "\r\n", "", 200},
      {"endless trailer lines", one_chunk(kItem) + "0\r\n", "X-T: " + std::string(8192, 't') + "\r\n", 431},
      {"one endless trailer line", one_chunk(kItem) + "0\r\nX-T: ", std::string(8192, 't'), 431},
      {"endless chunk extension", fmt::format("{:x};x=", kItem.size()), std::string(4096, 'e'), 413},
      {"long chunk extension, already whole",
       fmt::format("{:x}", kItem.size()) + ext_1k + "\r\n" + kItem + "\r\n0\r\n\r\n", "", 413},
      {"chunk extension under the limit",
       fmt::format("{:x};a=b;c=\"d\"", kItem.size()) + "\r\n" + kItem + "\r\n0\r\n\r\n", "", 200},
  };
  for (const auto& c : cases) {
    HttpsClient cl(port());
    ASSERT_TRUE(cl.connected());
    auto r = c.flood.empty() ? (cl.send(chunked_head() + c.after_head) ? cl.read() : std::nullopt)
                             : flood(cl, chunked_head() + c.after_head, c.flood, 64u << 20);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(nlohmann::json::parse(r->body)["name"], "pane") << c.name;
    } else {
      EXPECT_EQ(r->header("connection"), "close") << c.name;
      EXPECT_TRUE(cl.closed_by_peer(3s)) << c.name;
    }
  }
}

TEST_F(LimitsTest, TrailerAndExtensionFloodsKeepMemoryWhereItWas) {
  start();
  ASSERT_EQ(https(port(), "GET", "/api/users", bearer(token)).status, 200);
  const long before = rss_mb();
  // Eight peers push up to 64 MB each without reading: held in memory, that would be 512 MB.
  std::vector<std::thread> peers;
  std::atomic<long> cut{0};
  for (int i = 0; i < 8; ++i)
    peers.emplace_back([&, i] {
      HttpsClient c(port(), from("127.0.3." + std::to_string(1 + i)));
      if (!c.connected()) return;
      const std::string piece = i % 2 ? "X-T: " + std::string(8192, 't') + "\r\n" : std::string(8192, 'e');
      if (!c.send(chunked_head() + (i % 2 ? one_chunk(kItem) + "0\r\n" : "1c;x="))) return;
      size_t sent = 0;
      while (sent < (64u << 20) && c.send(piece)) sent += piece.size();
      if (sent < (64u << 20)) ++cut;
    });
  long peak = before;
  for (auto& t : peers) t.join();
  peak = std::max(peak, rss_mb());
  EXPECT_EQ(cut.load(), 8) << "every flood was cut by the server";
  EXPECT_LT(rss_settles_under(before + 40, 3s), before + 40) << "before " << before << " MB";
  EXPECT_EQ(https(port(), "GET", "/api/users", bearer(token)).status, 200);
}

TEST_F(LimitsTest, MemoryComesBackAfterABodyFlood) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  // A budget of buffered bodies large enough for all of them at once (by default, the server
  // refuses bodies past 128 MiB held: see the flood tests).
  web::ServerLimits lim;
  lim.max_buffered_bytes = 512u << 20;
  start(lim);
  ASSERT_EQ(https(port(), "GET", "/api/users", bearer(token)).status, 200);
  const long before = rss_mb();
  // 100 connections each send a body just under the limit at the same time; the server holds
  // them all at once, answers, and the connections end.
  const std::string body(2 * 1024 * 1024 - 64, 'b');
  const std::string all_but_last(body.size() - 1, 'b');  // shared: the clients hold no copies
  const int n = 100;
  // Every peer connects before any body goes out, so that no handshake waits behind the bodies
  // being read; then each waits as long as the server's own limits let a request take (its body,
  // then its answer), however slowly a loaded machine gets through 200 MB.
  std::vector<std::unique_ptr<HttpsClient>> clients;
  for (int i = 0; i < n; ++i) {
    auto o = from("127.0.4." + std::to_string(1 + i / 25));
    o.timeout = lim.request_timeout + lim.write_timeout;
    clients.push_back(std::make_unique<HttpsClient>(port(), o));
    ASSERT_TRUE(clients.back()->connected()) << i << ": " << clients.back()->error();
  }
  std::barrier sync(n);
  std::atomic<int> answered{0};
  std::vector<std::thread> peers;
  for (int i = 0; i < n; ++i)
    peers.emplace_back([&, i] {
      HttpsClient& c = *clients[i];
      bool ok = c.send("POST /upload.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n") &&
                c.send(all_but_last);
      sync.arrive_and_wait();
      if (!ok || !c.send("b")) return;
      auto r = c.read();
      if (r && r->status == 405) ++answered;
    });
  for (auto& t : peers) t.join();
  clients.clear();
  EXPECT_EQ(answered.load(), n);
  const long after = rss_settles_under(before + 50, 5s);
  EXPECT_LT(after, before + 50) << "before " << before << " MB";
}

TEST_F(LimitsTest, APeerAtItsLimitLeavesRoomForOthers) {
  start();
  // One address holds its whole share with idle TLS connections, and tries for more.
  std::vector<std::unique_ptr<HttpsClient>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<HttpsClient>(port(), from("127.0.0.66")));
    ASSERT_TRUE(held.back()->connected()) << i;
  }
  HttpsClient extra(port(), from("127.0.0.66"));
  EXPECT_FALSE(extra.connected());
  // Another client is served at once, again and again.
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(https(port(), "GET", "/api/users", bearer(token)).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  }
  // The held connections still work: they were only limited, not dropped.
  auto r = held.front()->request("GET", "/api/users", bearer(token));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // A slot given back is there for the same peer again.
  held.pop_back();
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    HttpsClient again(port(), from("127.0.0.66"));
    admitted = again.connected();
    if (!admitted) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(admitted);
}

TEST_F(LimitsTest, WhenFullIdleConnectionsGiveWay) {
  web::ServerLimits lim;
  lim.max_connections = 8;
  start(lim);
  // Eight idle keep-alive connections from as many addresses fill the server.
  std::vector<std::unique_ptr<HttpsClient>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<HttpsClient>(port(), from("127.0.5." + std::to_string(1 + i))));
    ASSERT_TRUE(idle.back()->connected());
    ASSERT_TRUE(idle.back()->request("GET", "/api/users", bearer(token)));
  }
  // A new client is served; the longest idle connection made room for it.
  auto r = https(port(), "GET", "/api/users", bearer(token));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(idle.front()->closed_by_peer(2s));

  // Connections in the middle of a request's body do not give way: with the server full of them,
  // a new peer is turned away. (Stalled handshakes and heads do: see the flood tests.)
  idle.clear();
  std::this_thread::sleep_for(200ms);
  std::vector<std::unique_ptr<HttpsClient>> busy;
  for (int i = 0; i < 8; ++i) {
    busy.push_back(std::make_unique<HttpsClient>(port(), from("127.0.6." + std::to_string(1 + i))));
    ASSERT_TRUE(busy.back()->connected());
    ASSERT_TRUE(busy.back()->send("POST /api/test/items HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                                  "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
  }
  std::this_thread::sleep_for(100ms);
  HttpsClient refused(port());
  EXPECT_FALSE(refused.connected());
}

TEST_F(LimitsTest, BusyServerShortensTheFreeWaits) {
  web::ServerLimits lim;
  lim.max_connections = 8;
  lim.busy_handshake_timeout = 300ms;
  lim.busy_idle_timeout = 300ms;
  start(lim);
  // Four connections: half the slots, not more. The long limits hold.
  std::vector<std::unique_ptr<HttpsClient>> idle;
  auto open_idle = [&](const std::string& source) {
    idle.push_back(std::make_unique<HttpsClient>(port(), from(source)));
    ASSERT_TRUE(idle.back()->connected());
    ASSERT_TRUE(idle.back()->request("GET", "/api/users", bearer(token)));
  };
  for (int i = 0; i < 3; ++i) open_idle("127.0.7." + std::to_string(1 + i));
  int silent = tcp_connect(port(), "127.0.7.9");  // its handshake never starts
  ASSERT_GE(silent, 0);
  std::this_thread::sleep_for(1200ms);
  for (auto& c : idle) EXPECT_FALSE(c->closed_by_peer(1ms));
  // Two more: more than half the slots. Idle connections and stalled handshakes now go after
  // the short limits, until the server is back at half (or one under, when two loops close one
  // each at the same moment).
  open_idle("127.0.7.4");
  open_idle("127.0.7.5");
  std::this_thread::sleep_for(2s);
  int closed = 0;
  for (auto& c : idle) closed += c->closed_by_peer(1ms);
  char b;
  closed += ::recv(silent, &b, 1, MSG_DONTWAIT) == 0;
  ::close(silent);
  EXPECT_GE(closed, 2);
  EXPECT_LE(closed, 3);
}
