/*
 * Plays the publishing side of an update: makes minisign-style keys and signatures, packs members
 * into a gzipped tar, and serves a manifest and a package over HTTPS on loopback. The signer and
 * the archive builder only produce strings, which a test hands to the server through its setters.
 * The request handlers run on the server's own threads, so they and the setters share the stored
 * answers under mu_, and answers can change while the server runs.
 */
#include "support/update_server.h"

#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "web/certificate.h"

namespace mirelva::test {
namespace {

std::string b64(const uint8_t* p, size_t n) {
  // The macro's length counts the closing NUL: 3 bytes need a buffer of 5 for 4 characters, and
  // the resize below drops the rest.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}
std::string b64(std::string_view s) { return b64(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// A zero-padded octal number of width-1 digits and a NUL, as tar headers hold them.
void octal(char* field, size_t width, uint64_t value) {
  // Fills from the last digit backwards, three bits at a time: width 8 and mode 0644 give
  // "0000644" and a NUL. Digits that do not fit are dropped.
  for (size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
  field[width - 1] = '\0';
}

std::string gzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete the stream.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

TestSigner::TestSigner() {
  // A repeated sodium_init returns 1, which is no failure; only a negative result is.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  crypto_sign_keypair(pk_.data(), sk_.data());
  randombytes_buf(id_.data(), id_.size());
}

std::string TestSigner::public_key_base64() const {
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  line.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
  // The key line is base64 inside a two-line text that is itself encoded again, so a reader has to
  // decode twice.
  std::string file = "untrusted comment: minisign public key of the tests\n" + b64(line) + "\n";
  return b64(file);
}

std::string TestSigner::sign(std::string_view data, bool prehashed, const std::string& trusted_comment) const {
  std::array<uint8_t, 64> sig{};
  // "ED" marks a signature over the 64-byte BLAKE2b digest, "Ed" one over the data itself. The
  // public key keeps "Ed" in both cases.
  if (prehashed) {
    std::array<uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(), sk_.data());
  }
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  // The second signature covers the raw first signature followed by the trusted comment, without
  // its "trusted comment: " label, so changing either one invalidates it.
  std::string global_msg(reinterpret_cast<const char*>(sig.data()), sig.size());
  global_msg += trusted_comment;
  std::array<uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const uint8_t*>(global_msg.data()), global_msg.size(),
                       sk_.data());
  return "untrusted comment: signature from the tests\n" + b64(line) + "\ntrusted comment: " + trusted_comment + "\n" +
         b64(global.data(), global.size()) + "\n";
}

std::string tar_gz(const std::vector<TarMember>& members) {
  std::string tar;
  for (const auto& m : members) {
    char h[512] = {0};
    // The name field holds 100 bytes: a longer name is cut, and one of exactly 100 has no NUL.
    std::strncpy(h, m.name.c_str(), 100);
    octal(h + 100, 8, m.mode);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    // Only regular files, type '0', announce a size; for the others it must be 0, as no data
    // blocks follow their header.
    octal(h + 124, 12, m.type == '0' ? m.data.size() : 0);
    octal(h + 136, 12, 1700000000);
    h[156] = m.type;
    std::strncpy(h + 157, m.link.c_str(), 100);
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is summed with its own field read as eight spaces, then written over them as
    // six digits, a NUL and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    octal(h + 148, 7, sum);
    h[155] = ' ';
    tar.append(h, 512);
    if (m.type == '0') {
      tar += m.data;
      // Pads the data to whole 512-byte blocks: 700 bytes get 324 zeros, and the outer modulo adds
      // none to 1024.
      tar.append((512 - m.data.size() % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of the archive.
  tar.append(1024, '\0');
  return gzip(tar);
}

UpdateServer::UpdateServer() {
  char tmpl[] = "/tmp/mirelva-update-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  auto pem = web::lan_server::generate_certificate("127.0.0.1");
  if (!pem) throw std::runtime_error(pem.error().text());
  cert_ = dir_ / "cert.pem";
  key_ = dir_ / "key.pem";
  // Each temporary stream closes at the end of its statement, so both files are complete when the
  // server loads them by path.
  std::ofstream(cert_) << pem->cert;
  std::ofstream(key_) << pem->key;
  server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
  server_->Get("/updater/latest.php", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    last_query_.clear();
    for (const auto& [k, v] : req.params) last_query_ += k + "=" + v + ";";
    res.status = manifest_status_;
    // With an empty manifest the answer is the status alone.
    if (!manifest_.empty()) res.set_content(manifest_, "application/json");
  });
  server_->Get("/pkg/mirelva.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // The chunked provider runs after this handler has returned and released the lock; its shared
    // copy keeps a running download unchanged if the package is replaced.
    auto bytes = std::make_shared<std::string>(package_);
    if (announce_) {
      res.set_content(*bytes, "application/gzip");
      return;
    }
    // Chunked transfer: no length announced, the body sent in pieces.
    res.set_chunked_content_provider("application/gzip", [bytes](size_t offset, httplib::DataSink& sink) {
      if (offset >= bytes->size()) {
        sink.done();
        return true;
      }
      // 10000 bytes go out as 4096, 4096 and 1808; the next call finds the offset at the end and
      // finishes the body.
      size_t n = std::min<size_t>(4096, bytes->size() - offset);
      sink.write(bytes->data() + offset, n);
      return true;
    });
  });
  // Binding before the thread starts makes the port known at once, and the wait below holds the
  // constructor until the server is running.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
  // Stopping ends the listen call the thread sits in; without it the join would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void UpdateServer::set_manifest(int status, std::string body) {
  std::lock_guard lock(mu_);
  manifest_status_ = status;
  manifest_ = std::move(body);
}

void UpdateServer::set_package(std::string bytes, bool announce_length) {
  std::lock_guard lock(mu_);
  package_ = std::move(bytes);
  announce_ = announce_length;
}

std::string UpdateServer::last_query() const {
  std::lock_guard lock(mu_);
  return last_query_;
}

}  // namespace mirelva::test
