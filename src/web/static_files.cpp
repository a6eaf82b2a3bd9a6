#include "web/static_files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "util/text.h"
#include "util/time_text.h"

namespace mirelva::web::static_files {
namespace {

// Parses "bytes=a-b" (one range) against the file size. nullopt: no usable range header (serve
// the whole file); {false,..}: unsatisfiable.
struct Range {
  bool satisfiable;
  uint64_t first, last;
};
std::optional<Range> parse_range(std::string_view h, uint64_t size) {
  h = util::trim_blanks(h);
  if (h.substr(0, 6) != "bytes=") return std::nullopt;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: whole file
  h = util::trim_blanks(h);
  auto dash = h.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto a = util::trim_blanks(h.substr(0, dash)), b = util::trim_blanks(h.substr(dash + 1));
  auto num = [](std::string_view s, uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix range: the last N bytes
    uint64_t n;
    if (!num(b, n)) return std::nullopt;
    if (n == 0 || size == 0) return Range{false, 0, 0};
    first = n >= size ? 0 : size - n;
    return Range{true, first, size - 1};
  }
  if (!num(a, first)) return std::nullopt;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!num(b, last)) return std::nullopt;
    if (last < first) return std::nullopt;
    if (last >= size) last = size == 0 ? 0 : size - 1;
  }
  if (first >= size) return Range{false, 0, 0};
  return Range{true, first, last};
}

// The real place of `p` (links followed) when it lies in the real folder `root`; nothing when
// it does not exist or a link leads out of the folder.
std::optional<std::filesystem::path> real_inside(const std::filesystem::path& root, const std::filesystem::path& p) {
  std::error_code ec;
  auto real = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  auto [r, q] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end()) return std::nullopt;
  return real;
}

// The address of the same path with "/" appended. Leading slashes fold into one, so that the
// answer never names another host ("//host/").
std::string folder_location(const HttpRequest& req) {
  std::string_view path = req.raw_path.empty() ? req.path : req.raw_path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string location = "/" + std::string(path) + "/";
  if (!req.query_string.empty()) location += "?" + req.query_string;
  return location;
}

// The file's entity tag: its size and its modification time to the nanosecond.
std::string entity_tag(const struct stat& st) {
  return fmt::format("\"{:x}-{:x}{:08x}\"", static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                     static_cast<uint64_t>(st.st_mtim.tv_nsec));
}

