// Writing JSON text: strings escaped, doubles in their shortest form, and the length caps of the
// stored texts.
#include <charconv>
#include <cmath>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// Walks the bytes once and takes one of three paths at each position: a run of plain ASCII, a
// single ASCII byte that needs an escape, or a multi-byte sequence that is checked before it is
// copied.
void write_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative and pass
  // the `c < 0x80` test.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // A run of plain bytes goes in at once.
      std::size_t j = i + 1;
      while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when it is valid UTF-8, U+FFFD otherwise.
    std::size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07;
    // `len` is still 0 for a stray continuation byte or a lead from 0xF8 up; the second test keeps
    // the loop from reading past the end of a cut sequence.
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Refuses overlong forms, values above U+10FFFF and surrogates: C0 AF decodes to 0x2F, which
      // fits one byte, so it is not copied.
      ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
           !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skips only the bad byte, so a valid character right after it survives: E2 41 gives U+FFFD,
      // then "A".
      ++i;
    }
  }
  out += '"';
}

// The cap depends on the key alone, by exact match; a key in neither group gets the short cap.
std::size_t text_cap_for(std::string_view key) {
  static constexpr std::string_view kFree[] = {
      "notes",
      "note",
      "description",
      "reason",
      "corrective_action",
      "corrective_actions",
      "text",
      "message",
      "address",
      "products_used",
      "parts_replaced",
      "delivery_notes",
      "lot_notes",
      "delivery_control_notes",
      "evaluation_result",
      "old_values",
      "new_values",
      "available_fields",
      "allergens",
      "action",
  };
  if (key == "file_path" || key == "path") return kPathMaxChars;
  for (auto k : kFree)
    if (k == key) return kFreeTextMaxChars;
  return kShortTextMaxChars;
}

std::optional<JsonError> text_over_cap(std::string_view key, const std::string& value) {
  const std::size_t cap = text_cap_for(key);
  if (value.size() <= cap) return std::nullopt;  // never more characters than bytes
  std::size_t chars = 0;
  // Counts code points by skipping continuation bytes: "è" is two bytes but one character.
  for (unsigned char c : value)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars <= cap) return std::nullopt;
  JsonError e;
  e.message = "testo troppo lungo: al massimo " + std::to_string(cap) + " caratteri";
  return e;
}

void write_json_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out += t;
  // to_chars writes 2.0 as "2", so ".0" keeps it a float; "1e+30" already reads as one.
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace mirelva::models
