/*
 * Finds, downloads, verifies and installs a newer version of the program. The builder settles the
 * endpoints, the key and the installed tree; check() then turns the first usable answer into an
 * optional Update, which download_and_install() takes. The package passes from libcurl into a
 * hidden file, is mapped back for the signature and version checks, and only then is unpacked and
 * swapped in by renaming. The libcurl function table is shared by the whole process, and a lock
 * keeps two installations of one tree apart.
 */
#include "shell/core/updater.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "shell/core/minisign.h"
#include "shell/core/package.h"

namespace mirelva::shell::updater {
namespace {

namespace fs = std::filesystem;

// libcurl is opened the first time an update is looked for, not at the program's start: with it
// come the TLS, LDAP, SSH and other libraries it is built with, which a start never needs.
struct Curl {
  // These pointer types must match libcurl's own declarations: dlsym returns an untyped address,
  // so the compiler cannot notice a difference.
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  const char* (*url_strerror)(CURLUcode);
  void (*free)(void*);
};

// The library's functions, or why it could not be opened (the same answer for the whole run).
const Result<Curl>& curl_library() {
  // A function-local static is initialised once even when several threads arrive together, so
  // loading and global_init are not repeated. A failure is kept as well: installing libcurl while
  // the program runs has no effect until it restarts.
  static const Result<Curl> lib = []() -> Result<Curl> {
    void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = ::dlerror();
      return std::unexpected(
          AppError::io(std::string("libreria di rete libcurl non disponibile: ") + (why ? why : "?")));
    }
    Curl c{};
    bool missing = false;
    // Binds one symbol and records a miss instead of stopping. A null pointer may therefore sit in
    // `c` for a while, but `missing` is tested before any of the pointers is called.
    auto bind = [&](auto& fn, const char* name) {
      void* sym = ::dlsym(h, name);
      if (!sym) missing = true;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(c.global_init, "curl_global_init");
    bind(c.easy_init, "curl_easy_init");
    bind(c.easy_cleanup, "curl_easy_cleanup");
    bind(c.easy_setopt, "curl_easy_setopt");
    bind(c.easy_getinfo, "curl_easy_getinfo");
    bind(c.easy_perform, "curl_easy_perform");
    bind(c.easy_strerror, "curl_easy_strerror");
    bind(c.url, "curl_url");
    bind(c.url_cleanup, "curl_url_cleanup");
    bind(c.url_set, "curl_url_set");
    bind(c.url_get, "curl_url_get");
    bind(c.url_strerror, "curl_url_strerror");
    bind(c.free, "curl_free");
    if (missing) return std::unexpected(AppError::io("libreria di rete libcurl troppo vecchia (funzioni mancanti)"));
    // Must come before the first easy handle is created; get() can only reach one through this
    // table.
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return lib;
}

std::string arch() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

// The search resumes after the inserted value, so a value that itself contains the key is not
// expanded again and the loop ends.
std::string fill(std::string text, std::string_view key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// One GET over HTTPS (redirects followed, HTTPS only). `sink` receives every chunk with the
// announced length (-1 when none) and returns false to stop the transfer with `stop_reason`.
struct Transfer {
  long status = 0;
  std::string stop_reason;
};
// Success means the HTTP exchange completed, whatever the status: a 404 comes back as a Transfer,
// and the callers must look at `status` themselves.
Result<Transfer> get(const std::string& url, const std::string& ca_file,
                     const std::function<bool(std::string_view, curl_off_t, Transfer&)>& sink) {
  const auto& lib = curl_library();
  if (!lib) return std::unexpected(lib.error());
  const Curl& api = *lib;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return std::unexpected(AppError::io("impossibile preparare la connessione"));
  // What the C callback needs, passed through its single user pointer. The raw pointers stay valid
  // because easy_perform runs the whole transfer before get() returns.
  struct Ctx {
    const Curl* api;
    CURL* curl;
    const std::function<bool(std::string_view, curl_off_t, Transfer&)>* sink;
    Transfer t;
  } ctx{&api, curl.get(), &sink, {}};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  api.easy_setopt(h, CURLOPT_URL, url.c_str());
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals, which are process-wide and do not suit a program with
  // several threads.
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // With no CA file configured, libcurl keeps its default certificate store.
  if (!ca_file.empty()) api.easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  api.easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
  // The unary plus turns the lambda into a plain function pointer. easy_setopt is variadic, so no
  // parameter type would do that conversion, and the lambda can capture nothing.
  api.easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* u) -> size_t {
        auto* c = static_cast<Ctx*>(u);
        curl_off_t total = -1;
        c->api->easy_getinfo(c->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        // The status is refreshed before the sink runs, so the sink can tell a package from an
        // error page while data is still arriving.
        c->api->easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &c->t.status);
        // Returning anything but `n` makes libcurl abort, and easy_perform then reports a write
        // error.
        return (*c->sink)(std::string_view(p, n), total, c->t) ? n : CURL_WRITEFUNC_ERROR;
      });
  CURLcode rc = api.easy_perform(h);
  if (rc != CURLE_OK) {
    // The sink's own reason goes first, since libcurl would only describe a failed write.
    if (!ctx.t.stop_reason.empty()) return std::unexpected(AppError::io(ctx.t.stop_reason));
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc));
    return std::unexpected(AppError::io(detail));
  }
  // An answer without a body, such as 204, never calls the write callback, so the status has to be
  // read here too.
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ctx.t.status);
  return ctx.t;
}

