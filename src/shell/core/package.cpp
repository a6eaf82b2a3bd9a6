#include "shell/core/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace mirelva::shell::package {
namespace {

constexpr size_t kBlock = 512;
// An unpacked tree larger than this is refused (the download itself is capped too).
constexpr size_t kMaxUnpacked = size_t{1} << 30;

// Reads gzip data a piece at a time: what is inflated is handed out in pieces of at most
// 64 KiB and never kept, so a member's bytes are read (or skipped) without the archive being held
// in memory. Fails on corrupt or truncated data, and once more than kMaxUnpacked came out.
class Inflater {
 public:
  explicit Inflater(std::string_view in) {
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
  }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The next inflated bytes, at most `max`; empty at the end of the stream.
  Result<std::string_view> next(size_t max) {
    if (!ok_) return std::unexpected(AppError::io("zlib non disponibile"));
    if (pos_ == have_) {
      if (ended_) return std::string_view();
      TRY(fill());
      if (pos_ == have_) return std::string_view();
    }
    const size_t n = std::min(max, have_ - pos_);
    std::string_view out(buf_ + pos_, n);
    pos_ += n;
    offset_ += n;
    return out;
  }
  // Exactly `n` bytes into `out` (appended); an error when the stream ends first.
  Result<void> read(size_t n, std::string& out) {
    while (n > 0) {
      auto piece = TRY(next(n));
      if (piece.empty()) return std::unexpected(AppError::io("archivio troncato"));
      out.append(piece);
      n -= piece.size();
    }
    return {};
  }
  // Skips `n` bytes; an error when the stream ends first.
  Result<void> skip(uint64_t n) {
    while (n > 0) {
      auto piece = TRY(next(static_cast<size_t>(std::min<uint64_t>(n, sizeof buf_))));
      if (piece.empty()) return std::unexpected(AppError::io("archivio troncato"));
      n -= piece.size();
    }
    return {};
  }
  // Reads to the end of the stream, so that a corrupt, truncated or oversized rest is refused too.
  Result<void> drain() {
    for (;;) {
      if (TRY(next(sizeof buf_)).empty()) return {};
    }
  }
  uint64_t offset() const { return offset_; }

 private:
  Result<void> fill() {
    pos_ = have_ = 0;
    while (have_ == 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(buf_);
      z_.avail_out = sizeof buf_;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return std::unexpected(AppError::io("archivio compresso non valido"));
      have_ = sizeof buf_ - z_.avail_out;
      total_ += have_;
      if (total_ > kMaxUnpacked) return std::unexpected(AppError::io("archivio troppo grande una volta decompresso"));
      if (rc == Z_STREAM_END)
        ended_ = true;
      else if (z_.avail_in == 0 && z_.avail_out != 0)
        return std::unexpected(AppError::io("archivio compresso troncato"));
    }
    return {};
  }

  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  char buf_[1 << 16];
  size_t have_ = 0, pos_ = 0;
  uint64_t total_ = 0, offset_ = 0;
};

// Extended headers (long names, pax records) larger than this are refused: no name is that long.
constexpr uint64_t kMaxMetaBytes = 1 << 20;

std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

std::optional<uint64_t> octal(const char* p, size_t n) {
  if (static_cast<unsigned char>(p[0]) & 0x80) return std::nullopt;  // base-256 sizes are not ours
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  bool any = false;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
    v = v * 8 + static_cast<uint64_t>(p[i] - '0');
    any = true;
  }
  for (; i < n; ++i)
    if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
  return any ? std::optional<uint64_t>(v) : std::optional<uint64_t>(0);
}

