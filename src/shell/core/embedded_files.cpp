/*
 * Answers page requests from the compiled-in table. resolve turns an address path into candidate
 * keys, find tests each with one hash and one comparison, and the Brotli stream of the entry found
 * is decompressed. In resolve, entries of 64 KiB or more go through one process-wide cache guarded
 * by a mutex; smaller ones, and calls of EmbeddedFiles::get, are decompressed anew each time.
 */
#include "shell/core/embedded_files.h"

#include <brotli/decode.h>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace mirelva::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Looks for the dot in the last path part only, so "/v1.2/readme" has no extension.
std::string_view extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"css", "text/css"},          {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"json", "application/json"},
    {"txt", "text/plain"},        {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"webp", "image/webp"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"ico", "image/vnd.microsoft.icon"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},         {"map", "application/json"},
    {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
}};

// The decompressed bytes of the larger files, kept within a budget (the oldest go first): an
// answer for them is a copy instead of a decompression, whose decoder window and output would
// be fresh memory each time.
class DecodedCache {
 public:
  static constexpr size_t kFrom = 64 * 1024;
  static constexpr size_t kBudget = 16 * 1024 * 1024;

  // Returns a copy, so a later eviction cannot touch an answer already given. Entries are known by
  // their address, which must therefore stay fixed while the cache lives.
  std::optional<std::string> get(const EmbeddedEntry& e) {
    {
      std::lock_guard lock(mu_);
      if (auto it = map_.find(&e); it != map_.end()) return *it->second;
    }
    // Decompression runs without the lock, so a large file does not hold up other requests. Two
    // threads may then decode the same entry at once.
    auto decoded = brotli_decompress(e.data, e.size, e.raw_size);
    if (!decoded) return std::nullopt;
    auto kept = std::make_shared<const std::string>(std::move(*decoded));
    std::optional<std::string> answer(std::in_place, *kept);
    // A file larger than the whole budget would empty the cache and still not fit, so it is
    // answered but not kept.
    if (kept->size() > kBudget) return answer;
    std::lock_guard lock(mu_);
    // Another thread may have stored the entry meanwhile. Adding it again would count its size
    // twice and leave a second pointer in order_.
    if (map_.count(&e)) return answer;
    // order_ and map_ hold the same entries, so the front is sure to be found. With 15 MiB used
    // and a 2 MiB file to add, the oldest entries go until at most 14 MiB remain.
    while (used_ + kept->size() > kBudget && !order_.empty()) {
      auto old = map_.find(order_.front());
      used_ -= old->second->size();
      map_.erase(old);
      order_.pop_front();
    }
    // The size is counted before the pointer is moved into the map, after which `kept` is null.
    used_ += kept->size();
    map_.emplace(&e, std::move(kept));
    order_.push_back(&e);
    return answer;
  }

 private:
  std::mutex mu_;
  std::unordered_map<const EmbeddedEntry*, std::shared_ptr<const std::string>> map_;
  std::deque<const EmbeddedEntry*> order_;
  size_t used_ = 0;
};

DecodedCache& decoded_cache() {
  static DecodedCache c;
  return c;
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  auto ext = extension_of(key);
  for (auto& [e, type] : kTypes)
    if (iequals(e, ext)) return type;
  return "application/octet-stream";
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "a%4" keeps its '%' because
    // only one character follows.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t raw_size) {
  std::string out(raw_size, '\0');
  size_t decoded = raw_size;
  // A zero-length file still has a (tiny) stream; the decoder wants a non-null output buffer.
  uint8_t dummy = 0;
  uint8_t* dst = raw_size ? reinterpret_cast<uint8_t*>(out.data()) : &dummy;
  if (BrotliDecoderDecompress(size, data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  // A stream that decodes to fewer bytes than the table states is refused; one that needs more
  // already fails for lack of room in the buffer.
  if (decoded != raw_size) return std::nullopt;
  return out;
}

const EmbeddedEntry* EmbeddedFiles::find(std::string_view key) const {
  // Either zero would make a modulo below divide by zero.
  if (count_ == 0 || buckets_ == 0) return nullptr;
  auto h = embedded_hash(key, hash_key_);
  // The hash yields a slot for an unknown key too, so only the comparison that follows tells
  // whether the key is in the table.
  const auto& candidate = entries_[embedded_slot(h, disp_[h.bucket % buckets_], count_)];
  return candidate.key == key ? &candidate : nullptr;
}

std::optional<std::string> EmbeddedFiles::get(std::string_view key) const {
  const auto* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size, e->raw_size);
}

EmbeddedAsset EmbeddedFiles::resolve(std::string_view address_path) const {
  std::string_view p = address_path;
  // The slash is dropped before decoding, so one written as "%2F" at the end stays part of the
  // path.
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const EmbeddedEntry* e = nullptr;
  // The order decides which file wins. "/guide/" tries "/guide", "/guide.html",
  // "/guide/index.html" and then "/index.html", so an unknown address gets the start page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if ((e = find("/" + candidate))) break;
  }
  EmbeddedAsset asset;
  if (!e) {
    asset.content_type = "text/html";
    return asset;
  }
  asset.key = std::string(e->key);
  asset.content_type = std::string(content_type_for(e->key));
  auto bytes =
      e->raw_size >= DecodedCache::kFrom ? decoded_cache().get(*e) : brotli_decompress(e->data, e->size, e->raw_size);
  if (bytes) asset.bytes = std::move(*bytes);
  return asset;
}

}  // namespace mirelva::shell