Result<std::optional<Update>> read_manifest(const std::string& body, const SemVer& current) {
  // The `false` turns exceptions off: malformed JSON gives a discarded value, which the next line
  // tests.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(AppError::io("manifest non valido: JSON atteso"));
  // A missing key and a value of another type both give none. For the notes and the date that is
  // accepted; for the version, address and signature the callers make it an error.
  auto text = [&](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(j, "version");
  if (!version) return std::unexpected(AppError::io("manifest non valido: manca la versione"));
  // Only the comparison drops a leading "v"; Update keeps the text as the manifest wrote it.
  std::string bare = version->starts_with('v') ? version->substr(1) : *version;
  auto offered = SemVer::parse(bare);
  if (!offered)
    return std::unexpected(AppError::io("manifest non valido: versione \"" + *version + "\" non riconosciuta"));
  // Compared before the platform is looked up, so a manifest that is not newer means "no update"
  // even if it lists no package for this machine.
  if (compare_versions(*offered, current) <= 0) return std::optional<Update>{};
  std::string target = "linux-" + arch();
  // contains() is asked before the subscript because `[]` on a non-const JSON object would insert
  // a missing key.
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object() || !platforms->contains(target) ||
      !(*platforms)[target].is_object())
    return std::unexpected(AppError::io("manifest senza pacchetto per " + target));
  const auto& p = (*platforms)[target];
  Update u;
  u.version = *version;
  u.notes = text(j, "notes");
  u.pub_date = text(j, "pub_date");
  auto url = text(p, "url");
  auto sig = text(p, "signature");
  if (!url || !sig)
    return std::unexpected(AppError::io("manifest non valido: indirizzo o firma mancanti per " + target));
  u.url = *url;
  u.signature = *sig;
  return std::optional<Update>(std::move(u));
}

