// The certificate and key files, read back with OpenSSL; the TLS configuration's refusals;
// the address detection.
#include "web/certificate.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_env.h"
#include "web/tls.h"

using namespace mirelva;
namespace lan = mirelva::web::lan_server;

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

X509* parse_cert(const std::string& pem) {
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  return x;
}

// The PEM form: BEGIN line, Base64 lines of 64 characters (the last one shorter), END line,
// each ending in a single line feed.
void expect_pem_form(const std::string& pem, const std::string& label) {
  ASSERT_EQ(pem.rfind("-----BEGIN " + label + "-----\n", 0), 0u);
  ASSERT_TRUE(pem.ends_with("-----END " + label + "-----\n"));
  EXPECT_EQ(pem.find('\r'), std::string::npos);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < pem.size()) {
    auto lf = pem.find('\n', pos);
    lines.push_back(pem.substr(pos, lf - pos));
    pos = lf + 1;
  }
  for (size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << label << " line " << i;
  EXPECT_LE(lines[lines.size() - 2].size(), 64u);
}

}  // namespace

TEST(LanCertificate, NewInstallationWritesTheExpectedCertificate) {
  test::TempDir dir;
  lan::set_local_ip_source([]() -> Result<std::string> { return "192.0.2.77"; });
  auto pem = lan::ensure_certificate(dir.path());
  lan::set_local_ip_source({});
  ASSERT_TRUE(pem) << pem.error().text();
  auto folder = dir.path() / "lan_server";
  EXPECT_EQ(read_file(folder / "cert.pem"), pem->cert);
  EXPECT_EQ(read_file(folder / "key.pem"), pem->key);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  expect_pem_form(pem->cert, "CERTIFICATE");
  expect_pem_form(pem->key, "PRIVATE KEY");

  // The key: PKCS#8 of an EC P-256 key, 138 bytes of DER, the inner key without parameters.
  BIO* kb = BIO_new_mem_buf(pem->key.data(), static_cast<int>(pem->key.size()));
  PKCS8_PRIV_KEY_INFO* p8 = PEM_read_bio_PKCS8_PRIV_KEY_INFO(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  ASSERT_TRUE(p8);
  unsigned char* der = nullptr;
  int der_len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  EXPECT_EQ(der_len, 138);
  OPENSSL_free(der);
  EVP_PKEY* key = EVP_PKCS82PKEY(p8);
  PKCS8_PRIV_KEY_INFO_free(p8);
  ASSERT_TRUE(key);
  char curve[64] = "";
  size_t curve_len = 0;
  EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve, &curve_len);
  EXPECT_STREQ(curve, "prime256v1");

  X509* x = parse_cert(pem->cert);
  ASSERT_TRUE(x);
  EXPECT_EQ(X509_get_version(x), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(x), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_verify(x, key), 1);  // self-signed with this key
  EXPECT_EQ(X509_check_private_key(x, key), 1);

  // Serial: the first 20 bytes of SHA-256 over the uncompressed point, top bit cleared.
  unsigned char point[65];
  size_t point_len = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &point_len), 1);
  ASSERT_EQ(point_len, 65u);
  EXPECT_EQ(point[0], 0x04);
  unsigned char digest[32];
  SHA256(point, 65, digest);
  digest[0] &= 0x7F;
  BIGNUM* want = BN_bin2bn(digest, 20, nullptr);
  BIGNUM* got = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
  EXPECT_EQ(BN_cmp(want, got), 0);
  EXPECT_EQ(BN_is_negative(got), 0);
  BN_free(want);
  BN_free(got);

  // Issuer and subject: one common name in UTF8String.
  for (X509_NAME* name : {X509_get_subject_name(x), X509_get_issuer_name(x)}) {
    ASSERT_EQ(X509_NAME_entry_count(name), 1);
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), NID_commonName);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(e)), V_ASN1_UTF8STRING);
  }
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);

  // Validity: from a day ago, for two years.
  int days = 0, secs = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &secs, nullptr, X509_get0_notBefore(x)), 1);
  EXPECT_LE(days * 86400 + secs, -86000);
  EXPECT_GE(days * 86400 + secs, -86500);
  ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(x), X509_get0_notAfter(x)), 1);
  EXPECT_EQ(days, 2 * 365 + 1);

  // Public key: id-ecPublicKey on prime256v1.
  EVP_PKEY* pub = X509_get0_pubkey(x);
  EXPECT_EQ(EVP_PKEY_get_base_id(pub), EVP_PKEY_EC);

  // Exactly one extension: a non-critical subject alternative name with one IP address.
  ASSERT_EQ(X509_get_ext_count(x), 1);
  X509_EXTENSION* ext = X509_get_ext(x, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_subject_alt_name);
  EXPECT_EQ(X509_EXTENSION_get_critical(ext), 0);
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_TRUE(names);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(gn->type, GEN_IPADD);
  ASSERT_EQ(ASN1_STRING_length(gn->d.iPAddress), 4);
  const unsigned char* ip = ASN1_STRING_get0_data(gn->d.iPAddress);
  EXPECT_EQ(std::vector<int>(ip, ip + 4), (std::vector<int>{192, 0, 2, 77}));
  GENERAL_NAMES_free(names);
  X509_free(x);
  EVP_PKEY_free(key);

  // The TLS configuration takes them.
  EXPECT_TRUE(lan::load_tls_config(pem->cert, pem->key));
}

