// The LAN server's identity: a self-signed certificate and its key, made once per installation
// and kept as two PEM files in <data>/lan_server, and the detection of this machine's IPv4
// address on the local network.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/errors.h"

namespace mirelva::web::lan_server {

struct CertificatePem {
  std::string cert;  // one CERTIFICATE block
  std::string key;   // one PRIVATE KEY (PKCS#8) block
};

// Certificates are made valid for two years (within the 825 days TLS checkers accept) and
// renewed (key and certificate) at a start within this many days of their end.
inline constexpr int kRenewDays = 30;

// Reads <data>/lan_server/{cert.pem,key.pem} when both exist and the certificate is not near its
// end; otherwise makes a new key and certificate for the detected address (127.0.0.1 when
// detection fails) and writes both.
// The folder is made 0700 and key.pem 0600.
Result<CertificatePem> ensure_certificate(const std::filesystem::path& data_dir);

// Makes an EC P-256 key and a self-signed certificate whose only extension is one IP
// subject alternative name. "Generazione certificato: {}" on failure.
Result<CertificatePem> generate_certificate(const std::string& ipv4);

// The first IPv4 address of a non-loopback interface, in dotted form.
Result<std::string> detect_local_ip();

// Replaces the address detection used by ensure_certificate and start_server (a machine whose
// LAN address comes from elsewhere, tests); an empty function restores the system's.
void set_local_ip_source(std::function<Result<std::string>()> source);
Result<std::string> local_ip();

}  // namespace mirelva::web::lan_server