// An exclusive lock held while an installation runs: one per process (a mutex) and one per
// installed tree across processes (a lock file beside the tree).
class InstallLock {
 public:
  // Neither lock waits: if either is taken, the constructor returns and held() is false. For a
  // tree at /opt/app the lock file is /opt/.app.update-lock, outside the directory that gets
  // renamed.
  explicit InstallLock(const fs::path& dir) : guard_(mutex(), std::try_to_lock) {
    if (!guard_.owns_lock()) return;
    fs::path file = dir.parent_path() / ("." + dir.filename().string() + ".update-lock");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Closing the descriptor releases the flock. The file itself stays, because removing it would
  // let another process create and lock a new file while the old one is still locked. The mutex is
  // released afterwards, when `guard_` is destroyed.
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return guard_.owns_lock() && fd_ >= 0; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::unique_lock<std::mutex> guard_;
  int fd_ = -1;
};

// The file a package is downloaded into: "<name>.download" hidden beside the installed tree,
// private to this user, removed when the installation ends either way.
class DownloadFile {
 public:
  explicit DownloadFile(const fs::path& dir)
      : path_(dir.parent_path() / ("." + dir.filename().string() + ".download")) {}
  ~DownloadFile() {
    // mmap reports failure with MAP_FAILED, which is not null, so both values must be excluded.
    if (map_ && map_ != MAP_FAILED) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
    // Unlinks only a file that open() created here.
    if (opened_) ::unlink(path_.c_str());
  }
  bool open() {
    ::unlink(path_.c_str());  // one left by an installation that was cut short
    // O_EXCL makes the call fail if something still has that name after the unlink, so the
    // download always begins in a new, empty file.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    opened_ = fd_ >= 0;
    return opened_;
  }
  bool write(std::string_view part) {
    // write() may accept only part of the data: if 4096 of 16384 bytes go through, the loop
    // continues with the remaining 12288. An interrupted call is retried. `size_` counts what was
    // really written, and map() uses it as the length.
    while (!part.empty()) {
      ssize_t n = ::write(fd_, part.data(), part.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      part.remove_prefix(static_cast<size_t>(n));
      size_ += static_cast<size_t>(n);
    }
    return true;
  }
  // The whole file, read-only; empty for an empty download.
  std::optional<std::string_view> map() {
    // mmap refuses a length of zero, so an empty download is answered without it.
    if (size_ == 0) return std::string_view();
    // The returned view points into this mapping and is valid only while the DownloadFile exists.
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map_ == MAP_FAILED) return std::nullopt;
    return std::string_view(static_cast<const char*>(map_), size_);
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool opened_ = false;
  size_t size_ = 0;
  void* map_ = nullptr;
};

// Best effort: a directory that cannot be opened or synced does not fail the installation.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Unpacks beside the installed tree, then swaps the two by renaming; the tree it replaces stays
// as "<name>.previous" (the rollback when the second rename fails, and after it).
Result<void> install(std::string_view package_bytes, const std::vector<package::Member>& members, const fs::path& dir) {
  fs::path parent = dir.parent_path();
  std::string name = dir.filename().string();
  // Staged in the same parent directory, so the swap is a plain rename and not a copy between file
  // systems.
  fs::path staged = parent / ("." + name + ".new");
  fs::path previous = parent / (name + ".previous");
  std::error_code ec;
  fs::remove_all(staged, ec);
  // Until the first rename the installed tree is untouched, so a failure up to there only needs
  // the staged copy removed.
  if (auto x = package::extract(package_bytes, members, staged); !x) {
    fs::remove_all(staged, ec);
    return std::unexpected(x.error());
  }
  sync_dir(staged);
  // The old backup has to go first, since rename() cannot replace a directory that is not empty. A
  // backup that does not exist is not an error for remove_all.
  fs::remove_all(previous, ec);
  if (ec) {
    fs::remove_all(staged, ec);
    return std::unexpected(
        AppError::io("impossibile togliere la copia precedente " + previous.string() + ": " + ec.message()));
  }
  if (::rename(dir.c_str(), previous.c_str()) != 0) {
    // Saved at once because the cleanup below may change errno before the message is built.
    int e = errno;
    fs::remove_all(staged, ec);
    return std::unexpected(AppError::io("impossibile spostare " + dir.string() + ": " + std::strerror(e)));
  }
  if (::rename(staged.c_str(), dir.c_str()) != 0) {
    int e = errno;
    ::rename(previous.c_str(), dir.c_str());  // put the running version back
    fs::remove_all(staged, ec);
    return std::unexpected(AppError::io("impossibile installare in " + dir.string() + ": " + std::strerror(e)));
  }
  // Both renames changed entries of the parent directory, so that is the one to flush.
  sync_dir(parent);
  return {};
}

}  // namespace

// Needs libcurl loaded, so a missing library shows up here as a parse error. With flags 0 an
// address without a scheme is refused. `text` keeps the address as given, because check() later
// fills its placeholders.
Result<Url> parse_url(const std::string& text) {
  const auto& lib = curl_library();
  if (!lib) return std::unexpected(lib.error());
  const Curl& api = *lib;
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(api.url(), api.url_cleanup);
  if (!u) return std::unexpected(AppError::io("memoria esaurita"));
  CURLUcode rc = api.url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return std::unexpected(AppError::io(std::string(api.url_strerror(rc))));
  Url out;
  out.text = text;
  char* part = nullptr;
  if (api.url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    out.scheme = part;
    // libcurl allocated the string, so its own free function must release it.
    api.free(part);
  }
  if (api.url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    out.host = part;
    api.free(part);
  }
  return out;
}

// Takes "version:" only at the start of an item, that is at the start of the comment or after a
// blank or tab. In "fileversion:9 version:4.6.0" the first match follows an "e" and is skipped, so
// the result is "4.6.0". An item with nothing after the colon is passed over too.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  size_t at = 0;
  while ((at = comment.find(kKey, at)) != std::string_view::npos) {
    if (at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t') {
      std::string_view v = comment.substr(at + kKey.size());
      v = v.substr(0, v.find_first_of(" \t"));
      if (!v.empty()) return std::string(v);
    }
    at += kKey.size();
  }
  return std::nullopt;
}

