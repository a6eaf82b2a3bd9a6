// Argon2id password hashes in the PHC string form, and their verification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/errors.h"

namespace mirelva::services::user_service {

// Parameters of every new hash.
inline constexpr uint32_t kArgonMemoryKib = 19456;
inline constexpr uint32_t kArgonIterations = 2;
inline constexpr uint32_t kArgonParallelism = 1;
inline constexpr size_t kArgonSaltBytes = 16;
inline constexpr size_t kArgonOutputBytes = 32;

// Argon2id v19, m=19456, t=2, p=1, fresh 16-byte salt, 32-byte output: the 97-character PHC
// string, or PasswordHash with the library's message. CPU- and memory-heavy: never call it on
// the window's thread.
Result<std::string> hash_password(std::string_view password);

// The fields of a PHC string: $id[$v=version][$param=value(,param=value)*][$salt[$hash]].
struct PhcString {
  std::string id;
  std::optional<uint32_t> version;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> salt;  // as written (B64)
  std::optional<std::string> hash;  // as written (B64)
};

// Parses a PHC string; on failure gives the name of what is wrong ("PhcStringField",
// "PhcStringTrailingData", "Algorithm", "Version", "ParamNameInvalid", "ParamValueInvalid",
// "ParamsMaxExceeded", "SaltInvalid", "B64Encoding").
Expected<PhcString, std::string> parse_phc(std::string_view text);

enum class Verification { Match, Mismatch, CannotVerify };

// Hashes the password with the algorithm (argon2id, argon2i, argon2d), version (16 or 19),
// parameters and salt that `phc` names and compares the output in constant time.
// CannotVerify when the string names another algorithm or unusable parameters.
Verification verify_password(std::string_view password, const PhcString& phc);

// Unpadded standard Base64 (the PHC form), both ways.
std::string b64_encode(const unsigned char* data, size_t len);
std::optional<std::vector<unsigned char>> b64_decode(std::string_view text);

}  // namespace mirelva::services::user_service