TEST(LanCertificate, FilesAreKeptThenRemadeWhenOneIsMissing) {
  test::TempDir dir;
  lan::set_local_ip_source([]() -> Result<std::string> { return std::unexpected(AppError::io("none")); });
  auto first = lan::ensure_certificate(dir.path());
  ASSERT_TRUE(first);
  // Detection failed: the certificate names 127.0.0.1.
  X509* x = parse_cert(first->cert);
  EXPECT_EQ(X509_check_ip_asc(x, "127.0.0.1", 0), 1);
  X509_free(x);
  auto second = lan::ensure_certificate(dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->cert, first->cert);
  EXPECT_EQ(second->key, first->key);
  std::filesystem::remove(dir.path() / "lan_server" / "key.pem");
  auto third = lan::ensure_certificate(dir.path());
  lan::set_local_ip_source({});
  ASSERT_TRUE(third);
  EXPECT_NE(third->key, first->key);
  EXPECT_NE(third->cert, first->cert);
  X509* a = parse_cert(first->cert);
  X509* b = parse_cert(third->cert);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a), X509_get0_serialNumber(b)), 0);
  X509_free(a);
  X509_free(b);
  // A file that is not UTF-8 is a read failure.
  std::ofstream(dir.path() / "lan_server" / "cert.pem", std::ios::binary) << "\xff\xfe";
  auto bad = lan::ensure_certificate(dir.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AppError::io("stream did not contain valid UTF-8"));
}

