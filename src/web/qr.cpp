/*
 * Turns a text into a QR symbol and the symbol into an SVG string. svg_for picks the densest
 * segment type that fits the whole text, lets the library choose version and mask, and passes
 * module lookups to svg_from_modules, which does the drawing without knowing the library. Library
 * exceptions become error results.
 */
#include "web/qr.h"

#include <fmt/format.h>

#include <cstdint>
#include <qrcodegen.hpp>
#include <vector>

namespace mirelva::web::qr {

std::string svg_from_modules(int n, const std::function<bool(int, int)>& dark) {
  const int side = n + 8;
  // Rounds up in integers. For n = 21, side is 29 and u = 228 / 29 = 7, a picture of 203 px; for n
  // = 177, side is 185 and u = 2, giving 370 px.
  const int u = (200 + side - 1) / side;  // smallest whole module size giving at least 200 px
  const int s = side * u;
  std::string out;
  out.reserve(256 + static_cast<size_t>(n) * n * 12);
  out += R"(<?xml version="1.0" standalone="yes"?>)";
  fmt::format_to(
      std::back_inserter(out),
      R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{0}" height="{0}" viewBox="0 0 {0} {0}" shape-rendering="crispEdges">)",
      s);
  fmt::format_to(std::back_inserter(out), R"(<rect x="0" y="0" width="{0}" height="{0}" fill="#fff"/>)", s);
  out += R"(<path fill="#000" d=")";
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      if (!dark(row, col)) continue;
      const int x = (col + 4) * u;
      const int y = (row + 4) * u;
      // Draws one closed square per dark module, with the 4-module margin already in x and y. With
      // u = 7 the top left module becomes "M28 28h7v7H28V28".
      fmt::format_to(std::back_inserter(out), "M{0} {1}h{2}v{2}H{0}V{1}", x, y, u);
    }
  }
  out += R"("/></svg>)";
  return out;
}

Result<std::string> svg_for(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::vector<QrSegment> segs;
  // The library's text helpers stop at a NUL byte; such texts go in as plain bytes.
  const bool has_nul = text.find('\0') != std::string_view::npos;
  std::string z(text);
  if (text.empty()) {
    // no segment: the smallest symbol
  } else if (!has_nul && QrSegment::isNumeric(z.c_str())) {
    segs.push_back(QrSegment::makeNumeric(z.c_str()));
  } else if (!has_nul && QrSegment::isAlphanumeric(z.c_str())) {
    segs.push_back(QrSegment::makeAlphanumeric(z.c_str()));
  } else {
    segs.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
  }
  try {
    QrCode code = QrCode::encodeSegments(segs, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1,
                                         /*boostEcl=*/false);
    // getModule takes x first, so the column goes before the row; swapping them would mirror the
    // symbol along its diagonal.
    return svg_from_modules(code.getSize(), [&](int row, int col) { return code.getModule(col, row); });
  } catch (const qrcodegen::data_too_long&) {
    return std::unexpected(AppError::io("data too long"));
  } catch (const std::exception& e) {
    return std::unexpected(AppError::io(std::string(e.what())));
  }
}

}  // namespace mirelva::web::qr