// The member name as a relative path of plain parts, or the refusal.
Result<std::string> clean_name(const std::string& raw) {
  if (raw.empty()) return std::unexpected(AppError::io("membro senza nome"));
  if (raw.front() == '/') return std::unexpected(AppError::io("percorso assoluto nell'archivio: " + raw));
  std::string out;
  size_t i = 0;
  while (i <= raw.size()) {
    size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    std::string part = raw.substr(i, j - i);
    if (part == "..") return std::unexpected(AppError::io("percorso con \"..\" nell'archivio: " + raw));
    if (!part.empty() && part != ".") {
      if (part.find('\0') != std::string::npos)
        return std::unexpected(AppError::io("nome non valido nell'archivio: " + raw));
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;  // "" is the tree's root itself
}

// Whether a symbolic link at `path` pointing to `target` stays inside the tree.
bool link_stays_inside(const std::string& path, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  for (char c : path) depth += c == '/';  // folders above the link's own name
  size_t i = 0;
  while (i <= target.size()) {
    size_t j = target.find('/', i);
    if (j == std::string::npos) j = target.size();
    std::string part = target.substr(i, j - i);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

std::map<std::string, std::string> pax_records(std::string_view data) {
  std::map<std::string, std::string> out;
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos) break;
    size_t len = 0;
    for (size_t k = 0; k < sp; ++k) {
      if (data[k] < '0' || data[k] > '9') return out;
      len = len * 10 + static_cast<size_t>(data[k] - '0');
    }
    if (len <= sp + 1 || len > data.size()) break;
    std::string_view rec = data.substr(sp + 1, len - sp - 2);  // without the closing newline
    size_t eq = rec.find('=');
    if (eq != std::string_view::npos) out[std::string(rec.substr(0, eq))] = std::string(rec.substr(eq + 1));
    data.remove_prefix(len);
  }
  return out;
}

}  // namespace

Result<std::vector<Member>> read_tar_gz(std::string_view bytes) {
  Inflater tar(bytes);
  std::vector<Member> members;
  std::set<std::string> seen;
  std::string long_name, long_link;
  std::map<std::string, std::string> pax;
  bool ended = false;
  std::string header, meta;
  for (;;) {
    header.clear();
    auto got = tar.read(kBlock, header);
    if (!got) {
      if (got.error().text() == "archivio troncato") break;  // no end-of-archive block: refused below
      return std::unexpected(got.error());
    }
    const char* h = header.data();
    if (std::all_of(h, h + kBlock, [](char c) { return c == '\0'; })) {
      ended = true;
      break;
    }
    // Header checksum: the sum of the header bytes with the checksum field read as spaces.
    auto sum = octal(h + 148, 8);
    uint64_t calc = 0;
    for (size_t i = 0; i < kBlock; ++i)
      calc += (i >= 148 && i < 156) ? uint64_t{' '} : static_cast<unsigned char>(h[i]);
    if (!sum || *sum != calc) return std::unexpected(AppError::io("intestazione dell'archivio non valida"));
    auto size = octal(h + 124, 12);
    if (!size) return std::unexpected(AppError::io("archivio troncato"));
    const uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    char type = h[156];
    // Extended headers are read whole (they are small); a member's bytes are only skipped here,
    // their place in the stream noted for the extraction.
    std::string_view data;
    if (type == 'L' || type == 'K' || type == 'x') {
      if (*size > kMaxMetaBytes) return std::unexpected(AppError::io("intestazione estesa troppo lunga nell'archivio"));
      meta.clear();
      TRY(tar.read(static_cast<size_t>(*size), meta));
      TRY(tar.skip(padded - *size));
      data = meta;
    }
    const uint64_t data_offset = tar.offset();
    auto skip_data = [&]() -> Result<void> {
      if (type == 'L' || type == 'K' || type == 'x') return {};
      return tar.skip(padded);
    };
    TRY(skip_data());
    if (type == 'L') {
      long_name = std::string(data.substr(0, strnlen(data.data(), data.size())));
      continue;
    }
    if (type == 'K') {
      long_link = std::string(data.substr(0, strnlen(data.data(), data.size())));
      continue;
    }
    if (type == 'x') {
      pax = pax_records(data);
      continue;
    }
    if (type == 'g') continue;  // global pax defaults: nothing we use

    std::string name = field(h, 100);
    // POSIX ustar ("ustar\0") keeps a name prefix; GNU tar ("ustar  ") uses those bytes otherwise.
    if (std::memcmp(h + 257, "ustar\0", 6) == 0 && h[345] != '\0') name = field(h + 345, 155) + "/" + name;
    if (!long_name.empty()) name = long_name;
    if (auto p = pax.find("path"); p != pax.end()) name = p->second;
    std::string link = field(h + 157, 100);
    if (!long_link.empty()) link = long_link;
    if (auto p = pax.find("linkpath"); p != pax.end()) link = p->second;
    long_name.clear();
    long_link.clear();
    pax.clear();

    auto path = clean_name(name);
    if (!path) return std::unexpected(path.error());
    Member m;
    m.path = *path;
    auto mode = octal(h + 100, 8);
    m.mode = static_cast<uint32_t>(mode.value_or(0644) & 0777);
    switch (type) {
      case '0':
      case '\0':
      case '7':
        m.kind = Member::Kind::file;
        m.data_offset = data_offset;
        m.size = *size;
        break;
      case '5':
        m.kind = Member::Kind::directory;
        break;
      case '2':
        m.kind = Member::Kind::symlink;
        m.target = link;
        if (!link_stays_inside(m.path, link))
          return std::unexpected(
              AppError::io("collegamento che esce dall'albero nell'archivio: " + name + " -> " + link));
        break;
      case '1': {
        m.kind = Member::Kind::hardlink;
        auto target = clean_name(link);
        if (!target || target->empty())
          return std::unexpected(
              AppError::io("collegamento che esce dall'albero nell'archivio: " + name + " -> " + link));
        if (!seen.contains(*target))
          return std::unexpected(
              AppError::io("collegamento a un membro assente nell'archivio: " + name + " -> " + link));
        m.target = *target;
        break;
      }
      default:
        return std::unexpected(AppError::io("tipo di membro non ammesso nell'archivio: " + name));
    }
    if (m.path.empty()) {
      if (m.kind == Member::Kind::directory) continue;  // "./" itself
      return std::unexpected(AppError::io("membro senza nome"));
    }
    if (!seen.insert(m.path).second && m.kind != Member::Kind::directory)
      return std::unexpected(AppError::io("membro ripetuto nell'archivio: " + m.path));
    members.push_back(std::move(m));
  }
  if (!ended) return std::unexpected(AppError::io("archivio troncato"));
  // The rest of the stream is read too: a corrupt or oversized end is refused like a bad start.
  TRY(tar.drain());
  if (members.empty()) return std::unexpected(AppError::io("archivio vuoto"));
  // A member below a symbolic link could be written through it, outside the tree.
  std::set<std::string> links;
  for (const auto& m : members)
    if (m.kind == Member::Kind::symlink) links.insert(m.path);
  for (const auto& m : members)
    for (size_t s = m.path.find('/'); s != std::string::npos; s = m.path.find('/', s + 1))
      if (links.contains(m.path.substr(0, s)))
        return std::unexpected(AppError::io("membro sotto un collegamento nell'archivio: " + m.path));
  // A link's target is checked as written, part by part: it must not pass through another link,
  // whose own target would move the rest of the walk (`d/up -> ..`, then `x -> d/up/..`).
  for (const auto& m : members) {
    if (m.kind != Member::Kind::symlink) continue;
    std::vector<std::string> at;
    for (size_t i = 0, j; (j = m.path.find('/', i)) != std::string::npos; i = j + 1)
      at.push_back(m.path.substr(i, j - i));
    std::vector<std::string> parts;
    for (size_t i = 0; i <= m.target.size();) {
      size_t j = m.target.find('/', i);
      if (j == std::string::npos) j = m.target.size();
      parts.push_back(m.target.substr(i, j - i));
      i = j + 1;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string& part = parts[k];
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!at.empty()) at.pop_back();
        continue;
      }
      at.push_back(part);
      bool last = true;
      for (size_t r = k + 1; r < parts.size(); ++r)
        if (!parts[r].empty() && parts[r] != ".") last = false;
      std::string joined;
      for (const auto& a : at) joined += (joined.empty() ? "" : "/") + a;
      if (!last && links.contains(joined))
        return std::unexpected(AppError::io(
            "collegamento che passa per un altro collegamento nell'archivio: " + m.path + " -> " + m.target));
    }
  }
  return members;
}