// A certificate near its end is renewed at the start (a new key with it); one with time left is kept.
TEST(LanCertificate, RenewedNearItsEnd) {
  struct Case {
    long days_left;
    bool renewed;
  };
  for (auto c : std::vector<Case>{
           {-10, true}, {1, true}, {lan::kRenewDays - 1, true}, {lan::kRenewDays + 2, false}, {400, false}}) {
    test::TempDir dir;
    auto first = lan::ensure_certificate(dir.path());
    ASSERT_TRUE(first);
    // The same certificate, re-signed with its end moved to `days_left` from now.
    X509* x = parse_cert(first->cert);
    BIO* kb = BIO_new_mem_buf(first->key.data(), static_cast<int>(first->key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    ASSERT_TRUE(x && key);
    X509_time_adj_ex(X509_getm_notAfter(x), static_cast<int>(c.days_left), 0, nullptr);
    ASSERT_GT(X509_sign(x, key, EVP_sha256()), 0);
    BIO* cb = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cb, x);
    char* data = nullptr;
    long n = BIO_get_mem_data(cb, &data);
    const std::string moved(data, static_cast<size_t>(n));
    BIO_free(cb);
    X509_free(x);
    EVP_PKEY_free(key);
    std::ofstream(dir.path() / "lan_server" / "cert.pem", std::ios::binary | std::ios::trunc) << moved;

    auto again = lan::ensure_certificate(dir.path());
    ASSERT_TRUE(again) << c.days_left;
    EXPECT_EQ(again->cert != moved, c.renewed) << c.days_left;
    EXPECT_EQ(again->key != first->key, c.renewed) << c.days_left;
    EXPECT_EQ(read_file(dir.path() / "lan_server" / "cert.pem"), again->cert) << c.days_left;
    EXPECT_TRUE(lan::load_tls_config(again->cert, again->key)) << c.days_left;
  }
}

TEST(LanCertificate, TlsConfigurationRefusals) {
  auto a = lan::generate_certificate("127.0.0.1");
  auto b = lan::generate_certificate("127.0.0.1");
  ASSERT_TRUE(a && b);
  struct Case {
    std::string cert, key, prefix;
  };
  std::vector<Case> cases = {
      {a->cert, a->cert, "Chiave privata mancante"},
      {a->cert, "", "Chiave privata mancante"},
      {a->cert, b->key, "Config TLS: "},
      {"", a->key, "Config TLS: "},
      {"-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n", a->key, "Lettura certificato: "},
      {a->cert, "-----BEGIN PRIVATE KEY-----\n@@@@\n-----END PRIVATE KEY-----\n", "Lettura chiave: "},
  };
  for (const auto& c : cases) {
    auto r = lan::load_tls_config(c.cert, c.key);
    ASSERT_FALSE(r) << c.prefix;
    EXPECT_EQ(r.error().text().rfind(c.prefix, 0), 0u) << r.error().text();
    if (c.prefix == "Chiave privata mancante") {
      EXPECT_EQ(r.error(), AppError::io(c.prefix));
    }
  }
  // A certificate and key of another origin: an RSA key in PKCS#1 form, after other blocks.
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  X509* x = X509_new();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, rsa);
  X509_sign(x, rsa, EVP_sha256());
  BIO* cb = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cb, x);
  BIO* kb = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(kb, x);  // a block of another kind first
  PEM_write_bio_PrivateKey_traditional(kb, rsa, nullptr, nullptr, 0, nullptr, nullptr);  // "RSA PRIVATE KEY"
  char* p = nullptr;
  std::string cert(p, 0), key;
  long n = BIO_get_mem_data(cb, &p);
  cert.assign(p, static_cast<size_t>(n));
  n = BIO_get_mem_data(kb, &p);
  key.assign(p, static_cast<size_t>(n));
  EXPECT_NE(key.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
  auto r = lan::load_tls_config(cert, key);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  BIO_free(cb);
  BIO_free(kb);
  X509_free(x);
  EVP_PKEY_free(rsa);
}

TEST(LanCertificate, AddressDetection) {
  auto ip = lan::detect_local_ip();
  if (ip) {
    EXPECT_NE(ip->rfind("127.", 0), 0u) << *ip;
  }
  // In a network namespace of its own only the loopback interface exists.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    std::string out;
    if (::unshare(CLONE_NEWNET) != 0) {
      out = "SKIP";
    } else {
      auto r = lan::detect_local_ip();
      out = r ? "OK " + *r : r.error().text();
    }
    ssize_t w = ::write(pipefd[1], out.data(), out.size());
    (void)w;
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  ::waitpid(pid, nullptr, 0);
  if (got == "SKIP") GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(got, "The Local IP Address wasn't available in the network interfaces list/table");
}
