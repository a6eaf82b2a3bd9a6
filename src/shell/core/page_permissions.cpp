/*
 * Decides which page calls the shell admits and which files and addresses an admitted service may
 * reach. A fixed table of services is turned once into grants and scopes, and check() answers a
 * call with the grants that match its window and origin. scopes_for() then turns that decision
 * into allow and deny lists, which FileScope::check and the two opener checks match with the glob
 * matcher. Decisions and scope lists hold pointers into the PagePermissions they came from, so
 * that object must outlive them unchanged. The only state here that grows at run time is the list
 * of dialog picks in FileScope, which its mutex guards.
 */
#include "shell/core/page_permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace mirelva::shell {
namespace fs = std::filesystem;
namespace {

// One row of the service table. The views point at string literals, so they stay valid for the
// whole run.
struct Namespace {
  std::string_view ns;
  std::vector<std::string_view> granted;
  // These reach only the catalogue in build(), so check() finds no grant for them and refuses the
  // call. Moving a name to the granted list is what opens it to the pages.
  std::vector<std::string_view> offered;  // offered by the shell, not granted
};

// Every service the shell knows, with its operations. The names are what the pages send.
const std::vector<Namespace>& namespaces() {
  // A namespace needs a row even when both lists are empty: is_service_operation() looks only for
  // the row. Without "core" here, "core.fetch_stream" would count as an application command and
  // never reach its own branch in check().
  static const std::vector<Namespace> k = {
      {"core", {}, {}},
      {"app",
       {"name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
        "register_listener", "remove_listener"},
       {"hide", "show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store", "set_app_theme",
        "set_dock_visibility"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"menu",
       {"new",
        "create_default",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "is_checked",
        "set_checked",
        "set_accelerator",
        "set_icon"},
       {}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
       {}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"create_webview", "webview_close", "webview_hide", "webview_show", "reparent", "set_webview_position",
        "set_webview_size", "set_webview_focus", "set_webview_zoom", "set_webview_background_color",
        "set_webview_auto_resize", "print", "clear_all_browsing_data"}},
      {"window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "title",
        "theme",
        "cursor_position",
        "current_monitor",
        "primary_monitor",
        "available_monitors",
        "monitor_from_point",
        "activity_name",
        "scene_identifier",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "is_always_on_top",
        "center",
        "close",
        "maximize",
        "set_focus",
        "internal_toggle_maximize"},
       {"create",
        "destroy",
        "show",
        "hide",
        "minimize",
        "unminimize",
        "unmaximize",
        "toggle_maximize",
        "request_user_attention",
        "start_dragging",
        "start_resize_dragging",
        "set_title",
        "set_size",
        "set_min_size",
        "set_max_size",
        "set_size_constraints",
        "set_position",
        "set_icon",
        "set_theme",
        "set_title_bar_style",
        "set_decorations",
        "set_shadow",
        "set_effects",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_overlay_icon",
        "set_progress_bar",
        "set_fullscreen",
        "set_simple_fullscreen",
        "set_always_on_top",
        "set_always_on_bottom",
        "set_visible_on_all_workspaces",
        "set_skip_taskbar",
        "set_focusable",
        "set_enabled",
        "set_resizable",
        "set_maximizable",
        "set_minimizable",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_ignore_cursor_events"}},
      {"dialog", {"message", "open", "save"}, {}},
      {"fs",
       {"copy_file",
        "create",
        "exists",
        "stat",
        "lstat",
        "fstat",
        "mkdir",
        "open",
        "read",
        "write",
        "seek",
        "ftruncate",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "truncate",
        "watch",
        "unwatch",
        "write_file",
        "write_text_file"},
       {"size", "start_accessing_security_scoped_resource", "stop_accessing_security_scoped_resource"}},
      {"log", {"log"}, {}},
      {"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {}},
      {"process", {"exit", "restart"}, {}},
      {"updater", {"check", "download", "install", "download_and_install"}, {}},
  };
  return k;
}

// Gives each granted operation one record without a scope, then adds further records with a scope
// number to a few of them. An operation with two records is admitted by either, and scopes_for()
// gathers the scopes of all that match.
PagePermissions build() {
  PagePermissions p;
  std::vector<std::string> windows(std::begin(kGrantedWindows), std::end(kGrantedWindows));
  // Builds a record for local pages in the granted windows. It names no web views and is not
  // remote, so a remote page matches none of the built-in grants.
  auto grant = [&](std::optional<int> scope = std::nullopt) {
    PageGrant g;
    g.local = true;
    g.windows = windows;
    g.scope = scope;
    return g;
  };
  for (const auto& n : namespaces()) {
    PermissionCatalogue cat;
    cat.ns = std::string(n.ns);
    for (auto op : n.granted) {
      std::string name = fmt::format("{}.{}", n.ns, op);
      p.granted[name].push_back(grant());
      cat.operations.push_back(name);
      cat.default_set.push_back(name);
    }
    for (auto op : n.offered) cat.operations.push_back(fmt::format("{}.{}", n.ns, op));
    p.catalogue.push_back(std::move(cat));
  }
  // Grants that carry a scope of their own.
  p.granted["opener.open_path"].push_back(grant(1));
  p.granted["fs.remove"].push_back(grant(2));
  p.granted["fs.exists"].push_back(grant(3));
  p.granted["fs.read_text_file"].push_back(grant(4));

  p.common["fs"].allow = {{"$APPDATA", ""}, {"$APPDATA/**", ""}, {"$RESOURCE", ""}, {"$RESOURCE/**", ""}};
  // Only addresses are listed here, and path checks skip entries with an empty path. The paths of
  // opener.open_path therefore come from scope 1 alone.
  p.common["opener"].allow = {{"", "mailto:*"}, {"", "tel:*"}, {"", "http://*"}, {"", "https://*"}};
  p.scopes[1].allow = {{"/**", ""}};
  p.scopes[2].allow = {{"$APPDATA/mirelva.db", ""}};
  p.scopes[3].allow = {{"$RESOURCE/**", ""}};
  p.scopes[4].allow = {{"$RESOURCE/resources/**", ""}};
  p.own_command_check = false;
  return p;
}

// Labels are matched as globs, so a pattern without special characters must equal the whole label.
// An empty list matches nothing.
bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label, false); });
}

