// The QR code of an access address: level M kept, smallest version, and the exact SVG form.
#include "web/qr.h"

#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>
#include <regex>

#include "commands/dispatcher.h"
#include "support/lan_fixture.h"

using namespace mirelva;

namespace {

struct Svg {
  int size = 0;  // S
  int u = 0;
  std::vector<std::vector<bool>> dark;  // [row][col], from the path
};

// Reads the SVG back, checking every byte of its fixed form on the way (no regex over the path:
// it is long).
Svg parse_svg(const std::string& svg) {
  Svg out;
  const std::string decl = R"(<?xml version="1.0" standalone="yes"?>)";
  EXPECT_EQ(svg.rfind(decl, 0), 0u);
  auto d_at = svg.find(R"(<path fill="#000" d=")");
  EXPECT_NE(d_at, std::string::npos);
  if (d_at == std::string::npos) return out;
  std::string head = svg.substr(decl.size(), d_at - decl.size());
  std::smatch m;
  static const std::regex head_re(
      R"re(^<svg xmlns="http://www\.w3\.org/2000/svg" version="1\.1" width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)" shape-rendering="crispEdges"><rect x="0" y="0" width="(\d+)" height="(\d+)" fill="#fff"/>$)re");
  EXPECT_TRUE(std::regex_match(head, m, head_re)) << head;
  if (m.empty()) return out;
  out.size = std::stoi(m[1]);
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(std::stoi(m[i]), out.size);
  const std::string tail = R"("/></svg>)";
  EXPECT_TRUE(svg.ends_with(tail));
  size_t dstart = d_at + std::string(R"(<path fill="#000" d=")").size();
  std::string d = svg.substr(dstart, svg.size() - tail.size() - dstart);
  int n = 0;
  // Module count from the size: S = (n + 8) * u with u = ceil(200 / (n + 8)).
  for (int v = 1; v <= 40; ++v) {
    int side = 4 * v + 17 + 8;
    int u = (200 + side - 1) / side;
    if (side * u == out.size) {
      n = 4 * v + 17;
      out.u = u;
    }
  }
  EXPECT_GT(n, 0);
  out.dark.assign(n, std::vector<bool>(n, false));
  // Each piece: M{x} {y}h{u}v{u}H{x}V{y}, nothing between pieces.
  size_t i = 0;
  auto number = [&](char before) -> int {
    EXPECT_EQ(d[i], before);
    ++i;
    size_t j = i;
    while (j < d.size() && std::isdigit(static_cast<unsigned char>(d[j]))) ++j;
    EXPECT_GT(j, i);
    EXPECT_TRUE(j - i == 1 || d[i] != '0');  // no leading zeros
    int v = std::stoi(d.substr(i, j - i));
    i = j;
    return v;
  };
  while (i < d.size()) {
    int x = number('M'), y = number(' ');
    EXPECT_EQ(number('h'), out.u);
    EXPECT_EQ(number('v'), out.u);
    EXPECT_EQ(number('H'), x);
    EXPECT_EQ(number('V'), y);
    int col = x / out.u - 4, row = y / out.u - 4;
    EXPECT_EQ(x % out.u, 0);
    EXPECT_TRUE(row >= 0 && row < n && col >= 0 && col < n);
    if (row >= 0 && row < n && col >= 0 && col < n) out.dark[row][col] = true;
    if (::testing::Test::HasFailure()) break;
  }
  return out;
}

// The error-correction level written in the symbol's format information (00 is M).
int ecc_bits(const Svg& s) {
  static const int cols[] = {0, 1, 2, 3, 4, 5, 7, 8};
  int bits = 0;
  // The first format copy: row 8, columns 0-5, 7, 8 give bits 14..7 (most significant first).
  for (int c : cols) bits = (bits << 1) | (s.dark[8][c] ? 1 : 0);
  bits = (bits << 7);  // the rest is not needed for the level
  return ((bits ^ 0x5412) >> 13) & 0x3;
}

}  // namespace

TEST(LanQr, KnownAddressKeepsLevelMAndTheExactForm) {
  // 29 bytes: version 3 at level M; the library would raise it to Q if allowed.
  std::string url = "https://10.0.0.5:8787/#t=abcd";
  auto svg = web::qr::svg_for(url);
  ASSERT_TRUE(svg);
  auto s = parse_svg(*svg);
  ASSERT_EQ(s.dark.size(), 29u);
  EXPECT_EQ(s.u, 6);
  EXPECT_EQ(s.size, 222);
  EXPECT_EQ(ecc_bits(s), 0);  // M
  auto boosted = qrcodegen::QrCode::encodeText(url.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  auto bs =
      parse_svg(web::qr::svg_from_modules(boosted.getSize(), [&](int r, int c) { return boosted.getModule(c, r); }));
  EXPECT_EQ(ecc_bits(bs), 3);  // Q: the reading of the level is sound
  // The top-left finder pattern gives the first pieces at 4u.
  EXPECT_NE(svg->find(R"(d="M24 24h6v6H24V24M30 24h6v6H30V24)"), std::string::npos);
  // The symbol's modules are the picture's dark pieces, light modules write nothing.
  int dark = 0;
  for (auto& row : s.dark)
    for (bool b : row) dark += b;
  size_t pieces = 0;
  for (size_t p = svg->find('M'); p != std::string::npos; p = svg->find('M', p + 1)) ++pieces;
  EXPECT_EQ(pieces, static_cast<size_t>(dark));
}

TEST(LanQr, SizesAndLimits) {
  auto empty = web::qr::svg_for("");
  ASSERT_TRUE(empty);
  auto s = parse_svg(*empty);
  EXPECT_EQ(s.dark.size(), 21u);
  EXPECT_EQ(s.size, 203);
  EXPECT_NE(empty->find(R"(d="M28 28h7v7H28V28)"), std::string::npos);

  std::string fits(2331, 'a');  // lower-case letters are encoded as bytes
  auto big = web::qr::svg_for(fits);
  ASSERT_TRUE(big);
  auto b = parse_svg(*big);
  EXPECT_EQ(b.dark.size(), 177u);
  EXPECT_EQ(b.size, 370);
  EXPECT_EQ(ecc_bits(b), 0);
  auto over = web::qr::svg_for(std::string(2332, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), AppError::io("data too long"));
  // A NUL byte inside the text is encoded, not cut off.
  auto with_nul = web::qr::svg_for(std::string("a\0b", 3));
  auto plain = web::qr::svg_for("a");
  ASSERT_TRUE(with_nul && plain);
  EXPECT_NE(*with_nul, *plain);
}

TEST(LanQr, PageCommand) {
  test::lan::LanEnv env;
  commands::Dispatcher d(env.app);
  auto r = d.call("lan_qr", commands::Arguments::from_text(R"({"url":"https://10.0.0.5:8787/#access_token=x"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, commands::Json(*web::qr::svg_for("https://10.0.0.5:8787/#access_token=x")));
  auto too_long = d.call("lan_qr", commands::Arguments(commands::Json{{"url", std::string(3000, 'a')}}));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), commands::Json("data too long"));
  auto missing = d.call("lan_qr", commands::Arguments::from_text("{}"));
  EXPECT_FALSE(missing);
  auto wrong = d.call("lan_qr", commands::Arguments::from_text(R"({"url":5})"));
  EXPECT_FALSE(wrong);
}
