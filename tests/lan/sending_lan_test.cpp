// How the LAN server sends long answers beside other peers, over real HTTPS on loopback: HEAD and
// HTTP/1.0 readers of a long list leave a normal client served and the process small, and a
// tablet reading a long list over and over never holds another tablet's light reads.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/lan_fixture.h"
#include "support/rss.h"
#include "support/sanitized.h"

using namespace mirelva;
using namespace mirelva::test;
using namespace mirelva::test::lan;
using namespace std::chrono_literals;

namespace {

// A lean reader: one request on a connection of its own, the answer read and dropped as it
// comes; how many bytes came (head included), or -1 when the exchange failed.
long long read_and_drop(SSL_CTX* ctx, uint16_t port, const std::string& source, const std::string& request,
                        bool until_close) {
  int fd = tcp_connect(port, source);
  if (fd < 0) return -1;
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  long long got = -1;
  size_t n = 0;
  if (SSL_connect(ssl) == 1 && SSL_write_ex(ssl, request.data(), request.size(), &n) == 1) {
    got = 0;
    std::string head;
    char buf[65536];
    for (;;) {
      size_t r = 0;
      const int rc = SSL_read_ex(ssl, buf, sizeof buf, &r);
      if (rc != 1) {
        // A whole answer ends with the server's close_notify, never a reset or a time-out.
        if (SSL_get_error(ssl, rc) != SSL_ERROR_ZERO_RETURN) got = -1;
        break;
      }
      got += static_cast<long long>(r);
      if (!until_close) {
        // A HEAD's answer is its head alone.
        head.append(buf, r);
        if (head.find("\r\n\r\n") != std::string::npos) break;
      }
    }
  }
  SSL_free(ssl);
  ::close(fd);
  return got;
}

// `n` companies whose notes take `notes` bytes.
void add_companies(LanEnv& env, int n, int notes) {
  env.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
           ") INSERT INTO companies (company_type, legal_name, notes) SELECT 'supplier', 'Fornitore ' || "
           "printf('%05d', i), substr(replace(hex(zeroblob(" +
           std::to_string(notes) + ")), '00', 'tt'), 1, " + std::to_string(notes) + ") FROM n");
}

struct SendingLanTest : ::testing::Test {
  std::optional<LanEnv> env;
  std::string token = "tablet-token";
  SSL_CTX* ctx = nullptr;
  void start(const web::ServerLimits& limits, int companies, int notes) {
    env.emplace();
    web::lan_server::set_limits(limits);
    env->add_token(env->add_user("tablet"), token);
    add_companies(*env, companies, notes);
    auto r = env->start();
    ASSERT_TRUE(r) << r.error();
  }
  void SetUp() override {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  void TearDown() override {
    env.reset();
    SSL_CTX_free(ctx);
  }
  std::string get(const std::string& target, const char* version = "HTTP/1.1") const {
    return "GET " + target + " " + version + "\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  }
};

}  // namespace

// Eight peers loop HEAD on a list of about 20 MB and eight loop GET on it as HTTP/1.0 peers: the
// HEADs are answered without the list being produced, the HTTP/1.0 readers get it as it is
// produced, ended by the close; a normal client on another address meets no error, and the
// process stays under 300 MB.
TEST_F(SendingLanTest, HeadAndHttp10ReadersOfALongListBesideANormalClient) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  start(web::ServerLimits{}, 2000, 10000);
  const long start_mb = rss_mb();
  RssWatch watch;
  std::atomic<bool> done{false};
  std::atomic<int> heads{0}, lists{0}, failures{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 16; ++i) {
    readers.emplace_back([&, i] {
      const bool head = i % 2 == 0;
      const std::string source = "127.0.40." + std::to_string(2 + i);
      const std::string request =
          head ? "HEAD /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"
               : get("/api/companies", "HTTP/1.0");
      while (!done) {
        const long long got = read_and_drop(ctx, env->port, source, request, !head);
        if (got <= 0 || (!head && got < 20'000'000)) {
          ++failures;
        } else {
          ++(head ? heads : lists);
        }
      }
    });
  }
  ClientOptions normal;
  normal.source = "127.0.41.2";
  normal.timeout = 10s;
  int errors = 0, served = 0;
  const auto until = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < until) {
    HttpsClient c(env->port, normal);
    auto r = c.connected() ? c.request("GET", "/api/users", bearer(token)) : std::nullopt;
    if (!r || r->status != 200)
      ++errors;
    else
      ++served;
  }
  done = true;
  for (auto& t : readers) t.join();
  const long peak = watch.finish();
  EXPECT_EQ(errors, 0) << served << " served";
  EXPECT_GT(served, 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(heads.load(), 8);
  EXPECT_GT(lists.load(), 0);
  EXPECT_LT(peak, 300) << "start " << start_mb << " MB";
}

// One event loop for everyone: a tablet reads a list of about 20 MB over and over as fast as it
// can, while another makes light reads; every light read is answered within 100 ms.
TEST_F(SendingLanTest, ALongListDoesNotStallAnotherTabletsLightReads) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  web::ServerLimits limits;
  limits.event_loops = 1;
  start(limits, 2000, 10000);
  std::atomic<bool> done{false};
  std::atomic<int> lists{0};
  std::thread heavy([&] {
    while (!done)
      if (read_and_drop(ctx, env->port, "127.0.42.2", get("/api/companies", "HTTP/1.0"), true) > 20'000'000) ++lists;
  });
  std::this_thread::sleep_for(300ms);  // the list is on its way
  ClientOptions o;
  o.source = "127.0.42.3";
  HttpsClient light(env->port, o);
  ASSERT_TRUE(light.connected()) << light.error();
  std::vector<long> slow;
  for (int i = 0; i < 60; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = light.request("GET", "/api/users", bearer(token));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200) << i;
    if (ms > 100ms) slow.push_back(static_cast<long>(ms.count()));
    std::this_thread::sleep_for(20ms);
  }
  done = true;
  heavy.join();
  EXPECT_GT(lists.load(), 0);
  EXPECT_TRUE(slow.empty()) << slow.size() << " light reads over 100 ms, the first " << slow.front() << " ms";
}
