/*
 * Gives the LAN tests a blocking TLS client over loopback, along with helpers that claim ports and
 * count this process's descriptors. The HttpsClient constructor connects and does the handshake;
 * if either fails, error_ holds the reason and ssl_ stays null, which the other methods check
 * before they touch the session. request() builds the text, send() writes it and read() parses one
 * response, calling fill() whenever it needs more bytes. Bytes beyond the current response stay in
 * in_ for the next read(), so responses must be read in the order they arrive.
 */
#include "https_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace mirelva::test::lan {
namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// read() stores names in lower case, so only the argument is converted. The first match wins when
// a header repeats, and an absent one gives an empty string; has_header() tells absent from empty.
std::string Response::header(const std::string& name) const {
  auto n = lower(name);
  for (const auto& [k, v] : headers)
    if (k == n) return v;
  return {};
}

bool Response::has_header(const std::string& name) const {
  auto n = lower(name);
  for (const auto& [k, v] : headers)
    if (k == n) return true;
  return false;
}

int tcp_connect(uint16_t port, const std::string& source) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Binding before connect fixes the sender's address; the port stays 0, so the kernel picks one.
  if (!source.empty()) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &s.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Turns off Nagle's algorithm, so a small write is not held back until earlier data is
  // acknowledged.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

namespace {

// The lowest port the kernel hands out by itself (for bind to port 0 and for outgoing
// connections); ports below it are never taken behind a test's back.
uint16_t ephemeral_low() {
  // The usual Linux range, used when the file cannot be opened or parsed.
  unsigned low = 32768, high = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u %u", &low, &high) != 2) low = 32768;
    std::fclose(f);
  }
  // The lower bound of 2048 keeps free_port()'s range from being empty, as that range may start at
  // 1024; the upper one keeps the value within 16 bits.
  return static_cast<uint16_t>(std::clamp(low, 2048u, 65535u));
}

// Tries the port on all addresses, so a listener on any one of them makes it fail. SO_REUSEADDR
// keeps old connections in TIME_WAIT from counting as a use.
bool bindable(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A port below the kernel's ephemeral range (so no outgoing connection and no bind to port 0 of
// a test running beside this one can take it between now and the server's bind), claimed for
// the life of this process by a lock file that every test process honours. The earlier way (bind
// to port 0, close, bind again later) lost the port now and then to a neighbour.
uint16_t free_port() {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mirelva-test-ports";
  std::error_code ec;
  // An error is ignored here: without the directory no lock file opens, and the loop ends in the
  // abort below.
  std::filesystem::create_directories(dir, ec);
  const uint16_t high = ephemeral_low();
  // With the usual low end of 32768 this searches 22768 to 32767, 10000 ports.
  const uint16_t low = high > 12000 ? static_cast<uint16_t>(high - 10000) : 1024;
  const unsigned span = high - low;
  // Multiplying the process id spreads the starting points of neighbouring processes, so they
  // rarely try the same ports. Unsigned overflow wraps and does no harm, because the modulo below
  // brings the value back into range.
  unsigned start = static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr));
  for (unsigned i = 0; i < span; ++i) {
    auto port = static_cast<uint16_t>(low + (start + i) % span);
    auto lock = dir / std::to_string(port);
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // The lock comes first, so two test processes never probe the same port at once. flock belongs
    // to the open file, so a second call in this process also fails on a port it already holds and
    // moves on to another.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
      ::close(fd);
      continue;
    }
    return port;  // the lock stays held until the process ends
  }
  std::fprintf(stderr, "no free port between %u and %u\n", unsigned{low}, unsigned{high});
  std::abort();
}

bool port_open(uint16_t port) {
  int fd = tcp_connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

size_t open_fd_count() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    // With 0, 1 and 2 open the loop sees four entries, and this brings the count back to three.
    --n;  // the directory stream itself
  }
  return n;
}

size_t open_socket_count() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[256];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      // readlink adds no terminating zero, so the string is built from the returned length.
      ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
      if (len <= 0) continue;
      std::string t(target, static_cast<size_t>(len));
      // Links read like "socket:[123]" or "anon_inode:[eventfd]". The directory stream's own link
      // is a path, so nothing has to be subtracted here.
      if (t.rfind("socket:", 0) == 0 || t.rfind("anon_inode:", 0) == 0) ++n;
    }
    ::closedir(d);
  }
  return n;
}

