/*
 * Builds the start-up record from the build's fixed constants, and turns version text into numbers
 * and back. generated_context parses kVersion once and uses the result for both the product data
 * and the window title. The files and permissions are borrowed from the caller, so they must
 * outlive the record, while the icon is computed at compile time and lasts as long as the program.
 */
#include "shell/core/context.h"

#include <fmt/format.h>

#include <charconv>

namespace mirelva::shell {
namespace {

// Takes plain decimal digits: "0" passes, while "", "01", "+1" and a value beyond 64 bits fail.
// The end-pointer test refuses trailing text such as "3x".
bool parse_number(std::string_view s, uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// A 32 x 32 RGBA icon: the brand green disc on transparency.
struct Icon {
  std::array<uint8_t, 32 * 32 * 4> px{};
  constexpr Icon() {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Doubled coordinates put the centre between pixels 15 and 16 without fractions, so 30
        // stands for a radius of 15 pixels. In row 15, x = 0 gives 961 + 1 > 900 and stays clear,
        // while x = 1 gives 841 + 1 and is painted.
        int dx = 2 * x - 31, dy = 2 * y - 31;
        bool in = dx * dx + dy * dy <= 30 * 30;
        size_t i = static_cast<size_t>((y * 32 + x) * 4);
        px[i] = in ? 0x2e : 0;
        px[i + 1] = in ? 0x8b : 0;
        px[i + 2] = in ? 0x57 : 0;
        px[i + 3] = in ? 0xff : 0;
      }
  }
};
constexpr Icon kIcon{};

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part is cut off first because it may hold a '-' itself: "1.2.3+a-b" has build "a-b"
  // and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::string window_title(const SemVer& v) {
  return fmt::format("Mirelva - Tracciabilità Alimentare {}", v.to_string());
}

BuiltInContext generated_context(const EmbeddedFiles* files, const PagePermissions* permissions) {
  BuiltInContext c;
  c.product.name = std::string(kProductName);
  // The result is dereferenced directly, so kVersion must keep the three-number form that parse
  // accepts.
  c.product.version = *SemVer::parse(kVersion);
  c.product.authors = std::string(kAuthors);
  c.product.description = std::string(kDescription);
  c.product.package_name = std::string(kProductName);

  c.config.product_name = std::string(kProductName);
  c.config.version = std::string(kVersion);
  c.config.identifier = std::string(kIdentifier);
  WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = window_title(c.product.version);
  main.width = 1024;
  main.height = 550;
  main.min_width = 900;
  main.min_height = 500;
  main.maximized = true;
  c.config.windows.push_back(main);
  c.config.frontend_dist = "ui";
  c.config.icons = {"icons/mirelva-logo-32x32.png",   "icons/mirelva-logo-64x64.png", "icons/mirelva-logo-128x128.png",
                    "icons/mirelva-logo-512X512.png", "icons/mirelva-logo.icns",      "icons/mirelva-logo.ico"};
  c.config.macos_minimum_system_version = "10.13";
  c.config.updater.active = true;
  c.config.updater.endpoints = {std::string(kUpdateHost) + std::string(kUpdatePath)};
  c.config.updater.pubkey = std::string(kUpdatePublicKey);

  c.default_window_icon = kIcon.px.data();
  c.default_window_icon_size = kIcon.px.size();
  c.files = files;
  c.permissions = permissions;
  return c;
}

}  // namespace mirelva::shell
