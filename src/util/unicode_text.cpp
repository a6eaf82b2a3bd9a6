/*
 * Checks, counts and trims UTF-8 text. Counting and trimming step through the bytes with one
 * lenient decoder that always advances, so they end on malformed input too. The validity check has
 * its own strict loop.
 */
#include "util/unicode_text.h"

#include <cstdint>

namespace mirelva::util {
namespace {

// Decodes the code point at `i` (valid UTF-8 assumed where it matters); gives its length.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
  // A sequence cut off by the end of the text is taken as a single byte, so nothing past the end
  // is read.
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    cp = c;
    return 1;
  }
  // Keeps the payload bits of the lead byte, then appends six per continuation byte: C3 A8 gives
  // 0x03, then 0x03 << 6 | 0x28 = 0xE8.
  cp = c & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return n;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf)
      n = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
      n = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
      n = 4, cp = c & 0x07;
    else
      return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, ED A0 80 to 0xD800. Two-byte
    // overlongs are already out, since C0 and C1 are not accepted as lead bytes.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

size_t utf8_length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    i += decode(s, i, cp);
    ++count;
  }
  return count;
}

std::string trim_unicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    uint32_t cp;
    size_t n = decode(s, begin, cp);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  // For text of white space alone both stay at its size, and the result is empty.
  size_t end = begin;
  // Walk forward, remembering the end of the last character that is not white space.
  for (size_t i = begin; i < s.size();) {
    uint32_t cp;
    size_t n = decode(s, i, cp);
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace mirelva::util
