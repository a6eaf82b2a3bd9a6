/*
 * Parses JSON text into a tree of values and words the errors for text or values that are refused.
 * One Parser walks the text once, keeping its open arrays and objects on its own stack of frames
 * instead of recursing. Its reading helpers return an empty string on success and a message
 * otherwise, and the main loop turns that message into a JsonError at the position reached.
 * Repeated keys do not stop the walk: they are collected beside the value, and the strict entry
 * point turns the first of them into an error. Errors about a value's type or content carry a path
 * rather than a line and column.
 */
#include "models/payload.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "util/text.h"

namespace mirelva::models {

// ------------------------------------------------------------------------------------ errors
std::string JsonError::location() const {
  // Segments are joined with dots, except that an array index attaches directly: "a", "[0]", "b"
  // gives a[0].b. The size test comes before front() because an empty string is a possible key.
  std::string out;
  for (const auto& seg : path) {
    if (!out.empty() && !(seg.size() > 0 && seg.front() == '[')) out.push_back('.');
    out += seg;
  }
  return out;
}

std::string JsonError::to_string() const {
  std::string out;
  // The path goes before the message and the position after it, each only when present, so an
  // error with neither prints as the bare message.
  if (!path.empty()) out = location() + ": ";
  out += message;
  if (line > 0) out += fmt::format(" at line {} column {}", line, column);
  return out;
}

// Inserting at the front lets an error gather its path from the inside out: at("b"), then
// at("[0]"), then at("a") leaves a, [0], b. The result refers to this same object, so it must be
// moved from before a temporary ends.
JsonError&& JsonError::at(std::string segment) && {
  path.insert(path.begin(), std::move(segment));
  return std::move(*this);
}

namespace {
// Sets no line or column, since the value at fault has already been taken out of its text.
JsonError data_error(std::string msg) {
  JsonError e;
  e.category = JsonError::Category::Data;
  e.message = std::move(msg);
  return e;
}
}  // namespace

JsonError missing_field(std::string_view key) { return data_error(fmt::format("missing field `{}`", key)); }
JsonError duplicate_field(std::string_view key) { return data_error(fmt::format("duplicate field `{}`", key)); }
// Shows the value itself as well as its kind: the number 5 gives "invalid type: integer `5`,
// expected ...", with the caller's wording at the end.
JsonError invalid_type(const Json& got, std::string_view expected) {
  return data_error(fmt::format("invalid type: {}, expected {}", unexpected_text(got), expected));
}
JsonError invalid_value(const Json& got, std::string_view expected) {
  return data_error(fmt::format("invalid value: {}, expected {}", unexpected_text(got), expected));
}
JsonError invalid_length(std::size_t len, std::string_view expected) {
  return data_error(fmt::format("invalid length {}, expected {}", len, expected));
}

// Writes the shortest digits that read back as the same double, and keeps a point or an exponent
// in every finite result so that it cannot be taken for an integer. NaN, the infinities and both
// zeros are answered first, as the digit handling below does not cover them.
std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // The shortest scientific form of a double takes at most 24 characters, so the conversion cannot
  // run out of room.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "-d.ddde+XX"
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto epos = sci.find('e');
  // The digits are kept without their point, so that each layout below can place it anew: 1234.5
  // arrives as 1.2345e+03 and becomes "12345" with exponent 3.
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  const int n = static_cast<int>(digits.size());
  const int kk = exp + 1;  // position of the decimal point from the first digit
  // A whole number is padded with zeros up to its point: 1e15 has n = 1 and kk = 16, so 15 zeros
  // and ".0" follow the 1. With 1e16, kk is 17 and the exponent form is used.
  if (kk >= n && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: "12345" with kk = 4 gives 1234.5.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions get -kk zeros after the point: 0.001 has kk = -2 and gives "0." + "00" +
    // "1". The last exponent written this way is -5; 1e-6 has kk = -5 and keeps its exponent.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    // kk - 1 is the exponent again, written without a plus sign or padding: 1.5e20, 1e-6.
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// Scalars are shown with their content, while arrays and objects are named by kind only, so a
// large container does not end up in a message.
std::string unexpected_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    // Signed and unsigned integers read the same in a message. The parser stores every integer
    // without a minus sign as unsigned, so both kinds do occur.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(v.get<double>()));
    case Json::value_t::string:
      return "string " + util::debug_quote(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      return "unit value";
  }
  return "unit value";
}

// ------------------------------------------------------------------------------------ parsing
namespace {

using Container = Json::object_t::Container;

// One container still open. Its node points into the tree being built and stays valid because a
// parent gains no further element until the child's frame has been popped.
struct Frame {
  Json* node;
  bool object;
  std::string segment;                                 // how the parent reaches this node ("" for the root)
  std::string key;                                     // object: the key whose value comes next
  std::unordered_map<std::string, std::size_t> index;  // object: key -> position
};

// Reads one text once: the position only starts at zero and is not reset. On failure the helpers
// leave the position at the offending character, because the error's line and column are taken
// from it.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Alternates between two states: a value is expected, or a value has just ended. A nonempty
  // container returns to the first state for its contents; a scalar or an empty container goes on
  // to the second, which closes containers until a comma asks for another value or the stack is
  // empty.
  Decoded<ParsedJson> run() {
    ParsedJson out;
    std::vector<Frame> stack;
    stack.reserve(16);
    for (;;) {
      // ---- a value is expected here
      skip_ws();
      if (at_end()) return fail(eof_text(stack));
      const char c = s_[p_];
      if (c == '{' || c == '[') {
        // Checked before the bracket is consumed, so the error points at the bracket that would go
        // one level too deep. Only open containers count towards the limit.
        if (stack.size() >= kMaxDepth) return fail("recursion limit exceeded");
        ++p_;
        const bool obj = c == '{';
        // The empty container is put into its parent before its own frame is pushed, since place()
        // takes the top of the stack as the parent.
        auto [node, seg] = place(out, stack, obj ? Json::object() : Json::array());
        stack.push_back(Frame{node, obj, std::move(seg), {}, {}});
        skip_ws();
        if (at_end()) return fail(eof_text(stack));
        if (obj) {
          if (s_[p_] == '}') {
            ++p_;
            stack.pop_back();
          } else {
            if (auto e = read_key(stack.back()); !e.empty()) return fail(e);
            continue;
          }
        } else {
          if (s_[p_] == ']') {
            ++p_;
            stack.pop_back();
          } else {
            continue;
          }
        }
      } else {
        Json v;
        if (auto e = scalar(v); !e.empty()) return fail(e);
        place(out, stack, std::move(v));
      }
      // ---- a value has just ended: close containers until one wants another value
      bool more = false;
      while (!more) {
        skip_ws();
        // With no container left open the root value is complete, and only whitespace may follow
        // it.
        if (stack.empty()) {
          if (!at_end()) return fail("trailing characters");
          return out;
        }
        if (at_end()) return fail(eof_text(stack));
        Frame& f = stack.back();
        const char d = s_[p_];
        if (f.object) {
          if (d == ',') {
            ++p_;
            skip_ws();
            // read_key looks at the current character without a bounds check, so the end of the
            // text has to be ruled out here.
            if (at_end()) return fail(eof_text(stack));
            if (s_[p_] == '}') return fail("trailing comma");
            if (auto e = read_key(f); !e.empty()) return fail(e);
            more = true;
          } else if (d == '}') {
            ++p_;
            stack.pop_back();
          } else {
            return fail("expected `,` or `}`");
          }
        } else {
          if (d == ',') {
            ++p_;
            skip_ws();
            // The end of the text is not reported here: the loop goes back to expecting a value,
            // and the check there reports it.
            if (!at_end() && s_[p_] == ']') return fail("trailing comma");
            more = true;
          } else if (d == ']') {
            ++p_;
            stack.pop_back();
          } else {
            return fail("expected `,` or `]`");
          }
        }
      }
    }
  }

