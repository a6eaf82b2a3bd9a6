// The TLS server configuration of the LAN server, built from the two PEM texts.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace mirelva::web::lan_server {

// TLS 1.3 and 1.2, no client certificate, one certificate chain with its key, no ALPN.
class TlsConfig {
 public:
  explicit TlsConfig(SSL_CTX* ctx) : ctx_(ctx) {}
  ~TlsConfig();
  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;
  SSL_CTX* ctx() const { return ctx_; }

 private:
  SSL_CTX* ctx_;
};

// Errors: "Lettura certificato: {}", "Lettura chiave: {}", "Chiave privata mancante",
// "Protocolli TLS: {}", "Config TLS: {}".
Result<std::shared_ptr<TlsConfig>> load_tls_config(std::string_view cert_pem, std::string_view key_pem);

}  // namespace mirelva::web::lan_server
