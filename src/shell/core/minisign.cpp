/*
 * Reads minisign keys and signatures and checks data against them with libsodium. Both parsers
 * bring their input to plain minisign text, split it into non-blank lines and decode the Base64
 * ones into fixed-size fields. verify then compares the key ids, checks the signature over the
 * data or its digest, and last checks the global signature over signature and comment. Parsing
 * alone proves nothing about a signature or its trusted comment; only a successful verify does.
 */
#include "shell/core/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace mirelva::shell::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Decodes padded, standard-alphabet Base64 after trimming the ends.
Result<std::vector<uint8_t>> base64(std::string_view text) {
  text = trim(text);
  // Rounded up by one group of three bytes, so there is room whatever the length; resize later
  // cuts it to the decoded size.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports where it stopped instead of failing on leftover text,
  // so the comparison with the text's end is what refuses it.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(AppError::io("Base64 non valido"));
  out.resize(len);
  return out;
}

// Blank lines are dropped, so callers can count on fixed line positions. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line is kept untrimmed apart from its '\r', because the trusted comment is signed byte
    // for byte, trailing spaces included.
    if (!trim(line).empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The text itself when it already is a minisign file, else the file that its Base64 encodes.
Result<std::string> file_text(std::string_view text) {
  if (trim(text).starts_with(kUntrusted)) return std::string(text);
  auto bytes = base64(text);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// Walks from the last byte to the first: an id stored as 01 02 03 04 05 06 07 08 prints as
// "0807060504030201".
std::string hex_id(const std::array<uint8_t, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out += digits[id[static_cast<size_t>(i)] >> 4];
    out += digits[id[static_cast<size_t>(i)] & 15];
  }
  return out;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string line;
  // A bare key starts with the bytes "Ed", whose Base64 begins with "RW". A whole key file in
  // Base64 begins with "dW" instead, from "un", so the two forms cannot be confused.
  if (text.find('\n') == std::string_view::npos && !trim(text).starts_with(kUntrusted) &&
      trim(text).starts_with("RW")) {
    line = std::string(trim(text));
  } else {
    auto file = file_text(text);
    if (!file) return std::unexpected(AppError::io("chiave pubblica non valida: " + file.error().text()));
    auto ls = lines(*file);
    if (ls.size() < 2 || !ls[0].starts_with(kUntrusted))
      return std::unexpected(AppError::io("chiave pubblica non valida: formato minisign atteso"));
    // Copied, because the views in `ls` end with `file` at the close of this block.
    line = std::string(ls[1]);
  }
  auto bytes = base64(line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which explains the offsets 2 and
  // 10 below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(AppError::io("chiave pubblica non valida: non è una chiave Ed25519 di minisign"));
  PublicKey k;
  std::memcpy(k.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(k.key.data(), bytes->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::unexpected(AppError::io("firma non valida: " + file.error().text()));
  auto ls = lines(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (ls.size() < 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
    return std::unexpected(AppError::io("firma non valida: formato minisign atteso"));
  auto sig = base64(ls[1]);
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The second letter alone
  // tells the prehashed kind ('D') from the plain one ('d').
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return std::unexpected(AppError::io("firma non valida: algoritmo non riconosciuto"));
  auto global = base64(ls[3]);
  if (!global || global->size() != 64) return std::unexpected(AppError::io("firma non valida: firma globale errata"));
  Signature s;
  s.prehashed = (*sig)[1] == 'D';
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<void> verify(std::string_view data, const Signature& sig, const PublicKey& key) {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure and repeated calls do no harm.
  if (sodium_init() < 0) return std::unexpected(AppError::io("libsodium non disponibile"));
  // The ids serve to give a clear message for the wrong key; the proof is in the signature checks
  // below.
  if (sig.key_id != key.key_id)
    return std::unexpected(AppError::io("firma fatta con un'altra chiave (" + hex_id(sig.key_id) + ", attesa " +
                                        hex_id(key.key_id) + ")"));
  int ok;
  if (sig.prehashed) {
    // The full 64-byte digest is what the prehashed kind signs; a shorter one would not verify.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       nullptr, 0);
    ok = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    ok = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (ok != 0) return std::unexpected(AppError::io("la firma del pacchetto non è valida"));
  // The global signature covers the 64 raw signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix. This ties the comment to this one signature.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(AppError::io("il commento fidato della firma non è valido"));
  return {};
}

}  // namespace mirelva::shell::minisign
