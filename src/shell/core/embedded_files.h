// The user-interface files compiled into the program: one Brotli stream per file, found through
// a perfect-hash index (one hash, one key comparison). The table is made at build time by
// tools/embed_ui from the ui/ folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/embedded_hash.h"

namespace mirelva::shell {

struct EmbeddedEntry {
  std::string_view key;       // "/index.html"
  const unsigned char* data;  // the Brotli stream
  size_t size;                // bytes of the stream
  size_t raw_size;            // bytes of the file
};

// One answer of the private scheme.
struct EmbeddedAsset {
  std::string key;           // the entry served ("/index.html"); empty when the table has no start page
  std::string bytes;         // the whole file, decompressed
  std::string content_type;  // "text/html", "text/javascript", "image/png", ...
};

class EmbeddedFiles {
 public:
  // `entries` is ordered by slot (entry i sits in slot i); `displacements` has `buckets` pairs.
  constexpr EmbeddedFiles(const EmbeddedEntry* entries, uint32_t count, const EmbeddedDisplacement* displacements,
                          uint32_t buckets, uint64_t hash_key)
      : entries_(entries), count_(count), disp_(displacements), buckets_(buckets), hash_key_(hash_key) {}

  // The entry whose key equals `key` byte for byte, or null.
  const EmbeddedEntry* find(std::string_view key) const;

  // The decompressed bytes of the file whose path key equals `key`, or none.
  std::optional<std::string> get(std::string_view key) const;

  // The answer to one request for `path` (the path of the requested address): trailing "/"
  // dropped, percent escapes decoded, then the path itself, path + ".html", path +
  // "/index.html", and finally the start page.
  EmbeddedAsset resolve(std::string_view path) const;

  uint32_t size() const { return count_; }
  const EmbeddedEntry& entry(uint32_t i) const { return entries_[i]; }

 private:
  const EmbeddedEntry* entries_;
  uint32_t count_;
  const EmbeddedDisplacement* disp_;
  uint32_t buckets_;
  uint64_t hash_key_;
};

// The media type that goes with a key, by its extension.
std::string_view content_type_for(std::string_view key);

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// Decompresses one Brotli stream whose decoded size is known; none when the stream is damaged.
std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t raw_size);

// The table of the application's ui/ folder (generated at build time).
const EmbeddedFiles& ui_files();

}  // namespace mirelva::shell
