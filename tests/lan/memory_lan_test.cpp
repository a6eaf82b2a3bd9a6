// What a worker's token can make the LAN server hold: records with texts of the longest length
// the fields take, and many large list answers asked for at once. The server's memory stays
// bounded while they are served and comes back afterwards. Over real HTTPS on loopback; the
// server runs in this process, whose resident memory is measured.
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/lan_fixture.h"
#include "support/rss.h"
#include "support/sanitized.h"

using namespace mirelva;
using namespace mirelva::test;
using namespace mirelva::test::lan;
using namespace std::chrono_literals;

namespace {

// A client that reads answers without keeping their bodies (the test's own memory stays small).
class CountingClient {
 public:
  CountingClient(SSL_CTX* ctx, uint16_t port, const std::string& source) {
    fd_ = tcp_connect(port, source);
    if (fd_ < 0) return;
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
  }
  ~CountingClient() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool send(const std::string& bytes) {
    size_t n = 0;
    return ssl_ && SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n) == 1;
  }
  // The status and the body's length of the next answer; its bytes are read and dropped.
  std::pair<int, size_t> read() {
    std::string head;
    char b[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      size_t n = 0;
      if (!ssl_ || SSL_read_ex(ssl_, b, 1, &n) != 1) return {0, 0};
      head.append(b, n);
    }
    const int status = std::atoi(head.c_str() + 9);
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
      // Chunk by chunk: a size line, the bytes, CR LF; the last chunk has size 0 (no trailers).
      size_t length = 0;
      for (;;) {
        std::string line;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
          size_t n = 0;
          if (SSL_read_ex(ssl_, b, 1, &n) != 1) return {0, 0};
          line.append(b, n);
        }
        const size_t size = std::stoul(line, nullptr, 16);
        if (!skip(size + 2)) return {0, 0};
        if (size == 0) return {status, length};
        length += size;
      }
    }
    auto cl = head.find("content-length: ");
    size_t left = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
    const size_t length = left;
    if (!skip(left)) return {0, 0};
    return {status, length};
  }
  // Reads and drops `left` bytes.
  bool skip(size_t left) {
    char b[16384];
    while (left > 0) {
      size_t n = 0;
      if (SSL_read_ex(ssl_, b, std::min(left, sizeof b), &n) != 1) return false;
      left -= n;
    }
    return true;
  }

 private:
  int fd_ = -1;
  SSL* ssl_ = nullptr;
};

}  // namespace

TEST(LanMemory, LongTextsAndManyLargeListsStayBoundedAndMemoryComesBack) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  ASSERT_TRUE(env.start());
  auto headers = bearer(token);
  headers.emplace_back("Content-Type", "application/json");

  // Forty companies whose name has the longest length a name takes, sent by the worker.
  for (int i = 0; i < 40; ++i) {
    nlohmann::json c = {{"company_type", "customer"},
                        {"legal_name", std::to_string(i) + std::string(500 - std::to_string(i).size(), 'n')}};
    for (const char* k : {"vat_number", "tax_code", "address", "postal_code", "city", "province", "country", "email",
                          "pec", "phone", "notes"})
      c[k] = nullptr;
    auto r = https(env.port, "POST", "/api/companies", headers, c.dump());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // One character more is refused.
  nlohmann::json too_long = {{"company_type", "customer"}, {"legal_name", std::string(501, 'n')}};
  auto long_name = https(env.port, "POST", "/api/companies", headers, too_long.dump());
  EXPECT_NE(long_name.status, 200);
  // A big list besides: a thousand more with long names and notes (about 10 MB of answer).
  {
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                              "INSERT INTO companies (company_type, legal_name, notes) "
                              "SELECT 'supplier', printf('%04d', i) || replace(hex(zeroblob(248)), '00', 'nn'), "
                              "replace(hex(zeroblob(5000)), '00', 'tt') FROM n")
                    .has_value());
  }
  auto first = https(env.port, "GET", "/api/companies", bearer(token));
  ASSERT_EQ(first.status, 200);
  const size_t answer_size = first.body.size();
  ASSERT_GT(answer_size, 10'000'000u);
  EXPECT_EQ(nlohmann::json::parse(first.body).size(), 1040u);
  first = Response{};

  std::this_thread::sleep_for(1500ms);  // the first answer's memory is given back
  malloc_trim(0);                       // and so is what this test took to read it
  const long start_mb = rss_mb();
  RssWatch watch(std::chrono::milliseconds(10));
  // Sixteen clients ask for the list at once, four times each; they read their answers only
  // after a pause, so that the server has many answers to hold at the same moment.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i)
    clients.emplace_back([&, i] {
      CountingClient c(ctx, env.port, "127.0.10." + std::to_string(2 + i));
      for (int k = 0; k < 4; ++k) {
        if (!c.send("GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n")) return;
        std::this_thread::sleep_for(300ms);
        auto [status, length] = c.read();
        if (status == 200 && length == answer_size) ++whole;
      }
    });
  for (auto& t : clients) t.join();
  SSL_CTX_free(ctx);
  const long peak = watch.finish();
  EXPECT_EQ(whole.load(), 64);
  EXPECT_LT(peak, 300) << "start " << start_mb << " MB";
  const long after = rss_settles_under(start_mb + 50, std::chrono::milliseconds(5000));
  EXPECT_LT(after, start_mb + 50) << "start " << start_mb << " MB, peak " << peak << " MB";
  RecordProperty("rss_start_mb", static_cast<int>(start_mb));
  RecordProperty("rss_peak_mb", static_cast<int>(peak));
  RecordProperty("rss_after_mb", static_cast<int>(after));
}
