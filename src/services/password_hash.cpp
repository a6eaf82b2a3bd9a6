/*
 * Turns a password into a salted Argon2 hash written as a PHC string, and checks a password
 * against such a string later. A new hash takes the fixed parameters of the header, while a check
 * takes its algorithm, version, costs and output length from the string, so hashes made with other
 * costs remain checkable. Stored text goes through parse_phc first, which checks its form and
 * keeps salt and hash as text; verify_password then decodes them, reruns Argon2 and compares the
 * bytes. The functions share no mutable state.
 */
#include "services/password_hash.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>

namespace mirelva::services::user_service {
namespace {

constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
// Accepts '.' and '-' beyond the Base64 characters but not '=', which lets parse_phc tell a
// parameter field from a salt.
bool is_value_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '+' ||
         c == '.' || c == '-';
}
bool valid_ident(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!is_ident_char(c)) return false;
  return true;
}
bool valid_value(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!is_value_char(c)) return false;
  return true;
}

// The ten-digit limit keeps the value within uint64_t, so the range test after it is exact:
// 4294967295 passes, 4294967296 gives nullopt. Signs and spaces are refused; leading zeros are
// accepted.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Gives at least one field, empty ones included: "a,,b" makes three and "" makes one. The views
// point into the text behind `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace

std::string b64_encode(const unsigned char* data, size_t len) {
  std::string out;
  out.reserve((len * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One remaining byte gives two characters and two give three, the unused low bits being zero;
  // b64_decode insists on those zeros.
  if (len - i == 1) {
    uint32_t v = uint32_t(data[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
  } else if (len - i == 2) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::vector<unsigned char>> b64_decode(std::string_view text) {
  // One character beyond the groups of four holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() * 3 / 4);
  // Old bits shifted off the top of `acc` do no harm, as fewer than 8 are pending after each step.
  // "QQ" gathers 12 bits, emits 65 and leaves four zeros; "QR" leaves 0001 and is refused.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    auto pos = kB64.find(c);
    if (pos == std::string_view::npos) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero (canonical encoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

Result<std::string> hash_password(std::string_view password) {
  std::array<unsigned char, kArgonSaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    return std::unexpected(AppError::password_hash("random source unavailable"));
  std::array<unsigned char, kArgonOutputBytes> out{};
  int rc = argon2id_hash_raw(kArgonIterations, kArgonMemoryKib, kArgonParallelism, password.data(), password.size(),
                             salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) return std::unexpected(AppError::password_hash(argon2_error_message(rc)));
  return "$argon2id$v=19$m=" + std::to_string(kArgonMemoryKib) + ",t=" + std::to_string(kArgonIterations) +
         ",p=" + std::to_string(kArgonParallelism) + "$" + b64_encode(salt.data(), salt.size()) + "$" +
         b64_encode(out.data(), out.size());
}

Expected<PhcString, std::string> parse_phc(std::string_view text) {
  if (text.empty() || text.front() != '$') return std::unexpected(std::string("PhcStringField"));
  auto fields = split(text.substr(1), '$');
  PhcString phc;
  // `i` advances only past a field that was recognised, so an absent optional part leaves its
  // field for the next test.
  size_t i = 0;
  if (fields[i].empty()) return std::unexpected(std::string("PhcStringField"));
  if (!valid_ident(fields[i])) return std::unexpected(std::string("Algorithm"));
  phc.id = std::string(fields[i++]);

  if (i < fields.size() && fields[i].starts_with("v=")) {
    auto v = parse_u32(fields[i].substr(2));
    if (!v) return std::unexpected(std::string("Version"));
    phc.version = *v;
    ++i;
  }
  if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
    auto pairs = split(fields[i], ',');
    if (pairs.size() > 8) return std::unexpected(std::string("ParamsMaxExceeded"));
    for (auto p : pairs) {
      auto eq = p.find('=');
      if (eq == std::string_view::npos || !valid_ident(p.substr(0, eq)))
        return std::unexpected(std::string("ParamNameInvalid"));
      auto name = p.substr(0, eq);
      for (const auto& [n, _] : phc.params)
        if (n == name) return std::unexpected(std::string("ParamNameInvalid"));
      if (!valid_value(p.substr(eq + 1))) return std::unexpected(std::string("ParamValueInvalid"));
      phc.params.emplace_back(std::string(name), std::string(p.substr(eq + 1)));
    }
    ++i;
  }
  // Only the length and characters of the salt are checked here; whether it decodes is found in
  // verify_password. A trailing '$' right after the id arrives here as an empty salt and fails.
  if (i < fields.size()) {
    auto s = fields[i++];
    if (s.size() < 4 || s.size() > 64) return std::unexpected(std::string("SaltInvalid"));
    for (char c : s)
      if (!is_value_char(c)) return std::unexpected(std::string("SaltInvalid"));
    phc.salt = std::string(s);
  }
  if (i < fields.size()) {
    auto h = fields[i++];
    if (h.empty() || !b64_decode(h)) return std::unexpected(std::string("B64Encoding"));
    phc.hash = std::string(h);
  }
  if (i < fields.size()) return std::unexpected(std::string("PhcStringTrailingData"));
  return phc;
}

Verification verify_password(std::string_view password, const PhcString& phc) {
  argon2_type type;
  if (phc.id == "argon2id")
    type = Argon2_id;
  else if (phc.id == "argon2i")
    type = Argon2_i;
  else if (phc.id == "argon2d")
    type = Argon2_d;
  else
    return Verification::CannotVerify;

  // A string without a version means the older Argon2 version, 16.
  uint32_t version = phc.version.value_or(ARGON2_VERSION_10);
  if (version != ARGON2_VERSION_10 && version != ARGON2_VERSION_13) return Verification::CannotVerify;

  std::optional<uint32_t> m, t, p;
  for (const auto& [name, value] : phc.params) {
    std::optional<uint32_t>* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &p : nullptr;
    if (!slot) return Verification::CannotVerify;  // keyid / data: no secret or data is used here
    *slot = parse_u32(value);
    if (!*slot) return Verification::CannotVerify;
  }
  if (!m || !t || !p || !phc.salt || !phc.hash) return Verification::CannotVerify;

  auto salt = b64_decode(*phc.salt);
  auto expected = b64_decode(*phc.hash);
  if (!salt || !expected || expected->empty()) return Verification::CannotVerify;

  // Sized from the stored hash, so Argon2 yields as many bytes as the comparison reads.
  std::vector<unsigned char> out(expected->size());
  std::string pwd(password);  // argon2_context wants a mutable buffer
  // Value-initialisation leaves the secret and associated data null with length zero.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  ctx.pwd = reinterpret_cast<uint8_t*>(pwd.data());
  ctx.pwdlen = static_cast<uint32_t>(pwd.size());
  ctx.salt = salt->data();
  ctx.saltlen = static_cast<uint32_t>(salt->size());
  ctx.t_cost = *t;
  ctx.m_cost = *m;
  ctx.lanes = *p;
  ctx.threads = 1;  // same output as with p threads; a stored string cannot make us spawn threads
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, type);
  // Wipes the copy before either return below; an ordinary clear of a buffer no longer used could
  // be optimised away.
  OPENSSL_cleanse(pwd.data(), pwd.size());
  // Argon2 itself rejects costs or lengths outside its limits, which counts as unable to verify,
  // not as a wrong password.
  if (rc != ARGON2_OK) return Verification::CannotVerify;
  bool equal = CRYPTO_memcmp(out.data(), expected->data(), out.size()) == 0;
  return equal ? Verification::Match : Verification::Mismatch;
}

}  // namespace mirelva::services::user_service