HttpsClient::HttpsClient(uint16_t port, ClientOptions opts) : timeout_(opts.timeout) {
  fd_ = tcp_connect(port, opts.source);
  if (fd_ < 0) {
    error_ = "connect failed";
    return;
  }
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. These socket
  // timeouts are what stops a blocking TLS read or write from hanging on a silent server.
  timeval tv{static_cast<time_t>(opts.timeout.count() / 1000),
             static_cast<suseconds_t>((opts.timeout.count() % 1000) * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (opts.max_tls_version) {
    // OpenSSL's higher security levels can rule out old protocol versions, so the level drops to 0
    // for tests that ask for one.
    SSL_CTX_set_security_level(ctx_, 0);
    SSL_CTX_set_max_proto_version(ctx_, opts.max_tls_version);
  }
  if (opts.min_tls_version) SSL_CTX_set_min_proto_version(ctx_, opts.min_tls_version);
  if (!opts.tls12_ciphers.empty()) SSL_CTX_set_cipher_list(ctx_, opts.tls12_ciphers.c_str());
  if (!opts.ca_pem.empty()) {
    BIO* b = BIO_new_mem_buf(opts.ca_pem.data(), static_cast<int>(opts.ca_pem.size()));
    X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    // The store takes its own reference, so x is freed right after.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), x);
    X509_free(x);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  }
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd_);
  if (!opts.alpn.empty()) {
    // ALPN wants each name preceded by one length byte: "h2" becomes the byte 2 and then "h2". A
    // name must therefore be 1 to 255 bytes long.
    std::string wire;
    for (const auto& p : opts.alpn) {
      wire.push_back(static_cast<char>(p.size()));
      wire += p;
    }
    SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()), static_cast<unsigned>(wire.size()));
  }
  // Empties the thread's error queue, so that the error fetched below belongs to this handshake.
  // If the queue is still empty then, the default text stays.
  ERR_clear_error();
  if (SSL_connect(ssl) != 1) {
    char buf[256] = "handshake failed";
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, buf, sizeof buf);
    error_ = buf;
    SSL_free(ssl);
    return;
  }
  ssl_ = ssl;
}

// SSL_set_fd leaves the socket to the caller, so it is closed separately, after the session. No
// SSL_shutdown is sent; the server just sees the TCP connection end.
HttpsClient::~HttpsClient() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

std::string HttpsClient::negotiated_alpn() const {
  const unsigned char* p = nullptr;
  unsigned len = 0;
  if (ssl_) SSL_get0_alpn_selected(ssl_, &p, &len);
  // The name is not zero-terminated and belongs to the session, so it is copied by length.
  return p ? std::string(reinterpret_cast<const char*>(p), len) : std::string();
}

std::string HttpsClient::tls_version() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

std::string HttpsClient::peer_certificate_pem() const {
  if (!ssl_) return {};
  X509* x = SSL_get1_peer_certificate(ssl_);
  if (!x) return {};
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // data points into the BIO's memory, so the copy must be made before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(b);
  X509_free(x);
  return out;
}

bool HttpsClient::send(const std::string& bytes) {
  if (!ssl_) return false;
  size_t off = 0;
  while (off < bytes.size()) {
    size_t n = 0;
    if (SSL_write_ex(ssl_, bytes.data() + off, bytes.size() - off, &n) != 1) return false;
    off += n;
  }
  return true;
}

// Appends what one TLS read gives. A close, an error and a timeout all return false.
bool HttpsClient::fill() {
  char buf[16384];
  size_t n = 0;
  if (SSL_read_ex(ssl_, buf, sizeof buf, &n) != 1) return false;
  in_.append(buf, n);
  return true;
}