// Whether the list of entity tags of an If-Match / If-None-Match field names `tag` ("*" names
// every file). `weak`: a weak tag ("W/...") is compared by its opaque part; otherwise a weak tag
// never matches.
bool tag_listed(std::string_view field, std::string_view tag, bool weak) {
  field = util::trim_blanks(field);
  if (field == "*") return true;
  while (!field.empty()) {
    field = util::trim_blanks(field);
    bool is_weak = false;
    if (field.substr(0, 2) == "W/") {
      is_weak = true;
      field.remove_prefix(2);
    }
    if (field.empty() || field.front() != '"') {
      // Not an entity tag: skip to the next element.
      auto comma = field.find(',');
      if (comma == std::string_view::npos) break;
      field.remove_prefix(comma + 1);
      continue;
    }
    auto close = field.find('"', 1);
    if (close == std::string_view::npos) break;
    const std::string_view one = field.substr(0, close + 1);
    if (one == tag && (weak || !is_weak)) return true;
    field.remove_prefix(close + 1);
    auto comma = field.find(',');
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::time_t> parse_http_date(std::string_view s) {
  std::string z(s);
  std::tm tm{};
  const char* end = strptime(z.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

std::string content_type_for(const std::filesystem::path& file) {
  static const std::unordered_map<std::string, std::string> types = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".xml", "text/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".avif", "image/avif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  auto it = types.find(util::ascii_lower(file.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

void serve(const std::filesystem::path& root, const std::vector<std::string>& segments, const HttpRequest& req,
           HttpResponse& res) {
  res = HttpResponse{};
  if (req.method != "GET" && req.method != "HEAD") {
    res.status = 405;
    res.headers.emplace_back("allow", "GET,HEAD");
    return;
  }
  const bool trailing_slash = !segments.empty() && segments.back().empty();
  std::filesystem::path p = root;
  for (const auto& seg : segments) {
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." || seg.find('/') != std::string::npos || seg.find('\\') != std::string::npos ||
        seg.find('\0') != std::string::npos) {
      res.status = 404;
      return;
    }
    p /= seg;
  }
  // A symbolic link in the folder may point anywhere: only what really lies in the folder is
  // served, and it is opened at its real place.
  std::error_code ec;
  const auto real_root = std::filesystem::canonical(root, ec);
  std::optional<std::filesystem::path> real;
  if (!ec) real = real_inside(real_root, p);
  struct stat st {};
  if (!real || ::stat(real->c_str(), &st) != 0) {
    res.status = 404;
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    if (!trailing_slash) {
      res.status = 307;
      res.headers.emplace_back("location", folder_location(req));
      return;
    }
    p /= "index.html";
    real = real_inside(real_root, p);
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      return;
    }
  } else if (!S_ISREG(st.st_mode) || trailing_slash) {
    res.status = 404;
    return;
  }

  auto file = std::make_shared<std::ifstream>(*real, std::ios::binary);
  if (!*file) {
    res.status = 404;
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::time_t mtime = st.st_mtim.tv_sec;
  const std::string last_modified = util::http_date(mtime);
  const std::string etag = entity_tag(st);

  // Conditional requests, in the order HTTP gives them: If-Match (or else If-Unmodified-Since)
  // first, then If-None-Match (or else If-Modified-Since).
  if (req.has_header("If-Match")) {
    if (!tag_listed(req.header("If-Match"), etag, false)) {
      res.status = 412;
      return;
    }
  } else if (auto h = req.header("If-Unmodified-Since"); !h.empty()) {
    if (auto d = parse_http_date(h); d && mtime > *d) {
      res.status = 412;
      return;
    }
  }
  const auto not_modified = [&] {
    res.status = 304;
    res.headers.emplace_back("etag", etag);
    res.headers.emplace_back("last-modified", last_modified);
  };
  if (req.has_header("If-None-Match")) {
    if (tag_listed(req.header("If-None-Match"), etag, true)) {
      not_modified();
      return;
    }
  } else if (auto h = req.header("If-Modified-Since"); !h.empty()) {
    if (auto d = parse_http_date(h); d && mtime <= *d) {
      not_modified();
      return;
    }
  }

  res.content_type = content_type_for(p);
  res.headers.emplace_back("accept-ranges", "bytes");
  res.headers.emplace_back("etag", etag);
  res.headers.emplace_back("last-modified", last_modified);

  std::optional<Range> range;
  if (auto h = req.header("Range"); !h.empty()) {
    bool use = true;
    if (auto ir = req.header("If-Range"); !ir.empty()) {
      if (util::trim_blanks(ir).starts_with('"') || util::trim_blanks(ir).starts_with("W/")) {
        use = util::trim_blanks(ir) == etag;  // a strong comparison
      } else {
        auto d = parse_http_date(ir);
        use = d && *d == mtime;
      }
    }
    if (use) range = parse_range(h, size);
  }
  if (range && !range->satisfiable) {
    res = HttpResponse{};
    res.status = 416;
    res.headers.emplace_back("content-range", fmt::format("bytes */{}", size));
    return;
  }
  uint64_t first = 0, length = size;
  if (range) {
    first = range->first;
    length = range->last - range->first + 1;
    res.status = 206;
    res.headers.emplace_back("content-range", fmt::format("bytes {}-{}/{}", range->first, range->last, size));
  } else {
    res.status = 200;
  }
  if (first) file->seekg(static_cast<std::streamoff>(first));
  res.body_stream = std::move(file);
  res.body_length = length;
}

}  // namespace mirelva::web::static_files
