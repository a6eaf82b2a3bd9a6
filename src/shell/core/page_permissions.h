// What the pages of which windows may call of the shell's own services, and which files and
// addresses those services may reach. Fixed at build time; the file dialogs widen the file
// scope at run time (FileScope).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/platform.h"
#include "core/errors.h"

namespace mirelva::shell {

// Where a calling page comes from: one of our embedded pages, or a remote address.
struct PageOrigin {
  bool local = true;
  std::string url;  // remote pages only
  static PageOrigin local_page() { return {true, {}}; }
  static PageOrigin remote(std::string url) { return {false, std::move(url)}; }
};

// One admission of one operation.
struct PageGrant {
  bool local = true;  // local pages; otherwise remote pages matching remote_pattern
  std::string remote_pattern;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
  std::optional<int> scope;           // per-operation scope number
};

// One entry of an allow or deny list: a path pattern ("$APPDATA/**") or an address pattern.
struct ScopeEntry {
  std::string path;
  std::string url;
};

struct AccessScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// The shell's description of one service namespace: what could be granted. No decision reads it.
struct PermissionCatalogue {
  std::string ns;
  std::vector<std::string> operations;  // every operation the shell offers in the namespace
  std::vector<std::string> default_set;
};

struct PermissionDecision {
  bool admitted = false;
  bool command = false;                  // an application command for the dispatcher
  std::vector<const PageGrant*> grants;  // the matching records of an admitted service operation
};

class PagePermissions {
 public:
  std::map<std::string, std::vector<PageGrant>> granted;
  std::map<std::string, std::vector<PageGrant>> refused;
  std::map<int, AccessScope> scopes;
  std::map<std::string, AccessScope> common;  // "fs" and "opener"
  bool own_command_check = false;
  std::vector<PermissionCatalogue> catalogue;

  // True when `name` names an operation of one of the shell's services ("fs.read_text_file"),
  // false for the application's own commands ("get_foods").
  static bool is_service_operation(std::string_view name);

  PermissionDecision check(std::string_view name, std::string_view window, std::string_view webview,
                           const PageOrigin& origin) const;

  // The common scope of the operation's service followed by the per-operation scopes of the
  // admitted grants.
  std::vector<const AccessScope*> scopes_for(std::string_view name, const PermissionDecision& d) const;
};

// The built-in grant of the application.
const PagePermissions& page_permissions();

// The windows the grant admits.
inline constexpr std::string_view kGrantedWindows[] = {"main", "print-food-label", "seconda-finestra",
                                                       "stampa-anomalia", "stampa-elenco-anomalie"};

// The internal operation that fetches the data of a streamed answer; always admitted.
inline constexpr std::string_view kFetchStreamOperation = "core.fetch_stream";

// "Command {} not allowed by ACL" / "Command {} not found"
std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

// Glob matching of scope entries. In paths "*" and "?" stop at "/", "**" crosses it; a
// backslash makes the next character literal. In addresses ("url" entries) "*" matches anything.
bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash);
// A literal for glob patterns: every special character escaped.
std::string glob_escape(std::string_view literal);

// The folders that "$APPDATA", "$RESOURCE", ... stand for in scope entries.
struct ScopeFolders {
  std::filesystem::path app_data;
  std::filesystem::path resource;
  static ScopeFolders from(const commands::Platform& p);
};

// The file service's scope check, with the run-time scope that dialog picks widen.
class FileScope {
 public:
  FileScope(const PagePermissions& permissions, ScopeFolders folders);

  // A pick of an open or save dialog: the file itself.
  void allow_file(const std::filesystem::path& p);
  // A folder picked in an open dialog: every path below it (recursive) or its direct entries.
  void allow_folder(const std::filesystem::path& p, bool recursive);

  // Admits the (absolute, resolved) path for the operation, or fails with "forbidden path: {}".
  // The scopes are matched against the path's real place (real_path), so a link in an allowed
  // folder leads nowhere outside it.
  Result<std::filesystem::path> check(std::string_view name, const PermissionDecision& d,
                                      const std::filesystem::path& path) const;

  const ScopeFolders& folders() const { return folders_; }

 private:
  bool matches(const std::vector<ScopeEntry>& entries, const std::string& path) const;
  const PagePermissions& permissions_;
  ScopeFolders folders_;
  mutable std::mutex mu_;
  std::vector<ScopeEntry> runtime_;
};

// An application the desktop lists (one desktop entry).
struct DesktopApp {
  std::string id;          // "firefox-esr.desktop"
  std::string name;        // "Firefox ESR"
  std::string executable;  // "firefox-esr" or "/usr/bin/firefox-esr"
};

// The listed browser that `with` names: by its id (with or without ".desktop"), its name or the
// file name of its executable. A name with a "/" names no browser.
const DesktopApp* find_browser(const std::vector<DesktopApp>& browsers, std::string_view with);

// The opener's checks: "Not allowed to open url {}{}" / "Not allowed to open path {}{}".
// An address must match the opener's address patterns, and a program named with it (`with`)
// must be one of `browsers`, the web browsers the system lists: the answer is that browser, or
// nullptr for the address's default application. A path opens only with its default
// application: any `with` is refused.
Result<const DesktopApp*> check_open_url(const PagePermissions& permissions, const PermissionDecision& d,
                                         std::string_view url, std::string_view with,
                                         const std::vector<DesktopApp>& browsers = {});
Result<void> check_open_path(const PagePermissions& permissions, const PermissionDecision& d, std::string_view path,
                             std::string_view with);

// Lexically resolved absolute form of a path: "." and ".." folded, no trailing "/".
std::filesystem::path normalize_path(const std::filesystem::path& p);

// The place an absolute path really names: every symbolic link on the way followed, also one
// that points at nothing yet (its target is where a write would land), and the names that do
// not exist taken as written. With `follow_last` false the last name stays as it is (for the
// operations that act on a link itself). Nothing when the links loop.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& p, bool follow_last = true);

}  // namespace mirelva::shell
