// The self-update service: reads the update manifest from the update server, compares versions,
// downloads the package, checks its minisign signature and swaps the installed tree.
//
// The manifest is a JSON object:
//   {"version": "4.6.0", "notes": "…", "pub_date": "2026-12-01T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/mirelva-4.6.0-linux-x86_64.tar.gz",
//                                   "signature": "<the .minisig file, or its Base64>"}}}
// An answer 204 (no content), or a version not above the running one, means no update.
// The signature's trusted comment names the version it was made for ("version:4.6.0", among
// other tab- or blank-separated items): a package installs only when that signed version is
// the manifest's and above the running one, so an older signed package cannot be replayed.
// The package is a tar.gz of the installed tree (what `cmake --install` writes into the prefix).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "shell/core/context.h"

namespace mirelva::shell::updater {

// An endpoint address as parsed (HTTPS only is accepted by the builder).
struct Url {
  std::string text;
  std::string scheme;
  std::string host;
};

// Parses one address; the error is the URL parser's text.
Result<Url> parse_url(const std::string& text);

// -1, 0 or 1 as `a` is below, equal to or above `b` (semantic-version precedence; build ignored).
int compare_versions(const SemVer& a, const SemVer& b);

// What the manifest offers.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Called once per received chunk with its length and the announced total length.
using ChunkFn = std::function<void(size_t chunk, std::optional<uint64_t> total)>;
using DoneFn = std::function<void()>;

class Updater {
 public:
  // Asks the endpoints in order; the first that answers decides.
  Result<std::optional<Update>> check() const;
  // Downloads, verifies and installs `update`; `done` runs after the last chunk, before the check.
  Result<void> download_and_install(const Update& update, const ChunkFn& chunk, const DoneFn& done) const;

 private:
  friend class UpdaterBuilder;
  UpdateSettings settings_;
  SemVer current_;
  std::vector<Url> endpoints_;
  std::filesystem::path install_dir_;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdateSettings settings, SemVer current);
  // Replaces the configured endpoints; refuses an empty list and any address that is not HTTPS.
  Result<void> endpoints(std::vector<Url> list);
  // Checks the public key and finds the installed tree.
  Result<Updater> build() &&;

 private:
  UpdateSettings settings_;
  SemVer current_;
  std::vector<Url> endpoints_;
};

// The version a trusted comment names after "version:", or none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The largest package accepted, in bytes.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

}  // namespace mirelva::shell::updater