// Either the window label or the web-view label is enough, but the origin must fit as well. A
// local grant never serves a remote page and a remote grant never serves a local one; a remote
// address is matched with "*" running across slashes.
bool grant_matches(const PageGrant& g, std::string_view window, std::string_view webview, const PageOrigin& origin) {
  if (!(label_matches(g.windows, window) || label_matches(g.webviews, webview))) return false;
  if (origin.local) return g.local;
  return !g.local && glob_match(g.remote_pattern, origin.url, true);
}

std::string_view service_of(std::string_view name) { return name.substr(0, name.find('.')); }

// The one character following a backslash is literal.
bool glob_impl(std::string_view p, std::string_view t, bool cross) {
  size_t pi = 0, ti = 0;
  while (pi < p.size()) {
    char c = p[pi];
    if (c == '*') {
      bool dbl = pi + 1 < p.size() && p[pi + 1] == '*';
      size_t rest = pi + (dbl ? 2 : 1);
      bool any = cross || dbl;
      for (size_t k = ti;; ++k) {
        if (glob_impl(p.substr(rest), t.substr(k), cross)) return true;
        if (k >= t.size() || (!any && t[k] == '/')) return false;
      }
    }
    if (ti >= t.size()) return false;
    if (c == '?') {
      if (!cross && t[ti] == '/') return false;
    } else {
      // An escaped character skips the star and question mark branches, so "\*" matches only a
      // real star. A backslash at the very end of the pattern stands for itself.
      if (c == '\\' && pi + 1 < p.size()) c = p[++pi];
      if (t[ti] != c) return false;
    }
    ++pi;
    ++ti;
  }
  return ti == t.size();
}