int compare_versions(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // When just one side has a pre-release, the side without it is higher: 4.6.0 against 4.6.0-rc.1
  // compares true with false and gives 1. With neither, the result is 0.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  // Pre-release identifiers, dot by dot: numbers by value and below words, words by bytes.
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    for (size_t j; (j = s.find('.', i)) != std::string::npos; i = j + 1) out.push_back(s.substr(i, j - i));
    out.push_back(s.substr(i));
    return out;
  };
  auto numeric = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  auto pa = split(a.pre), pb = split(b.pre);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      // Comparing lengths first orders numbers without converting them, so long ones cannot
      // overflow: "9" is below "11" because it has fewer digits. With equal lengths, text order is
      // numeric order.
      if (int c = cmp(pa[i].size(), pb[i].size())) return c;  // no leading zeros: longer is larger
      if (int c = cmp(pa[i], pb[i])) return c;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else if (int c = cmp(pa[i], pb[i])) {
      return c;
    }
  }
  // All shared identifiers are equal, so the longer list is higher: rc.1 is below rc.1.1.
  return cmp(pa.size(), pb.size());
}

UpdaterBuilder::UpdaterBuilder(UpdateSettings settings, SemVer current)
    : settings_(std::move(settings)), current_(std::move(current)) {}

// The whole list is checked before it is stored, so a refused list leaves the previous endpoints
// in place.
Result<void> UpdaterBuilder::endpoints(std::vector<Url> list) {
  if (list.empty()) return std::unexpected(AppError::io("nessun endpoint"));
  for (const auto& u : list)
    if (u.scheme != "https") return std::unexpected(AppError::io("l'endpoint deve usare HTTPS: " + u.text));
  endpoints_ = std::move(list);
  return {};
}

// Callable only on an rvalue because it moves the settings, version and endpoints out; the builder
// is not meant to be used afterwards.
Result<Updater> UpdaterBuilder::build() && {
  // The configured addresses serve only when none were set. They pass through endpoints() as well,
  // so the empty-list and HTTPS rules hold on both paths.
  if (endpoints_.empty()) {
    for (const auto& e : settings_.endpoints) {
      auto u = parse_url(e);
      if (!u) return std::unexpected(AppError::io("endpoint non valido: " + u.error().text()));
      endpoints_.push_back(std::move(*u));
    }
    TRY(endpoints(std::move(endpoints_)));
  }
  // The parsed key is dropped here; this only makes a bad key fail before any request.
  // download_and_install() parses it again.
  TRY(minisign::parse_public_key(settings_.pubkey));
  Updater u;
  u.install_dir_ = settings_.install_dir;
  // With no configured directory, the one holding the running executable is used: /opt/app/prog
  // gives /opt/app.
  if (u.install_dir_.empty()) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(AppError::io("cartella di installazione sconosciuta: " + ec.message()));
    u.install_dir_ = exe.parent_path();
  }
  u.settings_ = std::move(settings_);
  u.current_ = std::move(current_);
  u.endpoints_ = std::move(endpoints_);
  return u;
}

Result<std::optional<Update>> Updater::check() const {
  std::string last_error;
  for (const auto& e : endpoints_) {
    // On x86_64 with version 4.5.0 running, the path "/{{target}}/{{arch}}/{{current_version}}"
    // becomes "/linux/x86_64/4.5.0".
    std::string url = fill(fill(fill(e.text, "{{target}}", "linux"), "{{arch}}", arch()), "{{current_version}}",
                           current_.to_string());
    std::string body;
    auto t = get(url, settings_.ca_file, [&](std::string_view chunk, curl_off_t, Transfer& t) {
      // The limit is 1 MiB (1048576 bytes), tested before appending, so `body` never grows past
      // it.
      if (body.size() + chunk.size() > (1u << 20)) {
        t.stop_reason = "manifest troppo grande";
        return false;
      }
      body.append(chunk);
      return true;
    });
    if (!t) {
      last_error = t.error().text();
      continue;
    }
    // An answer of 204 ends the search; the remaining endpoints are not asked.
    if (t->status == 204) return std::optional<Update>{};
    if (t->status != 200) {
      last_error = "il server degli aggiornamenti ha risposto " + std::to_string(t->status);
      continue;
    }
    // A 200 is final too: an invalid manifest is returned as an error and does not move on to the
    // next endpoint. Only failed transfers and other statuses do.
    return read_manifest(body, current_);
  }
  // Reports the last endpoint's failure only. build() guarantees at least one endpoint, so the
  // text has been set by then.
  return std::unexpected(AppError::io(last_error));
}

