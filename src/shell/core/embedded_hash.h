// The hash behind the perfect-hash index of the embedded files. Shared by the build-time
// generator (tools/embed_ui) and the run-time lookup, so both place a key in the same slot.
//
// One pass over the key gives three 32-bit values: `bucket` picks an entry of the displacement
// table, and `f1`, `f2` together with that entry's pair (d1, d2) give the one candidate slot:
//   slot = (f1 + d1 * f2 + d2) mod n
#pragma once

#include <cstdint>
#include <string_view>

namespace mirelva::shell {

struct EmbeddedHash {
  uint32_t bucket;
  uint32_t f1;
  uint32_t f2;
};

struct EmbeddedDisplacement {
  uint32_t d1;
  uint32_t d2;
};

constexpr uint64_t embedded_mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr EmbeddedHash embedded_hash(std::string_view key, uint64_t hash_key) {
  uint64_t a = 0xcbf29ce484222325ULL ^ hash_key;
  uint64_t b = 0x84222325cbf29ce4ULL ^ embedded_mix(hash_key);
  for (char ch : key) {
    auto c = static_cast<uint8_t>(ch);
    a = (a ^ c) * 0x100000001b3ULL;
    b = (b ^ c) * 0x9e3779b97f4a7c15ULL;
  }
  uint64_t ha = embedded_mix(a), hb = embedded_mix(b ^ key.size());
  return {static_cast<uint32_t>(ha >> 32), static_cast<uint32_t>(ha), static_cast<uint32_t>(hb >> 32)};
}

constexpr uint32_t embedded_slot(const EmbeddedHash& h, EmbeddedDisplacement d, uint32_t n) {
  return static_cast<uint32_t>((uint64_t{h.f1} + uint64_t{d.d1} * h.f2 + d.d2) % n);
}

}  // namespace mirelva::shell