std::optional<Response> HttpsClient::read(bool head) {
  if (!ssl_) return std::nullopt;
  for (;;) {
    size_t end;
    // The header block may arrive in pieces, so the search repeats after each fill.
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    Response r;
    std::string headblock = in_.substr(0, end);
    in_.erase(0, end + 4);
    size_t lf = headblock.find("\r\n");
    std::string status_line = headblock.substr(0, lf);
    auto sp = status_line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, and atoi reads 200 and stops at the next space.
    r.status = std::atoi(status_line.c_str() + sp + 1);
    size_t pos = lf == std::string::npos ? headblock.size() : lf + 2;
    while (pos < headblock.size()) {
      size_t e = headblock.find("\r\n", pos);
      // The block was cut before its final CRLF, so the last header line has no line end of its
      // own.
      if (e == std::string::npos) e = headblock.size();
      std::string line = headblock.substr(pos, e - pos);
      auto colon = line.find(':');
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      r.headers.emplace_back(lower(line.substr(0, colon)), v);
      pos = e + 2;
    }
    if (r.status == 100) continue;  // interim answer
    // These answers have no body even if they carry a Content-Length; waiting for one would last
    // until the timeout.
    if (head || r.status == 304 || r.status == 204) return r;
    if (lower(r.header("transfer-encoding")) == "chunked") {
      // Chunks until the last (size 0), then the trailer fields up to the empty line.
      for (;;) {
        size_t lf;
        while ((lf = in_.find("\r\n")) == std::string::npos)
          if (!fill()) return std::nullopt;
        // The size is hexadecimal and parsing stops at the first other character, so "1a;x" gives
        // 26.
        const size_t size = std::stoull(in_.substr(0, lf), nullptr, 16);
        in_.erase(0, lf + 2);
        if (size == 0) break;
        while (in_.size() < size + 2)
          if (!fill()) return std::nullopt;
        if (in_.compare(size, 2, "\r\n") != 0) return std::nullopt;
        r.body.append(in_, 0, size);
        in_.erase(0, size + 2);
      }
      // Trailer fields are dropped, but they must be consumed, or the next read() would take them
      // for the start of a response.
      for (;;) {
        size_t lf;
        while ((lf = in_.find("\r\n")) == std::string::npos)
          if (!fill()) return std::nullopt;
        in_.erase(0, lf + 2);
        if (lf == 0) break;
      }
    } else if (r.has_header("content-length")) {
      size_t len = std::stoull(r.header("content-length"));
      while (in_.size() < len)
        if (!fill()) return std::nullopt;
      r.body = in_.substr(0, len);
      in_.erase(0, len);
    } else {
      // With neither chunks nor a length, the body runs until fill() fails, so a timeout ends it
      // just as a close does.
      while (fill()) {
      }
      r.body = std::move(in_);
      in_.clear();
    }
    return r;
  }
}

std::optional<Response> HttpsClient::request(const std::string& method, const std::string& target,
                                             const std::vector<std::pair<std::string, std::string>>& headers,
                                             const std::string& body) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // A caller that sets its own length or transfer encoding keeps it, so a test can send a body
  // that does not match its headers.
  bool has_length = false;
  for (const auto& [k, v] : headers) {
    req += k + ": " + v + "\r\n";
    if (lower(k) == "content-length" || lower(k) == "transfer-encoding") has_length = true;
  }
  if (!body.empty() && !has_length) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  if (!send(req)) return std::nullopt;
  return read(method == "HEAD");
}

bool HttpsClient::closed_by_peer(std::chrono::milliseconds within) {
  if (!ssl_) return true;
  pollfd p{fd_, POLLIN, 0};
  // Decrypted bytes already held by OpenSSL would not show up in poll, so they are checked first.
  if (SSL_pending(ssl_) > 0) return false;
  int n = ::poll(&p, 1, static_cast<int>(within.count()));
  if (n <= 0) return false;
  char buf[256];
  size_t got = 0;
  // Bytes read here are dropped and not added to in_, so call this only when no further response
  // is wanted.
  return SSL_read_ex(ssl_, buf, sizeof buf, &got) != 1;
}

bool HttpsClient::readable(std::chrono::milliseconds within) {
  if (!ssl_) return false;
  if (SSL_pending(ssl_) > 0 || !in_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
  // Records that carry no data (session tickets after the handshake) do not count: peek
  // without blocking.
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  char b;
  size_t got = 0;
  int r = SSL_peek_ex(ssl_, &b, 1, &got);
  int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
  ::fcntl(fd_, F_SETFL, flags);
  ERR_clear_error();
  // WANT_READ means that what arrived held no application data. Other outcomes count as readable,
  // a closed connection among them.
  return err != SSL_ERROR_WANT_READ;
}

Response https(uint16_t port, const std::string& method, const std::string& target,
               const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  // Uses the default options, so the certificate is not verified, and the connection closes on
  // return.
  HttpsClient c(port);
  auto r = c.request(method, target, headers, body);
  return r ? *r : Response{};
}

}  // namespace mirelva::test::lan