std::string expand(const std::string& pattern, const ScopeFolders& f) {
  auto sub = [&](std::string_view var, const fs::path& dir) -> std::optional<std::string> {
    if (pattern.rfind(var, 0) != 0) return std::nullopt;
    auto rest = std::string_view(pattern).substr(var.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return glob_escape(dir.string()) + std::string(rest);
  };
  if (auto s = sub("$APPDATA", f.app_data)) return *s;
  if (auto s = sub("$RESOURCE", f.resource)) return *s;
  return pattern;
}

// The real place of an allowed folder or a dialog pick, as the scope checks compare it.
std::string canonical_text(const fs::path& p) {
  auto n = normalize_path(p);
  if (!n.is_absolute()) return n.string();
  auto real = real_path(n);
  return real ? real->string() : n.string();
}

// The operations that act on a link itself, never on what it points at.
bool acts_on_link_itself(std::string_view name) {
  return name == "fs.lstat" || name == "fs.remove" || name == "fs.rename" || name == "fs.exists";
}

}  // namespace

// Only the part before the first dot is compared, so an unknown operation such as "fs.nothing"
// still counts as a service call and is refused for want of a grant, instead of being passed on as
// a command.
bool PagePermissions::is_service_operation(std::string_view name) {
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  auto ns = name.substr(0, dot);
  return std::any_of(namespaces().begin(), namespaces().end(), [&](const Namespace& n) { return n.ns == ns; });
}

// Commands, the stream operation and the services take separate branches. A local page's commands
// are admitted without any grant while own_command_check is off, so their decision carries an
// empty grant list.
PermissionDecision PagePermissions::check(std::string_view name, std::string_view window, std::string_view webview,
                                          const PageOrigin& origin) const {
  PermissionDecision d;
  if (!is_service_operation(name)) {
    if (origin.local && !own_command_check) {
      d.admitted = true;
      d.command = true;
    }
    // A remote page, or a check of the own commands: only a grant naming the command admits it.
    else if (auto it = granted.find(std::string(name)); it != granted.end()) {
      for (const auto& g : it->second)
        if (grant_matches(g, window, webview, origin)) d.grants.push_back(&g);
      d.admitted = !d.grants.empty();
      d.command = d.admitted;
    }
    return d;
  }
  if (name == kFetchStreamOperation) {
    d.admitted = true;
    return d;
  }
  // Refusals are read before grants: one matching record returns the decision still unadmitted and
  // with no grants, whatever the granted map holds.
  if (auto it = refused.find(std::string(name)); it != refused.end())
    for (const auto& g : it->second)
      if (grant_matches(g, window, webview, origin)) return d;
  if (auto it = granted.find(std::string(name)); it != granted.end())
    for (const auto& g : it->second)
      if (grant_matches(g, window, webview, origin)) d.grants.push_back(&g);
  d.admitted = !d.grants.empty();
  return d;
}

// For fs.read_text_file from the "main" window two grants match; the one without a scope adds
// nothing, the other adds scope 4, so the result is the common "fs" scope followed by scope 4. A
// scope number without an entry is skipped.
std::vector<const AccessScope*> PagePermissions::scopes_for(std::string_view name, const PermissionDecision& d) const {
  std::vector<const AccessScope*> out;
  if (auto it = common.find(std::string(service_of(name))); it != common.end()) out.push_back(&it->second);
  for (const auto* g : d.grants)
    if (g->scope)
      if (auto it = scopes.find(*g->scope); it != scopes.end()) out.push_back(&it->second);
  return out;
}

// Built on the first call and kept until the program ends, which keeps the pointers in every
// decision made from it valid.
const PagePermissions& page_permissions() {
  static const PagePermissions p = build();
  return p;
}

std::string not_allowed_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }
std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash) {
  return glob_impl(pattern, text, star_crosses_slash);
}