Result<void> extract(std::string_view bytes, const std::vector<Member>& members, const std::filesystem::path& dir) {
  Inflater tar(bytes);
  namespace fs = std::filesystem;
  auto os_fail = [](const std::string& what, const fs::path& p, int e) {
    return std::unexpected(AppError::io(what + " " + p.string() + ": " + std::strerror(e)));
  };
  if (::mkdir(dir.c_str(), 0755) != 0) return os_fail("impossibile creare", dir, errno);
  for (const auto& m : members) {
    fs::path p = dir / m.path;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec)
      return std::unexpected(AppError::io("impossibile creare " + p.parent_path().string() + ": " + ec.message()));
    switch (m.kind) {
      case Member::Kind::directory:
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return os_fail("impossibile creare", p, errno);
        break;
      case Member::Kind::symlink:
        if (::symlink(m.target.c_str(), p.c_str()) != 0) return os_fail("impossibile creare il collegamento", p, errno);
        break;
      case Member::Kind::hardlink:
        if (::link((dir / m.target).c_str(), p.c_str()) != 0)
          return os_fail("impossibile creare il collegamento", p, errno);
        break;
      case Member::Kind::file: {
        // O_EXCL|O_NOFOLLOW: a name given twice never writes through an earlier link.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m.mode & 0755);
        if (fd < 0) return os_fail("impossibile scrivere", p, errno);
        // The member's bytes, a piece at a time, from where the reading found them.
        auto fail_read = [&](const std::string& e) {
          ::close(fd);
          return std::unexpected(AppError::io(e));
        };
        if (m.data_offset < tar.offset()) return fail_read("archivio letto fuori ordine");
        if (auto r = tar.skip(m.data_offset - tar.offset()); !r) return fail_read(r.error().text());
        for (uint64_t left = m.size; left > 0;) {
          auto piece = tar.next(static_cast<size_t>(std::min<uint64_t>(left, 1 << 16)));
          if (!piece) return fail_read(piece.error().text());
          if (piece->empty()) return fail_read("archivio troncato");
          left -= piece->size();
          for (std::string_view rest = *piece; !rest.empty();) {
            ssize_t w = ::write(fd, rest.data(), rest.size());
            if (w < 0) {
              if (errno == EINTR) continue;
              int e = errno;
              ::close(fd);
              return os_fail("impossibile scrivere", p, e);
            }
            rest.remove_prefix(static_cast<size_t>(w));
          }
        }
        int e = ::fsync(fd) == 0 ? 0 : errno;
        if (::close(fd) != 0 && e == 0) e = errno;
        if (e != 0) return os_fail("impossibile scrivere", p, e);
        break;
      }
    }
  }
  return {};
}

}  // namespace mirelva::shell::package
