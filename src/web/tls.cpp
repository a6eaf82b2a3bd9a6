/*
 * Turns two PEM texts, a certificate chain and a private key, into an OpenSSL server context owned
 * by a shared TlsConfig. Each text is first cut into decoded blocks, from which the certificates
 * and the first private key are picked; then the context is created, limited in protocols and
 * suites, and given the chain and the key. A failing step ends the load with an error whose prefix
 * names the stage. The detail often comes from OpenSSL's per-thread error queue, so stale entries
 * are cleared before the reads.
 */
#include "web/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

namespace mirelva::web::lan_server {
namespace {

// Takes the newest entry of the error queue, or the fallback when it is empty, then clears the
// whole queue so that an old error is not reported for a later failure.
std::string last_error_text(const char* fallback) {
  unsigned long e = ERR_peek_last_error();
  std::string text;
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text = buf;
  } else {
    text = fallback;
  }
  ERR_clear_error();
  return text;
}

// The label of the BEGIN line, such as "PRIVATE KEY", and the decoded bytes under it.
struct PemBlock {
  std::string name;
  std::vector<unsigned char> der;
};

// Reads every PEM block of the text in order. Text outside blocks is skipped; a block that
// cannot be decoded is an error.
Result<std::vector<PemBlock>> read_blocks(std::string_view text) {
  std::vector<PemBlock> out;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) return std::unexpected(AppError::io(last_error_text("out of memory")));
  ERR_clear_error();
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
      // The end of the text also arrives as a failed read, with the reason "no start line", and
      // ends the loop normally. A text without blocks therefore gives an empty list, which the
      // caller has to check.
      unsigned long e = ERR_peek_last_error();
      if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        break;
      }
      BIO_free(bio);
      return std::unexpected(AppError::io(last_error_text("malformed PEM block")));
    }
    out.push_back(PemBlock{name, std::vector<unsigned char>(data, data + len)});
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  return out;
}

}  // namespace

TlsConfig::~TlsConfig() { SSL_CTX_free(ctx_); }

Result<std::shared_ptr<TlsConfig>> load_tls_config(std::string_view cert_pem, std::string_view key_pem) {
  ERR_clear_error();
  auto cert_blocks = read_blocks(cert_pem);
  if (!cert_blocks) return std::unexpected(AppError::io("Lettura certificato: " + cert_blocks.error().text()));
  // These point into cert_blocks, which must stay unchanged while they are in use.
  std::vector<const PemBlock*> certs;
  for (const auto& b : *cert_blocks)
    if (b.name == "CERTIFICATE") certs.push_back(&b);

  auto key_blocks = read_blocks(key_pem);
  if (!key_blocks) return std::unexpected(AppError::io("Lettura chiave: " + key_blocks.error().text()));
  const PemBlock* key_block = nullptr;
  for (const auto& b : *key_blocks) {
    if (b.name == "RSA PRIVATE KEY" || b.name == "EC PRIVATE KEY" || b.name == "PRIVATE KEY") {
      key_block = &b;
      break;
    }
  }
  if (!key_block) return std::unexpected(AppError::io("Chiave privata mancante"));

  SSL_CTX* raw = SSL_CTX_new(TLS_server_method());
  if (!raw) return std::unexpected(AppError::io("Protocolli TLS: " + last_error_text("SSL_CTX_new failed")));
  // From here the TlsConfig owns the context: each early return below frees it through the
  // destructor, so raw must not be freed by hand.
  auto cfg = std::make_shared<TlsConfig>(raw);
  if (SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(raw, TLS1_3_VERSION) != 1)
    return std::unexpected(AppError::io("Protocolli TLS: " + last_error_text("protocol versions refused")));
  SSL_CTX_set_options(raw, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // TLS 1.2 with forward secrecy and AEAD suites only (no CBC: no padding oracles); TLS 1.3 keeps
  // its own suites, all AEAD.
  if (SSL_CTX_set_cipher_list(raw,
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305") != 1)
    return std::unexpected(AppError::io("Protocolli TLS: " + last_error_text("cipher suites refused")));
  SSL_CTX_set_verify(raw, SSL_VERIFY_NONE, nullptr);
  // Lets a retried write pass the same bytes at another address, which OpenSSL otherwise refuses.
  SSL_CTX_set_mode(raw, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  if (certs.empty()) return std::unexpected(AppError::io("Config TLS: no certificate in the certificate chain"));
  for (size_t i = 0; i < certs.size(); ++i) {
    const unsigned char* p = certs[i]->der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(certs[i]->der.size()));
    if (!x) return std::unexpected(AppError::io("Config TLS: " + last_error_text("invalid certificate")));
    // The first certificate is the server's own and the others its chain: of three, index 0 is
    // used and 1 and 2 are added. Both calls take their own reference, so x is freed either way.
    int ok = i == 0 ? SSL_CTX_use_certificate(raw, x) : SSL_CTX_add1_chain_cert(raw, x);
    X509_free(x);
    if (ok != 1) return std::unexpected(AppError::io("Config TLS: " + last_error_text("certificate refused")));
  }
  const unsigned char* p = key_block->der.data();
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_block->der.size()));
  if (!key) return std::unexpected(AppError::io("Config TLS: " + last_error_text("invalid private key")));
  int ok = SSL_CTX_use_PrivateKey(raw, key);
  EVP_PKEY_free(key);
  // Compares the key with the certificate set above, so the certificate has to be loaded first.
  if (ok != 1 || SSL_CTX_check_private_key(raw) != 1)
    return std::unexpected(
        AppError::io("Config TLS: " + last_error_text("the private key does not match the certificate")));
  return cfg;
}

}  // namespace mirelva::web::lan_server
