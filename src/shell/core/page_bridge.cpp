/*
 * Answers the service calls that a page makes to the shell: application facts, events, path
 * arithmetic, logging and file access. Every call enters through handle(), which asks the
 * permission table first and then passes the call either to the command invoker or to a handler
 * from the services_ table, filled by the constructor. File handlers go further: resolve() joins
 * an optional base folder to the path and puts the result to the scope, and only an admitted path
 * reaches the file work, which runs on the runtime when there is one. An answer is either a JSON
 * value or a JSON error text, and it travels back through the Reply given to handle().
 */
#include "shell/core/page_bridge.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/log.h"

namespace mirelva::shell {
namespace fs = std::filesystem;
using json = Json;

namespace {

// The target of the lines that pages hand to the log.
constexpr std::string_view kLog = "mirelva_lib::webview";
// Answered by app.shell_version, apart from the product's own version.
constexpr std::string_view kShellVersion = "1.0.0";

// A value of the wrong type counts as absent, so callers have just one failure to handle. An empty
// string is still a value.
std::optional<std::string> opt_text(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const json& options_of(const json& args) {
  // The result is a reference, so the fallback has to be static. Otherwise the reference refers
  // into `args`, which must outlive it.
  static const json empty = json::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : empty;
}

bool flag(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Reads the file in binary, so the bytes arrive unchanged. A failed open is reported through `ec`
// with an empty result; an empty file gives the same result with `ec` untouched, so callers must
// test `ec`, not the text.
std::string read_all(const fs::path& p, std::error_code& ec) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    // A stream need not set errno, hence the fallback code: without it the error could be 0, which
    // reads as success.
    ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without `append` the old contents are cut off as the file opens, before the first new byte is
// written.
bool write_all(const fs::path& p, std::string_view data, bool append, std::error_code& ec) {
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) {
    ec = std::error_code(errno ? errno : EACCES, std::generic_category());
    return false;
  }
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // The stream buffers, so a full disk may only show when close() flushes. Testing the stream
  // before this would miss it.
  out.close();
  if (!out) {
    ec = std::error_code(EIO, std::generic_category());
    return false;
  }
  return true;
}

// Builds the answer of fs.stat (follow) and fs.lstat (no follow). Only a failure of the first
// status call, a missing file included, is an error; the later steps clear `ec`, so a lost detail
// does not fail the whole answer.
json file_info(const fs::path& p, bool follow, std::error_code& ec) {
  auto st = follow ? fs::status(p, ec) : fs::symlink_status(p, ec);
  if (ec) return nullptr;
  // isSymlink asks about the path itself even when `follow` is set, so a link to a file can show
  // isFile and isSymlink together. size stays 0 for anything but a regular file, and readonly
  // looks at the owner's write bit alone, not at what this process may do.
  json info = {{"isFile", fs::is_regular_file(st)},
               {"isDirectory", fs::is_directory(st)},
               {"isSymlink", fs::is_symlink(fs::symlink_status(p, ec))},
               {"size", 0},
               {"mtime", nullptr},
               {"readonly", (st.permissions() & fs::perms::owner_write) == fs::perms::none}};
  ec.clear();
  if (fs::is_regular_file(st)) info["size"] = fs::file_size(p, ec);
  ec.clear();
  // The modification time is given in milliseconds since the epoch: 5 s and 250,000,000 ns become
  // 5 * 1000 + 250 = 5250. It stays null if this call fails.
  struct stat st_raw {};
  if ((follow ? ::stat(p.c_str(), &st_raw) : ::lstat(p.c_str(), &st_raw)) == 0)
    info["mtime"] = int64_t{st_raw.st_mtim.tv_sec} * 1000 + st_raw.st_mtim.tv_nsec / 1000000;
  return info;
}

std::string fail_text(std::string_view what, const fs::path& p, const std::error_code& ec) {
  return fmt::format("{} {}: {}", what, p.string(), ec.message());
}

}  // namespace

// The error names both the argument and the command. An empty string passes, so handlers that need
// some text test for it themselves.
Result<std::string> text_arg(const ServiceCall& c, const char* key) {
  if (auto v = opt_text(c.args, key)) return *v;
  return std::unexpected(AppError::validation(fmt::format("invalid args `{}` for command `{}`", key, c.name)));
}

// Each group of three bytes becomes four characters, and a shorter last group is filled up with
// '='. The reservation rounds up: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
std::string base64_encode(std::string_view in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and spoil its neighbours' bits. "Man" is 0x4D616E, which splits into 19, 22,
    // 5, 46 and gives "TWFu".
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // At most two bytes are left over, and their missing low bits count as zero. "M" gives 19 and
  // 16, so "TQ=="; "Ma" gives 19, 22 and 4, so "TWE=".
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// Padding is dropped from the end first and is not required. Any other character outside the
// standard alphabet, whitespace and line breaks included, makes the whole input fail; empty input
// gives an empty string.
std::optional<std::string> base64_decode(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  // `bits` counts the bits in `acc` not yet written out, and it is below 8 at the start of each
  // round. Older bits simply shift out of the unsigned accumulator. For "TWE=" the three
  // characters give 18 bits: "M" leaves at 12, "a" at 10, and the last 2 bits are dropped.
  for (char c : in) {
    int v = val(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// Looks up a line such as XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs. The first usable match
// wins; a value that is neither under $HOME nor absolute is passed over, and a missing file or
// entry ends at `fallback` under the home folder.
fs::path xdg_user_dir(std::string_view xdg_name, std::string_view fallback) {
  const char* home_env = std::getenv("HOME");
  fs::path home = home_env && *home_env ? fs::path(home_env) : fs::path("/");
  const char* cfg_env = std::getenv("XDG_CONFIG_HOME");
  fs::path cfg = cfg_env && *cfg_env ? fs::path(cfg_env) : home / ".config";
  std::ifstream in(cfg / "user-dirs.dirs");
  std::string line, want = fmt::format("XDG_{}_DIR=", xdg_name);
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The slash after $HOME has to go too, because joining an absolute path would replace `home`.
    // "$HOME/Music" is cut at 6 to "Music"; plain "$HOME" is cut at 5 and leaves the home folder
    // itself.
    if (v.rfind("$HOME", 0) == 0) return home / v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5);
    if (!v.empty() && v.front() == '/') return v;
  }
  return home / fallback;
}

// The scope takes its folders from the platform here, or starts with empty ones if there is none.
// Services are registered in the body, once all members are initialised, because their handlers
// capture `this` and some copy values from `app_` at once; the bridge must therefore outlive its
// handlers.
PageBridge::PageBridge(ShellApp& app, const PagePermissions& permissions, CommandInvoker commands,
                       ReplyThread reply_thread)
    : app_(app),
      permissions_(permissions),
      commands_(std::move(commands)),
      reply_thread_(std::move(reply_thread)),
      scope_(permissions, app.platform ? ScopeFolders::from(*app.platform) : ScopeFolders{}) {
  add_builtin_services();
}

// The first registration of a name stays in force. A second one is refused, logged and kept in
// registration_errors_.
bool PageBridge::add(const std::string& name, ServiceHandler handler) {
  if (services_.emplace(name, std::move(handler)).second) return true;
  registration_errors_.push_back(fmt::format("service `{}` registered twice", name));
  log::error(kLog, "service `{}` registered twice", name);
  return false;
}

// Maps the folder names that pages use to real folders. A name outside the list is a validation
// error, while a known name whose folder cannot be found is an io error.
Result<fs::path> PageBridge::base_folder(const std::string& name) const {
  auto from_platform = [&](auto fn) -> Result<fs::path> {
    if (!app_.platform) return std::unexpected(AppError::io("unknown path"));
    auto dir = fn(*app_.platform);
    if (!dir) return std::unexpected(AppError::io(std::move(dir.error())));
    return std::move(*dir);
  };
  const char* home_env = std::getenv("HOME");
  fs::path home = home_env && *home_env ? fs::path(home_env) : fs::path();
  // Only an absolute value of the variable is accepted; an unset, empty or relative one gives the
  // default.
  auto env_or = [](const char* var, fs::path dflt) {
    const char* v = std::getenv(var);
    return v && *v && v[0] == '/' ? fs::path(v) : dflt;
  };
  if (name == "appData" || name == "appLocalData")
    return from_platform([](const commands::Platform& p) { return p.data_dir(); });
  if (name == "appLog") return from_platform([](const commands::Platform& p) { return p.log_dir(); });
  if (name == "resource") return from_platform([](const commands::Platform& p) { return p.resource_dir(); });
  // The order counts: the platform's folders above do not need HOME, and neither does "temp".
  // Everything else below is built on it, so a missing HOME must stop here rather than yield a
  // relative path.
  if (home.empty() && name != "temp") return std::unexpected(AppError::io("unknown path"));
  if (name == "home") return home;
  if (name == "document") return xdg_user_dir("DOCUMENTS", "Documents");
  if (name == "download") return xdg_user_dir("DOWNLOAD", "Downloads");
  if (name == "desktop") return xdg_user_dir("DESKTOP", "Desktop");
  if (name == "picture") return xdg_user_dir("PICTURES", "Pictures");
  if (name == "audio") return xdg_user_dir("MUSIC", "Music");
  if (name == "video") return xdg_user_dir("VIDEOS", "Videos");
  if (name == "config") return env_or("XDG_CONFIG_HOME", home / ".config");
  if (name == "cache") return env_or("XDG_CACHE_HOME", home / ".cache");
  if (name == "data") return env_or("XDG_DATA_HOME", home / ".local/share");
  if (name == "temp") return env_or("TMPDIR", fs::path("/tmp"));
  return std::unexpected(AppError::validation(fmt::format("unknown base directory {}", name)));
}

// Each path through here hands the reply on or uses it itself. Handlers may answer after this
// method has returned.
void PageBridge::handle(const std::string& name, const std::string& args_json, const PageCaller& caller, Reply answer) {
  Reply reply = answer;
  // Wrapped before the first possible exit, so refusals go through the reply thread just as
  // results do.
  if (reply_thread_) {
    reply = [post = reply_thread_, answer = std::move(answer)](Answer o) {
      post([answer, o = std::move(o)]() mutable { answer(std::move(o)); });
    };
  }
  // Permission comes before the lookup, so a refused caller gets the same kind of answer whether
  // or not a service of that name is registered.
  auto decision = permissions_.check(name, caller.window, caller.webview, caller.origin);
  if (!decision.admitted) return reply(std::unexpected(json(not_allowed_text(name))));
  // Commands receive the arguments as raw text; parsing below is for services only.
  if (decision.command) {
    if (!commands_) return reply(std::unexpected(json(not_found_text(name))));
    return commands_(name, args_json, std::move(reply));
  }
  auto it = services_.find(name);
  if (it == services_.end()) return reply(std::unexpected(json(not_found_text(name))));
  ServiceCall call;
  call.name = name;
  call.caller = caller;
  call.decision = std::move(decision);
  // Parsing is set not to throw. Empty, malformed or null arguments become an empty object, so a
  // handler reports what it lacks by name; valid JSON of another kind, such as [1], is refused.
  // Handlers rely on `args` being an object.
  call.args = json::parse(args_json.empty() ? std::string("{}") : args_json, nullptr, false);
  if (call.args.is_discarded() || call.args.is_null()) call.args = json::object();
  if (!call.args.is_object()) return reply(std::unexpected(json(fmt::format("invalid args for command `{}`", name))));
  // `call` lives on this stack frame, so a handler that finishes its work later has to copy it, as
  // file_op() does.
  it->second(call, std::move(reply));
}

void PageBridge::add_builtin_services() {
  add_app_services();
  add_event_services();
  add_path_services();
  add_log_service();
  add_file_read_services();
  add_file_write_services();
  add_directory_services();
  add_two_path_services();
}

ServiceHandler PageBridge::new_listener() {
  // event.listen and app.register_listener draw on the same counter, so a number is not shared
  // between the two.
  return [this](const ServiceCall&, Reply r) { r(json(next_listener_++)); };
}

namespace {

// A service that answers the same value every time.
ServiceHandler constant(json v) {
  return [v](const ServiceCall&, Reply r) { r(v); };
}

// The shell keeps no record of listeners, so there is nothing to look up and any arguments get
// null.
void drop_listener(const ServiceCall&, Reply r) { r(json(nullptr)); }

}  // namespace

// The values are copied when the bridge is built; later changes to the context do not show in the
// answers.
void PageBridge::add_app_services() {
  add("app.name", constant(app_.context.product.name));
  add("app.version", constant(app_.context.product.version.to_string()));
  add("app.identifier", constant(app_.context.config.identifier));
  add("app.bundle_type", constant(nullptr));
  add("app.shell_version", constant(std::string(kShellVersion)));
  add("app.supports_multiple_windows", constant(true));
  add("app.register_listener", new_listener());
  add("app.remove_listener", drop_listener);
}

// The pages keep their handlers; the shell only numbers the subscription.
void PageBridge::add_event_services() {
  add("event.listen", [new_listener = new_listener()](const ServiceCall& c, Reply r) {
    auto ev = text_arg(c, "event");
    if (!ev || ev->empty()) return r(std::unexpected(json("invalid args `event` for command `event.listen`")));
    new_listener(c, std::move(r));
  });
  add("event.unlisten", drop_listener);
  // Succeeds with null even when the app has no event hub. A missing payload is sent as null.
  add("event.emit", [this](const ServiceCall& c, Reply r) {
    auto ev = text_arg(c, "event");
    if (!ev || ev->empty()) return r(std::unexpected(json("invalid args `event` for command `event.emit`")));
    if (app_.events) app_.events->emit_all(*ev, c.args.value("payload", json(nullptr)));
    r(json(nullptr));
  });
  add("event.emit_to", [this](const ServiceCall& c, Reply r) {
    auto ev = text_arg(c, "event");
    std::string target;
    // The target may be plain text or an object with a label: "main" and {"label": "main"} mean
    // the same. Any other form leaves `target` empty and is refused below.
    if (auto t = c.args.find("target"); t != c.args.end()) {
      if (t->is_string())
        target = t->get<std::string>();
      else if (t->is_object() && t->contains("label") && (*t)["label"].is_string())
        target = (*t)["label"];
    }
    if (!ev || ev->empty()) return r(std::unexpected(json("invalid args `event` for command `event.emit_to`")));
    if (target.empty()) return r(std::unexpected(json("invalid args `target` for command `event.emit_to`")));
    if (app_.events) app_.events->emit_to(target, *ev, c.args.value("payload", json(nullptr)));
    r(json(nullptr));
  });
}

namespace {

// The text parts of the "paths" argument, in order.
std::vector<std::string> paths_of(const ServiceCall& c) {
  std::vector<std::string> parts;
  if (auto it = c.args.find("paths"); it != c.args.end() && it->is_array())
    for (auto& p : *it)
      if (p.is_string()) parts.push_back(p.get<std::string>());
  return parts;
}

// A service on the one text argument "path".
ServiceHandler one_path(std::function<json(const fs::path&, const ServiceCall&)> f) {
  // Does the argument check for the path services, so that `f` only computes a value and cannot
  // report an error.
  return [f](const ServiceCall& c, Reply r) {
    auto p = text_arg(c, "path");
    if (!p) return r(std::unexpected(json(p.error().text())));
    r(f(fs::path(*p), c));
  };
}

}  // namespace

// These services work on the text of paths and grant no file access, so they do not go through the
// scope. What they return is checked when a file service is given it.
void PageBridge::add_path_services() {
  add("path.resolve_directory", [this](const ServiceCall& c, Reply r) {
    auto dir = text_arg(c, "directory");
    if (!dir) return r(std::unexpected(json(dir.error().text())));
    auto p = base_folder(*dir);
    if (!p) return r(std::unexpected(json(p.error().text())));
    fs::path full = *p;
    if (auto rel = opt_text(c.args, "path"); rel && !rel->empty()) full /= *rel;
    r(json(normalize_path(full).string()));
  });
  add("path.join", [](const ServiceCall& c, Reply r) {
    fs::path out;
    // Later parts lose their leading slash, as a plain join would start over at an absolute part:
    // "/a" and "/b" give "/a/b". path.resolve below gives "/b" for the same parts.
    for (auto& p : paths_of(c)) out = out.empty() ? fs::path(p) : out / fs::path(p).relative_path();
    r(json(out.empty() ? std::string(".") : normalize_path(out).string()));
  });
  add("path.resolve", [](const ServiceCall& c, Reply r) {
    std::error_code ec;
    fs::path out = fs::current_path(ec);
    for (auto& p : paths_of(c)) out /= p;  // an absolute part starts over
    r(json(normalize_path(out).string()));
  });
  add("path.normalize", one_path([](const fs::path& p, const ServiceCall&) {
        return json(p.empty() ? std::string(".") : normalize_path(p).string());
      }));
  add("path.dirname", one_path([](const fs::path& p, const ServiceCall&) {
        auto parent = normalize_path(p).parent_path();
        return json(parent.empty() ? std::string(".") : parent.string());
      }));
  // extension() includes the dot, which is cut off: "x.tar.gz" gives "gz". A name like ".profile"
  // has no extension and gives an empty text.
  add("path.extname", one_path([](const fs::path& p, const ServiceCall&) {
        auto ext = normalize_path(p).extension().string();
        return json(ext.empty() ? ext : ext.substr(1));
      }));
  // The suffix is removed only if something remains: "a.txt" with ".txt" gives "a", but a file
  // called ".txt" keeps its name.
  add("path.basename", one_path([](const fs::path& p, const ServiceCall& c) {
        std::string base = normalize_path(p).filename().string();
        if (auto ext = opt_text(c.args, "ext"); ext && !ext->empty() && base.size() > ext->size() &&
                                                base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
          base.resize(base.size() - ext->size());
        return json(base);
      }));
  add("path.is_absolute", one_path([](const fs::path& p, const ServiceCall&) { return json(p.is_absolute()); }));
}

void PageBridge::add_log_service() {
  add("log.log", [](const ServiceCall& c, Reply r) {
    std::string level = c.args.value("level", std::string("info"));
    // A message that is not text is logged as its JSON form, and a missing one as null.
    std::string message = c.args.contains("message") && c.args["message"].is_string()
                              ? c.args["message"].get<std::string>()
                              : c.args.value("message", json(nullptr)).dump();
    // An unknown level falls back to info, so the line is not lost.
    log::Level l = level == "error"   ? log::Level::Error
                   : level == "warn"  ? log::Level::Warn
                   : level == "debug" ? log::Level::Debug
                   : level == "trace" ? log::Level::Trace
                                      : log::Level::Info;
    log::write(l, kLog, message);
    r(json(nullptr));
  });
}

// ------------------------------------------------------------------------------------ files
Result<fs::path> PageBridge::resolve(const ServiceCall& c, const char* key, const char* base_key) {
  // Every path of a file service passes through here. Callers must go on with the path that is
  // returned, not with the argument.
  auto p = text_arg(c, key);
  if (!p) return std::unexpected(p.error());
  fs::path path(*p);
  const json& opts = options_of(c.args);
  if (auto base = opts.find(base_key); base != opts.end() && base->is_string()) {
    auto dir = base_folder(base->get<std::string>());
    if (!dir) return std::unexpected(dir.error());
    // An absolute `path` replaces the base folder in this join. The scope is therefore asked about
    // the joined result, not about the base.
    path = *dir / path;
  }
  return scope_.check(c.name, c.decision, path);
}

void PageBridge::run_file_work(std::function<void()> work) {
  // Without a runtime the work runs at once on the calling thread, and the reply comes before this
  // returns.
  if (app_.runtime)
    app_.runtime->post(std::move(work));
  else
    work();
}

ServiceHandler PageBridge::file_op(FileWork body, const char* key, const char* base_key) {
  // The handler keeps the key pointers, not copies of the text, so they must be literals or live
  // as long as the handler.
  return [this, body, key, base_key](const ServiceCall& c, Reply r) {
    auto p = resolve(c, key, base_key);
    if (!p) return r(std::unexpected(json(p.error().text())));
    // The work owns copies of the call and the path, since the caller's are gone by the time it
    // may run. It does not use `this`.
    run_file_work([body, c, path = *p, r = std::move(r)] { r(body(c, path)); });
  };
}

ServiceHandler PageBridge::two_paths(const char* from_key, const char* from_base, const char* to_key,
                                     const char* to_base, TwoPathWork body) {
  return [this, from_key, from_base, to_key, to_base, body](const ServiceCall& c, Reply r) {
    // Both paths are checked before any work is queued, so a refused target leaves the source
    // untouched.
    auto from = resolve(c, from_key, from_base);
    if (!from) return r(std::unexpected(json(from.error().text())));
    auto to = resolve(c, to_key, to_base);
    if (!to) return r(std::unexpected(json(to.error().text())));
    run_file_work([body, a = *from, b = *to, r = std::move(r)] { r(body(a, b)); });
  };
}

namespace {

// Writes the "data" argument (text, or base64 bytes) to the file, honouring options.create and
// options.append.
PageBridge::FileWork writer(bool base64) {
  return [base64](const ServiceCall& c, const fs::path& p) -> Outcome {
    // An empty text is valid data and writes an empty file. Bytes are decoded in full before the
    // file is opened, so bad base64 does not cut off an existing file.
    auto data = opt_text(c.args, "data");
    if (!data) return std::unexpected(json(fmt::format("invalid args `data` for command `{}`", c.name)));
    std::string bytes = *data;
    if (base64) {
      auto d = base64_decode(*data);
      if (!d) return std::unexpected(json(fmt::format("invalid args `data` for command `{}`", c.name)));
      bytes = std::move(*d);
    }
    const json& opts = options_of(c.args);
    std::error_code ec;
    // Only an explicit create: false demands that the file exists; without the option a missing
    // file is created.
    if (opts.contains("create") && opts["create"].is_boolean() && !opts["create"].get<bool>() && !fs::exists(p, ec))
      return std::unexpected(
          json(fail_text("failed to open file", p, std::make_error_code(std::errc::no_such_file_or_directory))));
    if (!write_all(p, bytes, flag(opts, "append"), ec))
      return std::unexpected(json(fail_text("failed to write file", p, ec)));
    return json(nullptr);
  };
}

// The file's information, following a last symbolic link or not.
PageBridge::FileWork info(bool follow) {
  return [follow](const ServiceCall&, const fs::path& p) -> Outcome {
    std::error_code ec;
    auto i = file_info(p, follow, ec);
    if (ec) return std::unexpected(json(fail_text("failed to get file info", p, ec)));
    return i;
  };
}

}  // namespace

void PageBridge::add_file_read_services() {
  add("fs.exists", file_op([](const ServiceCall&, const fs::path& p) -> Outcome {
        std::error_code ec;
        // Asks about the path itself, so a link whose target is gone still counts as existing.
        return json(fs::exists(fs::symlink_status(p, ec)));
      }));
  add("fs.read_text_file", file_op([](const ServiceCall&, const fs::path& p) -> Outcome {
        std::error_code ec;
        auto text = read_all(p, ec);
        if (ec) return std::unexpected(json(fail_text("failed to read file", p, ec)));
        return json(std::move(text));
      }));
  add("fs.read_file", file_op([](const ServiceCall&, const fs::path& p) -> Outcome {
        std::error_code ec;
        auto bytes = read_all(p, ec);
        if (ec) return std::unexpected(json(fail_text("failed to read file", p, ec)));
        // JSON text has to be valid UTF-8, so raw bytes travel as base64.
        return json(base64_encode(bytes));
      }));
  add("fs.stat", file_op(info(true)));
  add("fs.lstat", file_op(info(false)));
}

void PageBridge::add_file_write_services() {
  add("fs.write_text_file", file_op(writer(false)));
  add("fs.write_file", file_op(writer(true)));
  // An existing file is emptied, not refused.
  add("fs.create", file_op([](const ServiceCall&, const fs::path& p) -> Outcome {
        std::error_code ec;
        if (!write_all(p, "", false, ec)) return std::unexpected(json(fail_text("failed to create file", p, ec)));
        return json(nullptr);
      }));
  add("fs.truncate", file_op([](const ServiceCall& c, const fs::path& p) -> Outcome {
        std::error_code ec;
        // A length that is missing, negative or not a whole number counts as 0 and empties the
        // file. A length beyond the present size extends the file with zero bytes.
        auto len = c.args.value("len", json(0));
        fs::resize_file(p, len.is_number_unsigned() ? len.get<uint64_t>() : 0, ec);
        if (ec) return std::unexpected(json(fail_text("failed to truncate file", p, ec)));
        return json(nullptr);
      }));
  add("fs.remove", file_op([](const ServiceCall& c, const fs::path& p) -> Outcome {
        std::error_code ec;
        // Checked first because the remove calls do not treat a missing path as an error. The link
        // itself is examined, so a dangling link can still be removed.
        if (!fs::exists(fs::symlink_status(p, ec)))
          return std::unexpected(
              json(fail_text("failed to remove path", p, std::make_error_code(std::errc::no_such_file_or_directory))));
        // Without "recursive" a folder that still has entries is an error.
        if (flag(options_of(c.args), "recursive"))
          fs::remove_all(p, ec);
        else
          fs::remove(p, ec);
        if (ec) return std::unexpected(json(fail_text("failed to remove path", p, ec)));
        return json(nullptr);
      }));
}

void PageBridge::add_directory_services() {
  add("fs.mkdir", file_op([](const ServiceCall& c, const fs::path& p) -> Outcome {
        std::error_code ec;
        // create_directory() returns false without an error if the folder is already there, and
        // that is turned into file_exists. With "recursive" an existing folder is accepted.
        if (flag(options_of(c.args), "recursive"))
          fs::create_directories(p, ec);
        else if (!fs::create_directory(p, ec) && !ec)
          ec = std::make_error_code(std::errc::file_exists);
        if (ec) return std::unexpected(json(fail_text("failed to create directory", p, ec)));
        return json(nullptr);
      }));
  add("fs.read_dir", file_op([](const ServiceCall&, const fs::path& p) -> Outcome {
        std::error_code ec;
        json out = json::array();
        // Entries come in the order the file system gives them, without "." and "..". An error
        // midway discards the list, so a page does not take a partial one for complete.
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
          // Kept apart from `ec`, which steers the loop: an entry that vanishes or cannot be
          // examined is listed with false flags and the listing goes on. isDirectory and isFile
          // follow links, so a link to a folder shows isDirectory and isSymlink.
          std::error_code e2;
          out.push_back({{"name", it->path().filename().string()},
                         {"isDirectory", it->is_directory(e2)},
                         {"isFile", it->is_regular_file(e2)},
                         {"isSymlink", it->is_symlink(e2)}});
        }
        if (ec) return std::unexpected(json(fail_text("failed to read directory", p, ec)));
        return out;
      }));
}

// Two paths, each within the scope.
void PageBridge::add_two_path_services() {
  // An existing target file is overwritten. The error text names the source, even if the target
  // caused the failure.
  add("fs.copy_file", two_paths("fromPath", "fromPathBaseDir", "toPath", "toPathBaseDir",
                                [](const fs::path& a, const fs::path& b) -> Outcome {
                                  std::error_code ec;
                                  fs::copy_file(a, b, fs::copy_options::overwrite_existing, ec);
                                  if (ec) return std::unexpected(json(fail_text("failed to copy file", a, ec)));
                                  return json(nullptr);
                                }));
  // On POSIX an existing target file is replaced in one step. A move to another file system fails,
  // as there is no fallback to copying.
  add("fs.rename", two_paths("oldPath", "oldPathBaseDir", "newPath", "newPathBaseDir",
                             [](const fs::path& a, const fs::path& b) -> Outcome {
                               std::error_code ec;
                               fs::rename(a, b, ec);
                               if (ec) return std::unexpected(json(fail_text("failed to rename path", a, ec)));
                               return json(nullptr);
                             }));
}

}  // namespace mirelva::shell