// Escaping brackets does no harm although the matcher gives them no meaning, since a backslash
// makes whatever follows literal. The name "a[1]*.txt" becomes "a\[1\]\*.txt" and matches only
// itself.
std::string glob_escape(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '\\' || c == '[' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

ScopeFolders ScopeFolders::from(const commands::Platform& p) {
  ScopeFolders f;
  if (auto d = p.data_dir()) f.app_data = *d;
  if (auto r = p.resource_dir()) f.resource = *r;
  return f;
}

// Turns "/a/b/../c/" into "/a/c". The folding works on the text alone and does not look at links;
// the root keeps its slash.
fs::path normalize_path(const fs::path& p) {
  auto n = p.lexically_normal();
  auto s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

std::optional<fs::path> real_path(const fs::path& p, bool follow_last) {
  constexpr int kMaxLinks = 40;   // as the kernel allows
  std::vector<std::string> todo;  // the names still to walk, the next one last
  // Puts the names of a path in front of those still to walk. The list is a stack with the next
  // name at its end, so the parts go in reversed.
  auto push_front = [&todo](const fs::path& rel) {
    std::vector<std::string> parts;
    for (const auto& part : rel) parts.push_back(part.string());
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push_front(p.relative_path());
  fs::path out = "/";
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // The folder walked so far has its links already resolved, so this steps to the real parent
      // of a link's target. At the root it stays at the root.
      out = out.parent_path();
      continue;
    }
    fs::path next = out / name;
    std::error_code ec;
    // The last name is recognized by nothing being left to walk. A trailing slash or "." would
    // leave an entry behind it and get the last link followed even when follow_last is false, so
    // callers should pass a normalized path.
    if ((follow_last || !todo.empty()) && fs::is_symlink(fs::symlink_status(next, ec))) {
      if (++links > kMaxLinks) return std::nullopt;
      auto target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      // A relative target starts from the folder holding the link, which is what the walked path
      // still names. With "/d/link" pointing at "../x/y", the walk goes from "/d" up to "/" and on
      // to "/x/y".
      if (target.is_absolute()) out = "/";
      push_front(target.relative_path());
      continue;
    }
    out = std::move(next);
  }
  return out;
}

FileScope::FileScope(const PagePermissions& permissions, ScopeFolders folders)
    : permissions_(permissions), folders_(std::move(folders)) {
  // The folders as they really are on disk, so that the canonical form of a path matches.
  if (!folders_.app_data.empty()) folders_.app_data = fs::path(canonical_text(folders_.app_data));
  if (!folders_.resource.empty()) folders_.resource = fs::path(canonical_text(folders_.resource));
}

// The name is escaped so that picking a file called "a*.txt" admits that one file and no others.
// No operation is recorded with a pick: it counts for every operation checked here, and nothing
// removes it again.
void FileScope::allow_file(const fs::path& p) {
  std::lock_guard lock(mu_);
  runtime_.push_back({glob_escape(canonical_text(p)), ""});
}

void FileScope::allow_folder(const fs::path& p, bool recursive) {
  std::string dir = glob_escape(canonical_text(p));
  std::lock_guard lock(mu_);
  runtime_.push_back({dir, ""});
  runtime_.push_back({dir + (dir == "/" ? "" : "/") + (recursive ? "**" : "*"), ""});
}

// Takes no lock itself: the caller holds the mutex when it passes the run-time list, and locking a
// std::mutex twice on one thread is not allowed.
bool FileScope::matches(const std::vector<ScopeEntry>& entries, const std::string& path) const {
  for (const auto& e : entries) {
    if (e.path.empty()) continue;
    auto pattern = expand(e.path, folders_);
    // A folder variable that is not known (no data folder) admits nothing.
    if (pattern.empty() || pattern.front() != '/') continue;
    if (glob_match(pattern, path, false)) return true;
  }
  return false;
}

Result<fs::path> FileScope::check(std::string_view name, const PermissionDecision& d, const fs::path& path) const {
  auto resolved = normalize_path(path);
  auto forbidden = [&] {
    return std::unexpected(AppError::validation(fmt::format("forbidden path: {}", resolved.string())));
  };
  if (!resolved.is_absolute()) return forbidden();
  // For an operation on the link itself, the link's own location must be in scope, not its target.
  // For the others the target counts, so reading through a link in an allowed folder is refused
  // when it leads outside.
  auto real_place = real_path(resolved, !acts_on_link_itself(name));
  if (!real_place) return forbidden();
  const std::string real = real_place->string();
  auto scopes = permissions_.scopes_for(name, d);
  bool allowed = false;
  // The loop does not stop at the first allowed match, because a deny entry in a later scope must
  // still win over it.
  for (const auto* s : scopes) {
    if (matches(s->deny, real)) return forbidden();
    allowed = allowed || matches(s->allow, real);
  }
  // Dialog picks are asked last, so they can widen the allow lists but cannot lift a deny entry,
  // which has already returned above.
  if (!allowed) {
    std::lock_guard lock(mu_);
    allowed = matches(runtime_, real);
  }
  if (!allowed) return forbidden();
  return resolved;
}

namespace {
std::string with_suffix(std::string_view with) { return with.empty() ? std::string() : fmt::format(" with {}", with); }
}  // namespace

// The result points into `browsers` and is valid only as long as that list is. The first match
// wins, and for "firefox-esr.desktop" both that id and "firefox-esr" are accepted.
const DesktopApp* find_browser(const std::vector<DesktopApp>& browsers, std::string_view with) {
  if (with.empty() || with.find('/') != std::string_view::npos) return nullptr;
  for (const auto& b : browsers) {
    std::string_view id = b.id;
    if (id.ends_with(".desktop")) id.remove_suffix(8);
    if (with == b.id || with == id || with == b.name || with == fs::path(b.executable).filename().string()) return &b;
  }
  return nullptr;
}

Result<const DesktopApp*> check_open_url(const PagePermissions& permissions, const PermissionDecision& d,
                                         std::string_view url, std::string_view with,
                                         const std::vector<DesktopApp>& browsers) {
  auto refused = [&] {
    return std::unexpected(AppError::validation(fmt::format("Not allowed to open url {}{}", url, with_suffix(with))));
  };
  bool allowed = false;
  // A deny entry in any scope refuses the address, even if an earlier scope allowed it. Entries
  // without an address pattern are file paths and do not count here.
  for (const auto* s : permissions.scopes_for("opener.open_url", d)) {
    bool denied = std::any_of(s->deny.begin(), s->deny.end(),
                              [&](const ScopeEntry& e) { return !e.url.empty() && glob_match(e.url, url, true); });
    if (denied) return refused();
    allowed = allowed || std::any_of(s->allow.begin(), s->allow.end(), [&](const ScopeEntry& e) {
                return !e.url.empty() && glob_match(e.url, url, true);
              });
  }
  if (!allowed) return refused();
  if (with.empty()) return nullptr;
  // A program named by the page runs only when it is a browser the system lists.
  if (const DesktopApp* b = find_browser(browsers, with)) return b;
  return refused();
}

// The normalized path is what gets matched, so ".." parts are folded before the patterns see them,
// while the failure text shows the path as the page sent it. A relative path is refused before any
// scope is read.
Result<void> check_open_path(const PagePermissions& permissions, const PermissionDecision& d, std::string_view path,
                             std::string_view with) {
  auto resolved = normalize_path(fs::path(path));
  // A path opens only with the desktop's default application, never with a program the page names.
  if (resolved.is_absolute() && with.empty())
    for (const auto* s : permissions.scopes_for("opener.open_path", d))
      for (const auto& e : s->allow)
        if (!e.path.empty() && glob_match(e.path, resolved.string(), false)) return {};
  return std::unexpected(AppError::validation(fmt::format("Not allowed to open path {}{}", path, with_suffix(with))));
}

}  // namespace mirelva::shell