// Key, signature and address are parsed before the lock is taken or anything is downloaded, so bad
// input costs no transfer. The address is checked for HTTPS here because it comes from the
// manifest, not from the builder's list.
Result<void> Updater::download_and_install(const Update& update, const ChunkFn& chunk, const DoneFn& done) const {
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto sig = minisign::parse_signature(update.signature);
  if (!sig) return std::unexpected(sig.error());
  if (auto u = parse_url(update.url); !u || u->scheme != "https")
    return std::unexpected(AppError::io("indirizzo del pacchetto non valido (solo HTTPS): " + update.url));

  // Declared before `file`, so it is destroyed after it: the download is deleted while the lock is
  // still held, and another installation cannot have its own file of the same name removed.
  InstallLock lock(install_dir_);
  if (!lock.held()) return std::unexpected(AppError::io("un'altra installazione è già in corso"));

  // The package is written to a file beside the installation as it comes, never held whole in
  // memory; it is read back through a mapping of that file, and the file goes at the end.
  DownloadFile file(install_dir_);
  if (!file.open()) return std::unexpected(AppError::io("impossibile preparare il file del pacchetto"));
  uint64_t received = 0;
  auto t = get(update.url, settings_.ca_file, [&](std::string_view part, curl_off_t total, Transfer& t) {
    // Two tests for one limit of 536870912 bytes: an announced length above it stops at the first
    // chunk, and the running count catches a server that announces none.
    if ((total > 0 && static_cast<uint64_t>(total) > kMaxPackageBytes) || received + part.size() > kMaxPackageBytes) {
      t.stop_reason = "pacchetto troppo grande (oltre " + std::to_string(kMaxPackageBytes) + " byte)";
      return false;
    }
    if (t.status != 200) return true;  // an error page is not the package
    if (!file.write(part)) {
      t.stop_reason = "impossibile scrivere il pacchetto scaricato";
      return false;
    }
    received += part.size();
    chunk(part.size(), total >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
    return true;
  });
  if (!t) return std::unexpected(t.error());
  if (t->status != 200)
    return std::unexpected(AppError::io("il server degli aggiornamenti ha risposto " + std::to_string(t->status)));
  done();
  // `body` and the later steps read straight from the mapping, so `file` must live until install()
  // returns.
  auto mapped = file.map();
  if (!mapped) return std::unexpected(AppError::io("impossibile rileggere il pacchetto scaricato"));
  const std::string_view body = *mapped;
  // The signature is checked before the archive is parsed, so read_tar_gz() only sees bytes that
  // passed.
  TRY(minisign::verify(body, *sig, *key));
  // The version is taken from what was signed, not from the manifest alone.
  auto bare = [](std::string v) { return v.starts_with('v') ? v.substr(1) : v; };
  auto signed_v = signed_version(sig->trusted_comment);
  if (!signed_v) return std::unexpected(AppError::io("la firma del pacchetto non indica la versione"));
  auto offered = SemVer::parse(bare(update.version));
  auto in_sig = SemVer::parse(bare(*signed_v));
  // Compared as versions, not as text, so "v4.6.0" in the manifest agrees with "4.6.0" in the
  // signature.
  if (!offered || !in_sig || compare_versions(*in_sig, *offered) != 0)
    return std::unexpected(
        AppError::io("la versione firmata (" + *signed_v + ") non è quella offerta (" + update.version + ")"));
  // Repeated here although check() already compared, because the caller supplies `update` and this
  // test uses the signed version.
  if (compare_versions(*in_sig, current_) <= 0)
    return std::unexpected(AppError::io("la versione firmata (" + *signed_v + ") non è più recente di quella in uso"));
  auto members = package::read_tar_gz(body);
  if (!members) return std::unexpected(members.error());
  return install(body, *members, install_dir_);
}

}  // namespace mirelva::shell::updater
