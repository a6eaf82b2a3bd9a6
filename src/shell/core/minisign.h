// Signatures in the minisign format (Ed25519): the public key, the signature file and their check.
// Both kinds of signature are accepted: "Ed" signs the file itself, "ED" its BLAKE2b-512 digest.
// The trusted comment is covered by the global signature and checked with it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace mirelva::shell::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// A public key from the text of a minisign key file (comment line and key line), from that text
// in Base64 (the form the built-in record holds), or from the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// A signature from the text of a .minisig file, or from that text in Base64.
Result<Signature> parse_signature(std::string_view text);

// Checks `data` against the signature and the key; the error says what did not match.
Result<void> verify(std::string_view data, const Signature& sig, const PublicKey& key);

}  // namespace mirelva::shell::minisign