 private:
  bool at_end() const { return p_ >= s_.size(); }
  void skip_ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\t' || s_[p_] == '\r')) ++p_;
  }

  static std::string eof_text(const std::vector<Frame>& stack) {
    if (stack.empty()) return "EOF while parsing a value";
    return stack.back().object ? "EOF while parsing an object" : "EOF while parsing a list";
  }

  // The position alone decides the category, whatever the message: at the end of the text the
  // error is Eof, otherwise Syntax. Lines are counted only now, so a successful parse does not pay
  // for it.
  std::unexpected<JsonError> fail(std::string msg) const {
    JsonError e;
    e.category = at_end() ? JsonError::Category::Eof : JsonError::Category::Syntax;
    e.message = std::move(msg);
    std::size_t line = 1, line_start = 0;
    const std::size_t end = std::min(p_, s_.size());
    for (std::size_t i = 0; i < end; ++i)
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    e.line = line;
    // Columns count bytes from 1. For {"a" 1} the parser stops at offset 5, giving column 6; at
    // the end of the text the column is the length of the last line.
    e.column = end - line_start + (p_ < s_.size() ? 1 : 0);
    return std::unexpected(std::move(e));
  }

  // Puts a finished or freshly opened value where the parser stands; gives its address and the
  // path segment that reaches it.
  std::pair<Json*, std::string> place(ParsedJson& out, std::vector<Frame>& stack, Json v) {
    if (stack.empty()) {
      out.value = std::move(v);
      return {&out.value, {}};
    }
    Frame& f = stack.back();
    if (!f.object) {
      auto& arr = f.node->get_ref<Json::array_t&>();
      std::string seg = "[" + std::to_string(arr.size()) + "]";
      arr.push_back(std::move(v));
      return {&arr.back(), std::move(seg)};
    }
    // Goes straight to the container beneath the object, which does not look for an existing key
    // when appending. The frame's index is therefore what keeps a key from being entered twice.
    auto& vec = static_cast<Container&>(f.node->get_ref<Json::object_t&>());
    auto it = f.index.find(f.key);
    if (it != f.index.end()) {
      DuplicateKey dup;
      // Starts at 1 because the root has no segment. In {"a":[{"b":1,"b":2}]} the path is a, [0]
      // and the key is b.
      for (std::size_t i = 1; i < stack.size(); ++i) dup.path.push_back(stack[i].segment);
      dup.key = f.key;
      out.duplicates.push_back(std::move(dup));
      vec[it->second].second = std::move(v);  // the last one wins, as in a plain JSON object
      return {&vec[it->second].second, f.key};
    }
    f.index.emplace(f.key, vec.size());
    vec.emplace_back(f.key, std::move(v));
    return {&vec.back().second, f.key};
  }

