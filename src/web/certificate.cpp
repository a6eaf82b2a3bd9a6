/*
 * Provides the certificate and private key the LAN server presents, reusing the stored PEM pair
 * while it is readable and not close to expiry. Otherwise it finds the machine's IPv4 address,
 * builds a new key and a self-signed certificate naming that address, and writes both files before
 * returning them. The address comes from a replaceable source kept under a mutex, or else from the
 * system's interface list. Failures travel up as I/O errors, with OpenSSL's own error text added
 * where there is one.
 */
#include "web/certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/log.h"
#include "util/file_io.h"
#include "util/unicode_text.h"

namespace mirelva::web::lan_server {
namespace {

constexpr std::string_view kLog = "mirelva_lib::web::lan_server";
constexpr const char* kCommonName = "Mirelva self signed cert";
constexpr int kCertificateDays = 2 * 365;

// Whether the certificate ends within kRenewDays (or has ended); false when it cannot be read
// (the TLS configuration then reports it).
bool near_its_end(const std::string& pem) {
  // The BIO reads straight from `pem` without copying it, which is fine as it is freed before this
  // returns.
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!b) return false;
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  // A failed parse leaves entries in the thread's OpenSSL error queue; cleared here, they cannot
  // turn up in a later, unrelated message.
  ERR_clear_error();
  if (!x) return false;
  int days = 0, secs = 0;
  // The null start time stands for now, so a certificate that has already ended gives negative
  // values.
  bool ok = ASN1_TIME_diff(&days, &secs, nullptr, X509_get0_notAfter(x)) == 1;
  X509_free(x);
  // With 29 days and 23 hours left `days` is 29 and the certificate is renewed; with 30 days and 1
  // hour it is kept.
  return ok && (days < kRenewDays || (days == kRenewDays && secs < 0));
}

std::mutex g_ip_mu;
std::function<Result<std::string>()> g_ip_source;

// Appends the oldest error in the queue, the one nearest the cause, and empties the rest so that
// the next failure starts clean.
std::string openssl_error(const char* what) {
  unsigned long e = ERR_get_error();
  std::string text = what;
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

std::string errno_text(int e) { return std::strerror(e); }

Result<std::string> read_text(const std::filesystem::path& p) {
  auto bytes = util::read_whole_file(p);
  if (!bytes) return std::unexpected(AppError::io(errno_text(bytes.error())));
  if (!util::is_valid_utf8(*bytes)) return std::unexpected(AppError::io("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

// Creates or empties the file and writes it whole with the given mode.
Result<void> write_file(const std::filesystem::path& p, const std::string& text, mode_t mode) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(AppError::io(errno_text(errno)));
  // The mode given to open() applies only to a new file and is reduced by the umask. This sets it
  // exactly, on an existing file too, and before any text is written.
  if (::fchmod(fd, mode) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return std::unexpected(AppError::io(errno_text(e)));
  }
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    // write() may take only part of the text or be interrupted by a signal: the loop goes on from
    // `off`, and EINTR is simply retried.
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(AppError::io(errno_text(e)));
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return std::unexpected(AppError::io(errno_text(errno)));
  return {};
}

Result<void> make_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(AppError::io(ec.message()));
  // Applied to a folder that already existed too; parent folders created on the way keep their
  // default mode.
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(AppError::io(errno_text(errno)));
  return {};
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

// The memory belongs to the BIO, so it is copied into the string before the BIO goes away.
std::string bio_text(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Result<CertificatePem> generate_certificate(const std::string& ipv4) {
  auto fail = [](const char* what) {
    return std::unexpected(AppError::io("Generazione certificato: " + openssl_error(what)));
  };
  // `fail` reports from the error queue, so errors left by earlier OpenSSL calls on this thread
  // must go first.
  ERR_clear_error();

  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  if (!key) return fail("EC key generation failed");

  // Serial: the first 20 bytes of SHA-256 over the uncompressed public point, top bit cleared.
  unsigned char point[65];
  // An uncompressed P-256 point is one format byte and two 32-byte coordinates, 65 bytes in all.
  size_t point_len = 0;
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &point_len) != 1 ||
      point_len != 65)
    return fail("public key encoding failed");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(point, point_len, digest);
  // With the top bit set, DER would put a zero byte in front to keep the number positive, making
  // 21 bytes; a first byte of 0xF3 becomes 0x73 and the serial stays within 20.
  digest[0] &= 0x7F;

  std::unique_ptr<X509, X509Free> x(X509_new());
  if (!x) return fail("X509_new failed");
  if (X509_set_version(x.get(), X509_VERSION_3) != 1) return fail("version");

  BIGNUM* bn = BN_bin2bn(digest, 20, nullptr);
  if (!bn) return fail("serial");
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  if (!serial) return fail("serial");
  // The certificate takes a copy, so the serial is freed whether or not this succeeded.
  int ok = X509_set_serialNumber(x.get(), serial);
  ASN1_INTEGER_free(serial);
  if (ok != 1) return fail("serial");

  X509_NAME* name = X509_NAME_new();
  if (!name) return fail("name");
  ASN1_STRING* cn = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
  // From here `ok` carries a failure through the chain: later steps are skipped, while the frees
  // still run and accept null.
  ok = cn && ASN1_STRING_set(cn, kCommonName, -1) == 1;
  X509_NAME_ENTRY* entry = ok ? X509_NAME_ENTRY_create_by_NID(nullptr, NID_commonName, V_ASN1_UTF8STRING,
                                                              ASN1_STRING_get0_data(cn), ASN1_STRING_length(cn))
                              : nullptr;
  ASN1_STRING_free(cn);
  ok = entry && X509_NAME_add_entry(name, entry, -1, 0) == 1;
  X509_NAME_ENTRY_free(entry);
  // Issuer and subject are the same name, as the certificate is signed with its own key. Both
  // calls copy it.
  ok = ok && X509_set_issuer_name(x.get(), name) == 1 && X509_set_subject_name(x.get(), name) == 1;
  X509_NAME_free(name);
  if (!ok) return fail("subject");

  // From a day ago (tablets whose clock is a little behind) for kCertificateDays; renewed at a
  // start within kRenewDays of its end.
  ok = X509_gmtime_adj(X509_getm_notBefore(x.get()), -86400) != nullptr &&
       X509_time_adj_ex(X509_getm_notAfter(x.get()), kCertificateDays, 0, nullptr) != nullptr;
  if (!ok) return fail("validity");

  if (X509_set_pubkey(x.get(), key.get()) != 1) return fail("public key");

  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(ipv4.c_str());
  if (!ip) return std::unexpected(AppError::io("Generazione certificato: indirizzo non valido: " + ipv4));
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* gn = GENERAL_NAME_new();
  // Until they are joined below, the three objects have separate owners and each must be freed by
  // itself.
  if (!names || !gn) {
    ASN1_OCTET_STRING_free(ip);
    GENERAL_NAME_free(gn);
    sk_GENERAL_NAME_free(names);
    return fail("subject alternative name");
  }
  // `gn` takes over `ip`, and the push hands `gn` to `names`, so freeing `names` releases all
  // three.
  GENERAL_NAME_set0_value(gn, GEN_IPADD, ip);
  sk_GENERAL_NAME_push(names, gn);
  ok = X509_add1_ext_i2d(x.get(), NID_subject_alt_name, names, /*crit=*/0, X509V3_ADD_DEFAULT) == 1;
  GENERAL_NAMES_free(names);
  if (!ok) return fail("subject alternative name");

  // Signing comes last because the signature covers the fields set above; a change after it would
  // make the certificate invalid. The call returns the signature's size, so zero or less is a
  // failure.
  if (X509_sign(x.get(), key.get(), EVP_sha256()) <= 0) return fail("signature");

  std::unique_ptr<BIO, BioFree> cb(BIO_new(BIO_s_mem())), kb(BIO_new(BIO_s_mem()));
  if (!cb || !kb) return fail("BIO");
  if (PEM_write_bio_X509(cb.get(), x.get()) != 1) return fail("certificate PEM");
  // PKCS#8, unencrypted ("BEGIN PRIVATE KEY").
  if (PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return fail("key PEM");
  return CertificatePem{bio_text(cb.get()), bio_text(kb.get())};
}

Result<std::string> detect_local_ip() {
  struct ifaddrs* list = nullptr;
  int rc = getifaddrs(&list);
  if (rc != 0)
    return std::unexpected(AppError::io(
        fmt::format("An error occurred executing the underlying strategy error.\nGetIfAddrs returned error: {}", rc)));
  std::string found;
  for (auto* it = list; it; it = it->ifa_next) {
    // An interface without an address has a null `ifa_addr`.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    char buf[INET_ADDRSTRLEN];
    auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
      found = buf;
      break;
    }
  }
  freeifaddrs(list);
  if (found.empty())
    return std::unexpected(AppError::io("The Local IP Address wasn't available in the network interfaces list/table"));
  return found;
}

void set_local_ip_source(std::function<Result<std::string>()> source) {
  std::lock_guard lock(g_ip_mu);
  g_ip_source = std::move(source);
}

Result<std::string> local_ip() {
  std::function<Result<std::string>()> f;
  {
    std::lock_guard lock(g_ip_mu);
    // Copied under the lock but called outside it, so a slow source blocks nobody and one that
    // calls set_local_ip_source does not deadlock.
    f = g_ip_source;
  }
  return f ? f() : detect_local_ip();
}

Result<CertificatePem> ensure_certificate(const std::filesystem::path& data_dir) {
  const auto dir = data_dir / "lan_server";
  const auto cert_path = dir / "cert.pem";
  const auto key_path = dir / "key.pem";
  struct stat st {};
  // Both files must exist: if one is missing the pair is made anew, since a key fits only its own
  // certificate.
  if (::stat(cert_path.c_str(), &st) == 0 && ::stat(key_path.c_str(), &st) == 0) {
    // A file that exists but cannot be read ends the call with an error; it is not replaced.
    auto cert = TRY(read_text(cert_path));
    auto key = TRY(read_text(key_path));
    if (!near_its_end(cert)) return CertificatePem{std::move(cert), std::move(key)};
    log::info(kLog, "Accesso LAN: certificato in scadenza, ne viene creato uno nuovo");
  }
  TRY(make_folder(dir));
  auto ip = local_ip();
  auto pem = TRY(generate_certificate(ip ? *ip : std::string("127.0.0.1")));
  TRY(write_file(cert_path, pem.cert, 0644));
  TRY(write_file(key_path, pem.key, 0600));
  return pem;
}

}  // namespace mirelva::web::lan_server
