// What the self-update tests need: a throwaway minisign key that signs packages, a tar.gz writer
// for packages (hostile ones included), and an update server over HTTPS on loopback that answers
// the manifest and the package as a test sets them.
#pragma once

#include <httplib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirelva::test {

class TestSigner {
 public:
  TestSigner();
  // The minisign public-key file, Base64 encoded (the form of the built-in record).
  std::string public_key_base64() const;
  // A .minisig file for `data`: "ED" (BLAKE2b-512 prehashed) or "Ed" (the data itself).
  std::string sign(
      std::string_view data, bool prehashed = true,
      const std::string& trusted_comment = "timestamp:1700000000\tfile:mirelva.tar.gz\tversion:4.6.0") const;

 private:
  std::array<uint8_t, 8> id_{};
  std::array<uint8_t, 32> pk_{};
  std::array<uint8_t, 64> sk_{};
};

struct TarMember {
  std::string name;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link, '1' hard link, '3' character device
  std::string data{};
  std::string link{};
  uint32_t mode = 0644;
};
// The members as a gzip-compressed ustar archive.
std::string tar_gz(const std::vector<TarMember>& members);

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The endpoint template the application fills in.
  std::string endpoint() const {
    return base() + "/updater/latest.php?target={{target}}&arch={{arch}}&current_version={{current_version}}";
  }
  const std::filesystem::path& ca_file() const { return cert_; }

  // The manifest answer: a status and a body (204 with no body means no update).
  void set_manifest(int status, std::string body);
  // The package served at /pkg/mirelva.tar.gz, with or without a Content-Length.
  void set_package(std::string bytes, bool announce_length = true);
  std::string package_url() const { return base() + "/pkg/mirelva.tar.gz"; }
  // The query of the last manifest request.
  std::string last_query() const;

 private:
  std::filesystem::path dir_, cert_, key_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  int manifest_status_ = 204;
  std::string manifest_;
  std::string package_;
  bool announce_ = true;
  std::string last_query_;
};

}  // namespace mirelva::test
