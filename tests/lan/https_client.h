// A small HTTPS client for the LAN tests: real TLS over loopback, raw request bytes, one
// response at a time, so tests can also misbehave (stall, send garbage, close early).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace mirelva::test::lan {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct ClientOptions {
  int max_tls_version = 0;  // e.g. TLS1_1_VERSION; 0: library default
  int min_tls_version = 0;
  std::string tls12_ciphers;      // the TLS 1.2 cipher suites offered; empty: library default
  std::vector<std::string> alpn;  // protocols offered
  std::string ca_pem;             // when set, the server certificate must verify against it
  std::chrono::milliseconds timeout{10000};
  std::string source;  // a loopback address to connect from ("127.0.0.2"); empty: any
};

// A TCP socket connected to 127.0.0.1:port (-1 on failure), from `source` when given.
int tcp_connect(uint16_t port, const std::string& source = {});
// A free port, kept for this process: no other test process is given it, and the kernel never
// hands it out by itself.
uint16_t free_port();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool port_open(uint16_t port);
// Open descriptors of this process.
size_t open_fd_count();
// Open sockets, eventfds and other anonymous descriptors of this process (what a server makes;
// files such as the database's are left out).
size_t open_socket_count();

class HttpsClient {
 public:
  explicit HttpsClient(uint16_t port, ClientOptions opts = {});
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  bool connected() const { return ssl_ != nullptr; }
  const std::string& error() const { return error_; }
  std::string negotiated_alpn() const;
  std::string tls_version() const;
  std::string peer_certificate_pem() const;

  bool send(const std::string& bytes);
  // Reads one response; `head` when the request was HEAD (no body follows).
  std::optional<Response> read(bool head = false);
  // One request with the usual headers (Host, Content-Length when there is a body).
  std::optional<Response> request(const std::string& method, const std::string& target,
                                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                                  const std::string& body = {});
  // True when the server closes the connection within the timeout (no further bytes).
  bool closed_by_peer(std::chrono::milliseconds within);
  // True when bytes from the server wait to be read (without reading them).
  bool readable(std::chrono::milliseconds within = std::chrono::milliseconds(0));

 private:
  bool fill();
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string in_;
  std::string error_;
  std::chrono::milliseconds timeout_;
};

// One request on a fresh connection; status 0 when it failed.
Response https(uint16_t port, const std::string& method, const std::string& target,
               const std::vector<std::pair<std::string, std::string>>& headers = {}, const std::string& body = {});

}  // namespace mirelva::test::lan
