// The record that the build embeds and the start-up hands to the window shell: product
// information, the main window, the icon set and the update settings.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelva::shell {

class EmbeddedFiles;
class PagePermissions;

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // after '-'
  std::string build;  // after '+'
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowSettings {
  std::string label;
  std::string url;  // the embedded start page
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
};

struct UpdateSettings {
  bool active = true;
  std::vector<std::string> endpoints;
  std::string pubkey;                 // Base64 of a minisign public-key file
  std::string ca_file;                // trusted certificates for the update server; empty: the system's
  std::filesystem::path install_dir;  // the installed tree to replace; empty: the executable's folder
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  UpdateSettings updater;
};

struct BuiltInContext {
  AppConfig config;
  ProductInfo product;
  const uint8_t* default_window_icon = nullptr;  // 32 x 32 RGBA
  size_t default_window_icon_size = 0;
  const EmbeddedFiles* files = nullptr;
  const PagePermissions* permissions = nullptr;
};

// Fixed values of the build.
inline constexpr std::string_view kProductName = "Mirelva";
inline constexpr std::string_view kVersion = "4.5.4";
inline constexpr std::string_view kIdentifier = "it.mirelva.tracciabilita";
inline constexpr std::string_view kDescription = "Tracciabilità Alimentare";
inline constexpr std::string_view kAuthors = "Mirelva";
inline constexpr std::string_view kUpdateHost = "https://aggiornamenti.mirelva.it";
inline constexpr std::string_view kUpdatePath =
    "/updater/latest.php?target={{target}}&arch={{arch}}&current_version={{current_version}}";
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzIyNTFGNDI2RTg1MzU1MApSV1JRTllWdVFoOGxNc0ZIdWpQZ3"
    "ZxbDNrS3lzb2ZTYXdNY2hMYnVneERHTlNvWWxSNjhZeFhvNQo=";

// "Mirelva - Tracciabilità Alimentare {version}"
std::string window_title(const SemVer& v);

// Builds the record. The embedded files and the page permissions are handed in by the caller.
BuiltInContext generated_context(const EmbeddedFiles* files = nullptr, const PagePermissions* permissions = nullptr);

}  // namespace mirelva::shell