  // At a key: reads it and the colon after it.
  std::string read_key(Frame& f) {
    if (s_[p_] != '"') return "key must be a string";
    ++p_;
    f.key.clear();
    if (auto e = string_body(f.key); !e.empty()) return e;
    skip_ws();
    if (at_end()) return "EOF while parsing an object";
    if (s_[p_] != ':') return "expected `:`";
    ++p_;
    return {};
  }

  std::string scalar(Json& v) {
    const char c = s_[p_];
    if (c == '"') {
      ++p_;
      std::string str;
      if (auto e = string_body(str); !e.empty()) return e;
      v = std::move(str);
      return {};
    }
    if (c == 't') return ident("true", v, Json(true));
    if (c == 'f') return ident("false", v, Json(false));
    if (c == 'n') return ident("null", v, Json(nullptr));
    if (c == '-' || (c >= '0' && c <= '9')) return number(v);
    return "expected value";
  }

  // Advances one character at a time, so an error points at the first letter that differs. What
  // follows the word is left to the caller: "truex" reads as true and then fails on the x.
  std::string ident(std::string_view word, Json& v, Json value) {
    for (char w : word) {
      if (at_end()) return "EOF while parsing a value";
      if (s_[p_] != w) return "expected ident";
      ++p_;
    }
    v = std::move(value);
    return {};
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Integers stay exact while they fit 64 bits: unsigned without a minus sign, signed with one. A
  // fraction, an exponent or a larger magnitude makes the value a double, read again from the same
  // characters.
  std::string number(Json& v) {
    const std::size_t start = p_;
    bool negative = false;
    if (s_[p_] == '-') {
      negative = true;
      ++p_;
    }
    if (at_end()) return "EOF while parsing a value";
    if (!digit(s_[p_])) return "invalid number";
    std::uint64_t mag = 0;
    bool overflow = false;
    if (s_[p_] == '0') {
      ++p_;
      // A leading zero must stand alone before any fraction or exponent, so 01 is refused while 0
      // and 0.5 are read.
      if (!at_end() && digit(s_[p_])) return "invalid number";
    } else {
      while (!at_end() && digit(s_[p_])) {
        const unsigned d = static_cast<unsigned>(s_[p_] - '0');
        // Tests for overflow before multiplying. With mag at 1844674407370955161 a next digit of 5
        // still fits, giving the largest unsigned value, and 6 does not.
        if (mag > (UINT64_MAX - d) / 10)
          overflow = true;
        else
          mag = mag * 10 + d;
        ++p_;
      }
    }
    bool is_float = false;
    bool negative_exponent = false;
    if (!at_end() && s_[p_] == '.') {
      is_float = true;
      ++p_;
      if (at_end()) return "EOF while parsing a value";
      if (!digit(s_[p_])) return "invalid number";
      while (!at_end() && digit(s_[p_])) ++p_;
    }
    if (!at_end() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      is_float = true;
      ++p_;
      if (!at_end() && (s_[p_] == '+' || s_[p_] == '-')) {
        negative_exponent = s_[p_] == '-';
        ++p_;
      }
      if (at_end()) return "EOF while parsing a value";
      if (!digit(s_[p_])) return "invalid number";
      while (!at_end() && digit(s_[p_])) ++p_;
    }
    if (!is_float && !overflow) {
      if (!negative) {
        v = Json(mag);
        return {};
      }
      if (mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        // The lowest signed value has no positive counterpart to negate, so it is chosen by name.
        // One step lower falls through to the double.
        v = Json(mag == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(mag));
        return {};
      }
    }
    double d = 0;
    auto r = std::from_chars(s_.data() + start, s_.data() + p_, d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars reports too large and too small alike and leaves d unset, so the exponent's
      // sign separates them: 1e400 is refused, 1e-400 becomes zero with its sign kept.
      if (!negative_exponent) return "number out of range";
      d = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (r.ec != std::errc()) {
      return "invalid number";
    }
    v = Json(d);
    return {};
  }

  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Four hex digits after "\u".
  std::string hex4(std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return "EOF while parsing a string";
      const char c = s_[p_];
      std::uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return "invalid escape";
      cp = cp * 16 + d;
      ++p_;
    }
    return {};
  }

  // After the opening quote: up to and including the closing one.
  std::string string_body(std::string& out) {
    for (;;) {
      if (at_end()) return "EOF while parsing a string";
      const unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return {};
      }
      if (c == '\\') {
        ++p_;
        if (at_end()) return "EOF while parsing a string";
        const char e = s_[p_++];
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            std::uint32_t cp;
            if (auto err = hex4(cp); !err.empty()) return err;
            // A low half may only follow a high one, so meeting it first is an error. Letting it
            // through would put invalid UTF-8 into the string.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return "lone leading surrogate in hex escape";
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (at_end()) return "EOF while parsing a string";
              if (s_[p_] != '\\' || p_ + 1 >= s_.size() || s_[p_ + 1] != 'u') return "unexpected end of hex escape";
              p_ += 2;
              std::uint32_t lo;
              if (auto err = hex4(lo); !err.empty()) return err;
              if (lo < 0xDC00 || lo > 0xDFFF) return "lone leading surrogate in hex escape";
              // Each half supplies ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
              // 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            put_utf8(out, cp);
            break;
          }
          default:
            // The switch has already stepped past the character; going back makes the error point
            // at it and keeps the category Syntax even when it is the last one in the text.
            --p_;
            return "invalid escape";
        }
        continue;
      }
      if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      // A UTF-8 sequence: well formed, shortest form, no surrogates, at most U+10FFFF.
      std::size_t n;
      std::uint32_t cp;
      if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
      else
        return "invalid unicode code point";
      // The whole sequence must be present before its bytes are read. The position moves only
      // after every check, so an error points at the lead byte.
      if (p_ + n > s_.size()) return "invalid unicode code point";
      for (std::size_t k = 1; k < n; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s_[p_ + k]);
        if ((cc & 0xC0) != 0x80) return "invalid unicode code point";
        cp = (cp << 6) | (cc & 0x3F);
      }
      if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return "invalid unicode code point";
      // The original bytes are copied as they are; cp serves only the range checks.
      out.append(s_.data() + p_, n);
      p_ += n;
    }
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view s_;
  std::size_t p_ = 0;
};

}  // namespace

Decoded<ParsedJson> parse_json(std::string_view text) { return Parser(text).run(); }

// Repeated keys are looked at only after the whole text has parsed, so a syntax error anywhere is
// reported ahead of an earlier duplicate. The error's path leads to the object holding the key,
// and the key itself is in the message: a[0]: duplicate field `b`.
Decoded<Json> parse_strict(std::string_view text) {
  auto r = parse_json(text);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!r->duplicates.empty()) {
    auto& d = r->duplicates.front();
    JsonError e = duplicate_field(d.key);
    e.path = std::move(d.path);
    return std::unexpected(std::move(e));
  }
  return std::move(r->value);
}

}  // namespace mirelva::models
