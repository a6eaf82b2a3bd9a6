/*
 * Checks which operations a page may call and how far each one reaches, from single permission
 * decisions up to whole calls through the bridge. A check turns operation, window, webview and
 * page origin into a decision, and the file scope or the opener then weighs that decision together
 * with a path or an address. The fixture sends calls along the same route over temporary folders,
 * with commands and events recorded. The tests on links and scripts also look at the disk and at a
 * recording desktop, to show that a refused call left nothing behind.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "shell/core/opener.h"
#include "shell/core/page_bridge.h"
#include "shell/core/page_permissions.h"
#include "support/temp_env.h"

using namespace mirelva;
using nlohmann::json;
using shell::PageOrigin;
namespace fs = std::filesystem;

namespace {

// The tests read the shell's own permissions and not a set made up for them, so a grant added or
// dropped there can change the results here.
const auto& perms() { return shell::page_permissions(); }

// Folders of one test: data, log, resources and a "documents" folder outside all scopes.
struct Folders : commands::Platform {
  // tmp has to stay the first member: members are initialised in the order they are declared, and
  // the paths on the next line are built from it.
  test::TempDir tmp;
  fs::path data = tmp.path() / "data", logs = tmp.path() / "log", res = tmp.path() / "res", docs = tmp.path() / "docs";
  Folders() {
    // The folders have to exist before a test writes into them or makes links to them. res /
    // "resources" is created too, because resource paths are checked on both levels.
    for (auto& d : {data, logs, res, res / "resources", docs}) fs::create_directories(d);
  }
  // Only data, log and resource folders are made known through the platform. docs has no accessor,
  // so a path in it can be admitted only after a test allows it explicitly.
  Expected<fs::path, std::string> data_dir() const override { return data; }
  Expected<fs::path, std::string> log_dir() const override { return logs; }
  Expected<fs::path, std::string> resource_dir() const override { return res; }
  // Left empty so that a request to exit cannot end the test run.
  void request_exit(int) override {}
};

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // the calls that follow see its whole content.
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(PagePermissions, OperationsByWindowAndOrigin) {
  struct Case {
    const char* op;
    const char* window;
    bool local;
    bool admitted;
    // In this table the flag is true just for admitted names that belong to the application's
    // commands. Admitted service operations and all refusals leave it false, so a refused command
    // does not look like one to dispatch.
    bool command;
  };
  // The check does not know which commands exist, so an invented name passes as long as the page
  // is local. Window labels are compared with their case: "Main" is not "main". core.fetch_stream
  // is admitted from finestra-qualsiasi, while fs.read_text_file from that same window is not.
  const Case cases[] = {
      // Application commands: every local page, any window label; never a remote page.
      {"get_foods", "main", true, true, true},
      {"get_foods", "finestra-qualsiasi", true, true, true},
      {"not_a_command_at_all", "main", true, true, true},  // the dispatcher answers "not found"
      {"get_foods", "main", false, false, false},
      // Granted service operations, from each of the five windows.
      {"fs.read_text_file", "main", true, true, false},
      {"fs.read_text_file", "print-food-label", true, true, false},
      {"event.listen", "seconda-finestra", true, true, false},
      {"dialog.message", "stampa-anomalia", true, true, false},
      {"window.center", "stampa-elenco-anomalie", true, true, false},
      {"window.close", "main", true, true, false},
      {"window.maximize", "main", true, true, false},
      {"window.set_focus", "main", true, true, false},
      {"webview.create_webview_window", "main", true, true, false},
      {"process.exit", "main", true, true, false},
      {"process.restart", "main", true, true, false},
      {"opener.open_url", "main", true, true, false},
      {"updater.check", "main", true, true, false},
      {"core.fetch_stream", "finestra-qualsiasi", true, true, false},
      // Offered by the shell, not granted.
      {"fs.size", "main", true, false, false},
      {"window.set_title", "main", true, false, false},
      {"window.set_size", "main", true, false, false},
      {"window.minimize", "main", true, false, false},
      {"webview.print", "main", true, false, false},
      {"app.set_app_theme", "main", true, false, false},
      // Unknown operation of a known service: no grant names it.
      {"fs.format_disk", "main", true, false, false},
      // Another window label, or a remote page: no service operation at all.
      {"fs.read_text_file", "finestra-qualsiasi", true, false, false},
      {"event.listen", "Main", true, false, false},
      {"fs.read_text_file", "main", false, false, false},
      {"event.emit", "main", false, false, false},
  };
  for (const auto& c : cases) {
    auto origin = c.local ? PageOrigin::local_page() : PageOrigin::remote("https://example.com/");
    // The same label stands for the window and for the webview inside it.
    auto d = perms().check(c.op, c.window, c.window, origin);
    EXPECT_EQ(d.admitted, c.admitted) << c.op << " from " << c.window << (c.local ? "" : " (remote)");
    EXPECT_EQ(d.command, c.command) << c.op;
  }
  EXPECT_EQ(shell::not_allowed_text("fs.size"), "Command fs.size not allowed by ACL");
}

TEST(PagePermissions, GrantsListTheFiveWindowsAndScopedRecords) {
  // The lists are compared as vectors, so the order of the labels counts as well as their
  // presence.
  const std::vector<std::string> windows = {"main", "print-food-label", "seconda-finestra", "stampa-anomalia",
                                            "stampa-elenco-anomalie"};
  for (const auto& [op, grants] : perms().granted)
    for (const auto& g : grants) {
      EXPECT_EQ(g.windows, windows) << op;
      EXPECT_TRUE(g.local) << op;
      // No grant names webviews, which leaves the window label to decide.
      EXPECT_TRUE(g.webviews.empty()) << op;
    }
  // Nothing is denied by an explicit entry, so an operation such as fs.size is refused simply
  // because no grant names it.
  EXPECT_TRUE(perms().refused.empty());
  EXPECT_FALSE(perms().own_command_check);
  // These exact counts pin the permissions down: a grant or a catalogue entry changed on purpose
  // needs its number changed here too.
  EXPECT_EQ(perms().granted.at("fs.remove").size(), 2u);
  EXPECT_EQ(perms().granted.at("fs.read_dir").size(), 1u);
  EXPECT_EQ(perms().catalogue.size(), 16u);
}

TEST(PagePermissions, GlobPatterns) {
  const std::tuple<const char*, const char*, bool, bool> cases[] = {
      {"/data/**", "/data/a/b/c.txt", false, true},
      {"/data/**", "/data", false, false},
      {"/data/*", "/data/a.txt", false, true},
      {"/data/*", "/data/sub/a.txt", false, false},
      {"/data/*", "/data/.hidden", false, true},
      {"/d\\*ta/x", "/d*ta/x", false, true},
      {"/d\\*ta/x", "/data/x", false, false},
      {"/**", "/etc/passwd", false, true},
      {"http://*", "http://example.com/a/b?c", true, true},
      {"http://*", "https://example.com", true, false},
      {"mailto:*", "mailto:info@example.com", true, true},
      {"main", "main", false, true},
      {"main", "main2", false, false},
  };
  for (auto [pattern, text, url, expected] : cases)
    EXPECT_EQ(shell::glob_match(pattern, text, url), expected) << pattern << " ~ " << text;
}

TEST(PagePermissions, FileScopes) {
  Folders f;
  shell::FileScope scope(perms(), shell::ScopeFolders::from(f));
  // Each operation brings its own decision, and the scope check needs it because the permitted
  // paths belong to the grant, not to the window.
  auto d = [](const char* op) { return perms().check(op, "main", "main", PageOrigin::local_page()); };
  struct Case {
    const char* op;
    fs::path path;
    bool ok;
  };
  fs::create_directories(f.docs / "picked" / "sub");
  write(f.docs / "picked.txt", "x");
  write(f.docs / "elsewhere.txt", "x");
  // The link lies in the data folder but points to docs, so a check of the path's text alone would
  // admit everything reached through it.
  fs::create_symlink(f.docs, f.data / "link-out");
  scope.allow_file(f.docs / "picked.txt");
  // With false the folder and its direct entries are allowed and nothing deeper; the later call
  // with true widens this for the same folder.
  scope.allow_folder(f.docs / "picked", false);
  // The data folder itself is admitted as well as what lies below it. Several of the admitted
  // paths do not exist, since the check is about place and not presence. A relative path is
  // refused here, because nothing says which folder it starts from.
  const Case cases[] = {
      {"fs.read_text_file", f.data / "notes.txt", true},
      {"fs.read_text_file", f.data, true},
      {"fs.read_text_file", f.data / "a" / "b" / "c.json", true},
      {"fs.remove", f.data / "mirelva.db", true},
      {"fs.remove", f.docs / "elsewhere.txt", false},
      {"fs.read_text_file", f.logs / "mirelva-logs.log", false},  // the log folder is outside
      {"fs.read_text_file", f.res / "locales" / "it.json", true},
      {"fs.exists", f.res / "resources" / "x", true},
      {"fs.read_text_file", f.data / ".." / "log" / "mirelva-logs.log", false},  // ".." is folded first
      {"fs.read_text_file", f.data / "link-out" / "elsewhere.txt", false},       // a link leading outside
      {"fs.read_text_file", "relative/path.txt", false},
      {"fs.read_text_file", f.docs / "picked.txt", true},  // picked in a dialog
      {"fs.write_text_file", f.docs / "picked.txt", true},
      {"fs.copy_file", f.docs / "picked" / "backup.db", true},           // direct entry of a picked folder
      {"fs.copy_file", f.docs / "picked" / "sub" / "backup.db", false},  // not below it
      {"fs.copy_file", f.docs / "picked", true},
  };
  for (const auto& c : cases) {
    auto r = scope.check(c.op, d(c.op), c.path);
    EXPECT_EQ(r.has_value(), c.ok) << c.op << " " << c.path;
    // The error is read only when there is one; a case that wrongly succeeded has already been
    // reported above. The expected text holds the normalised path, not the one passed in.
    if (!c.ok && !r) {
      EXPECT_EQ(r.error().text(), "forbidden path: " + shell::normalize_path(c.path).string());
    }
  }
  scope.allow_folder(f.docs / "picked", true);
  // Neither "deep" nor the file in it exists, so the recursive permission holds for paths still to
  // be created.
  EXPECT_TRUE(scope.check("fs.copy_file", d("fs.copy_file"), f.docs / "picked" / "sub" / "deep" / "backup.db"));
}

TEST(PagePermissions, OpenerScopes) {
  auto d = perms().check("opener.open_url", "main", "main", PageOrigin::local_page());
  for (const char* ok : {"http://example.com", "https://example.com/a?b=c", "mailto:info@example.com", "tel:+39012345"})
    EXPECT_TRUE(shell::check_open_url(perms(), d, ok, "")) << ok;
  // An empty program name means none was asked for, and the refusal then ends at the address;
  // otherwise " with " and the name are added.
  auto ftp = shell::check_open_url(perms(), d, "ftp://example.com/file", "");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().text(), "Not allowed to open url ftp://example.com/file");
  auto with = shell::check_open_url(perms(), d, "file:///etc/passwd", "firefox");
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error().text(), "Not allowed to open url file:///etc/passwd with firefox");

  auto p = perms().check("opener.open_path", "main", "main", PageOrigin::local_page());
  EXPECT_TRUE(shell::check_open_path(perms(), p, "/home/user/file.pdf", ""));
  // An absolute path passes above, while this one is relative, and the refusal repeats it as given
  // without completing it.
  auto rel = shell::check_open_path(perms(), p, "file.pdf", "evince");
  ASSERT_FALSE(rel);
  EXPECT_EQ(rel.error().text(), "Not allowed to open path file.pdf with evince");
}

// A path opens only with its default application; an address only for the allowed schemes, and
// with a named program only when that program is a browser the system lists.
TEST(PagePermissions, OpenerRefusesProgramsNamedByThePage) {
  auto p = perms().check("opener.open_path", "main", "main", PageOrigin::local_page());
  // firefox-esr is in the list on purpose: even a program that may open web addresses is refused
  // for a path.
  for (const char* with : {"sh", "/bin/sh", "firefox-esr", "xdg-open"}) {
    auto r = shell::check_open_path(perms(), p, "/home/user/file.pdf", with);
    ASSERT_FALSE(r) << with;
    EXPECT_EQ(r.error().text(), fmt::format("Not allowed to open path /home/user/file.pdf with {}", with));
  }

  // Chromium's program is given with its full path so the table can show both sides: "chromium"
  // picks this entry, but a page that sends "/usr/bin/chromium" is refused.
  const std::vector<shell::DesktopApp> browsers = {{"firefox-esr.desktop", "Firefox ESR", "firefox-esr"},
                                                   {"chromium.desktop", "Chromium", "/usr/bin/chromium"}};
  auto u = perms().check("opener.open_url", "main", "main", PageOrigin::local_page());
  struct Case {
    const char* url;
    const char* with;
    const char* browser;  // the listed browser chosen; "" for the default handler; nullptr: refused
  };
  // A known browser does not widen the schemes: the file address is refused with firefox-esr just
  // as it is without a program. In the same way an allowed scheme does not excuse an unknown
  // program such as sh.
  const Case cases[] = {
      {"https://example.com", "", ""},
      {"https://example.com", "firefox-esr", "firefox-esr.desktop"},
      {"http://example.com", "firefox-esr.desktop", "firefox-esr.desktop"},
      {"https://example.com", "Chromium", "chromium.desktop"},
      {"https://example.com", "chromium", "chromium.desktop"},
      {"mailto:info@example.com", "", ""},
      {"https://example.com", "sh", nullptr},
      {"https://example.com", "/usr/bin/chromium", nullptr},  // a path is no browser's name
      {"https://example.com", "/tmp/firefox-esr", nullptr},
      {"file:///home/user/.local/share/app/x.sh", "", nullptr},
      {"file:///home/user/.local/share/app/x.sh", "firefox-esr", nullptr},
      {"javascript:alert(1)", "", nullptr},
      {"ftp://example.com/f", "", nullptr},
      {"smb://host/share", "", nullptr},
  };
  for (const auto& c : cases) {
    auto r = shell::check_open_url(perms(), u, c.url, c.with, browsers);
    // nullptr marks a refusal and is kept apart from "", which is a success. The loop has to go on
    // to the next case here, since a refused result has no value to read below.
    if (!c.browser) {
      ASSERT_FALSE(r) << c.url << " " << c.with;
      EXPECT_EQ(r.error().text(), fmt::format("Not allowed to open url {}{}", c.url,
                                              *c.with ? fmt::format(" with {}", c.with) : std::string()));
      continue;
    }
    ASSERT_TRUE(r) << c.url << " " << c.with << ": " << r.error().text();
    // A success can be empty inside, meaning the default handler; it is compared as an empty id.
    EXPECT_EQ(*r ? (*r)->id : std::string(), c.browser) << c.url << " " << c.with;
  }
}

// The bridge end to end: commands to the invoker, services to their handlers, refusals.
struct BridgeTest : ::testing::Test {
  Folders f;
  app::App a;
  commands::RecordingEventSink events;
  std::vector<std::pair<std::string, std::string>> commands;
  // Declared last so that it is destroyed first, while the folders, the event sink and the command
  // list it reaches are still alive.
  std::unique_ptr<shell::PageBridge> bridge;
  void SetUp() override {
    a.context = shell::generated_context();
    a.platform = &f;
    a.events = &events;
    // The bridge is built after the context, platform and event sink are set, so it finds them
    // filled however early it reads them.
    bridge = std::make_unique<shell::PageBridge>(a, perms(),
                                                 [this](const std::string& n, const std::string& args, shell::Reply r) {
                                                   // A refused call never gets this far, so the length
                                                   // of the list tells whether a command passed the
                                                   // permission check.
                                                   commands.emplace_back(n, args);
                                                   r(shell::Json("ok:" + n));
                                                 });
  }
  shell::Outcome call(const std::string& name, const json& args, const std::string& window = "main",
                      PageOrigin origin = PageOrigin::local_page()) {
    std::promise<shell::Outcome> p;
    auto fut = p.get_future();
    // The arguments travel as JSON text, the way the bridge takes them, and the label is given for
    // both window and webview.
    bridge->handle(name, args.dump(), {window, window, origin}, [&](shell::Answer a) {
      // The promise takes exactly one answer: a second one would make set_value throw, and with
      // none the get() below would wait forever. Inside the lambda the name a means the answer and
      // hides the fixture's member.
      p.set_value(a ? shell::Outcome(a->value()) : std::unexpected(std::move(a.error())));
    });
    return fut.get();
  }
};

TEST_F(BridgeTest, CommandsGoToTheDispatcherWithTheirArgumentText) {
  auto r = call("get_foods", {{"foodId", 3}}, "finestra-qualsiasi");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "ok:get_foods");
  ASSERT_EQ(commands.size(), 1u);
  // The invoker receives the arguments as text, with the key names unchanged.
  EXPECT_EQ(commands[0].second, R"({"foodId":3})");
  auto remote = call("get_foods", json::object(), "main", PageOrigin::remote("https://example.com/"));
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "Command get_foods not allowed by ACL");
  // The count is still one, which proves the remote page was stopped before the invoker.
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(BridgeTest, RefusalsAndUnknownServices) {
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"fs.size", "main", "Command fs.size not allowed by ACL"},
      {"window.set_title", "main", "Command window.set_title not allowed by ACL"},
      {"fs.read_text_file", "altra", "Command fs.read_text_file not allowed by ACL"},
      {"tray.new", "main", "Command tray.new not found"},  // granted, but no such service here
  };
  for (auto& [op, window, text] : cases) {
    // The path lies inside the data folder, so a refusal here comes from the window or the
    // operation and not from the file scope.
    auto r = call(op, {{"path", (f.data / "x").string()}}, window);
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error(), text);
  }
}

TEST_F(BridgeTest, FileOperationsWithinTheScopes) {
  write(f.data / "note.txt", "ciao àèì");
  // With baseDir the relative path is completed from the data folder before the scope is checked;
  // this is how a bare file name becomes acceptable.
  auto read = call("fs.read_text_file", {{"path", "note.txt"}, {"options", {{"baseDir", "appData"}}}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "ciao àèì");

  // File bytes travel as base64, since a JSON string cannot carry arbitrary bytes; reading as text
  // gives the string directly.
  auto bytes = call("fs.read_file", {{"path", (f.data / "note.txt").string()}});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(shell::base64_decode(bytes->get<std::string>()), "ciao àèì");

  ASSERT_TRUE(
      call("fs.write_file", {{"path", (f.data / "b.bin").string()}, {"data", shell::base64_encode("\x01\x02")}}));
  EXPECT_TRUE(call("fs.exists", {{"path", (f.data / "b.bin").string()}}).value());
  // A missing file inside the scope is a plain false, not an error.
  EXPECT_FALSE(call("fs.exists", {{"path", (f.data / "nope").string()}}).value());

  auto log = call("fs.read_text_file", {{"path", (f.logs / "mirelva-logs.log").string()}});
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error(), "forbidden path: " + (f.logs / "mirelva-logs.log").string());

  // A backup into a folder the user picked (direct entries only), then removing the database.
  write(f.data / "mirelva.db", "db");
  // This stands in for the user's choice in a dialog. Without it the copy into docs would be
  // forbidden.
  bridge->file_scope().allow_folder(f.docs, false);
  auto copy =
      call("fs.copy_file", {{"fromPath", (f.data / "mirelva.db").string()}, {"toPath", (f.docs / "bk.db").string()}});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(fs::exists(f.docs / "bk.db"));
  auto deep = call("fs.copy_file",
                   {{"fromPath", (f.data / "mirelva.db").string()}, {"toPath", (f.docs / "a" / "bk.db").string()}});
  ASSERT_FALSE(deep);
  // The folder "a" does not exist either, but the text shows that the scope refused the copy
  // before the file system was tried.
  EXPECT_EQ(deep.error(), "forbidden path: " + (f.docs / "a" / "bk.db").string());

  ASSERT_TRUE(call("fs.remove", {{"path", (f.data / "mirelva.db").string()}}));
  EXPECT_FALSE(fs::exists(f.data / "mirelva.db"));
  // Removing a file that is already gone is an error, not a silent success.
  auto missing = call("fs.remove", {{"path", (f.data / "mirelva.db").string()}});
  EXPECT_FALSE(missing);
}

TEST_F(BridgeTest, EventsPathsAndApplication) {
  ASSERT_TRUE(call("event.emit", {{"event", "lan:status-changed"}, {"payload", {{"running", true}}}}));
  ASSERT_TRUE(call("event.emit_to", {{"target", "print-food-label"}, {"event", "init"}, {"payload", 1}}));
  auto ev = events.events();
  ASSERT_EQ(ev.size(), 2u);
  // An empty target marks an event sent without naming a window; emit_to fills it in.
  EXPECT_EQ(ev[0].target, "");
  EXPECT_EQ(ev[0].payload["running"], true);
  EXPECT_EQ(ev[1].target, "print-food-label");
  EXPECT_EQ(ev[1].name, "init");
  // The event name is required, so empty arguments are refused.
  EXPECT_FALSE(call("event.emit", json::object()));

  EXPECT_EQ(call("path.resolve_directory", {{"directory", "appData"}}).value(), f.data.string());
  EXPECT_EQ(call("path.join", {{"paths", {"/a/b", "c", "d.db"}}}).value(), "/a/b/c/d.db");
  EXPECT_EQ(call("path.basename", {{"path", "/a/b/mirelva.db"}}).value(), "mirelva.db");
  EXPECT_EQ(call("path.extname", {{"path", "/a/b/mirelva.db"}}).value(), "db");
  EXPECT_EQ(call("path.dirname", {{"path", "/a/b/mirelva.db"}}).value(), "/a/b");
  // The version is written out here, so raising it means changing this line as well.
  EXPECT_EQ(call("app.version", json::object()).value(), "4.5.4");
  EXPECT_EQ(call("app.name", json::object()).value(), "Mirelva");
}

TEST_F(BridgeTest, ANameAlreadyBoundIsRefusedAndTheFirstHandlerStays) {
  // The handler keeps its own copy of the text because the bridge holds on to it after this helper
  // has returned.
  auto answer = [](std::string text) { return [text](const shell::ServiceCall&, shell::Reply r) { r(json(text)); }; };
  EXPECT_FALSE(bridge->add("app.name", answer("altro nome")));  // built in
  EXPECT_TRUE(bridge->add("tray.new", answer("primo")));
  EXPECT_FALSE(bridge->add("tray.new", answer("secondo")));
  EXPECT_EQ(call("app.name", json::object()).value(), "Mirelva");
  EXPECT_EQ(call("tray.new", json::object()).value(), "primo");
  // Each refused registration is also recorded, in the order it was attempted, so a clash can be
  // found later even if the caller ignored the false.
  EXPECT_EQ(bridge->registration_errors(),
            (std::vector<std::string>{"service `app.name` registered twice", "service `tray.new` registered twice"}));
}

// The window's thread is a queue run by the test: every answer, also one given on a worker
// thread, waits in it and is delivered when the queue runs.
TEST_F(BridgeTest, AnswersReachTheCallerThroughTheReplyThread) {
  // The queue is filled from worker threads as well as from the test's own, so pushing into it
  // needs a lock.
  std::mutex mu;
  std::vector<std::function<void()>> queue;
  shell::PageBridge b(
      a, perms(),
      [](const std::string& n, const std::string&, shell::Reply r) {
        // Joining at once means the answer is already queued when handle() returns. That fixes the
        // order of the three entries and lets the queue be read later without the lock.
        std::thread([r, n] { r(json("ok:" + n)); }).join();
      },
      [&](std::function<void()> f) {
        std::lock_guard lock(mu);
        queue.push_back(std::move(f));
      });
  ASSERT_TRUE(b.add("tray.new", [](const shell::ServiceCall&, shell::Reply r) {
    std::thread([r] { r(json("dal lavoro")); }).join();
  }));

  std::vector<std::pair<std::string, std::thread::id>> got;
  auto record = [&](const shell::Answer& o) {
    // Answers and refusals both arrive as strings here. The thread id is taken at delivery,
    // because the point is where the callback runs.
    got.emplace_back(o ? o->value().get<std::string>() : o.error().get<std::string>(), std::this_thread::get_id());
  };
  const shell::PageCaller caller{"main", "main", PageOrigin::local_page()};
  b.handle("get_foods", "{}", caller, record);
  b.handle("tray.new", "{}", caller, record);
  b.handle("fs.size", "{}", caller, record);  // refused at once, still through the queue
  // Nothing may arrive before the queue runs. A refusal delivered directly would reach the caller
  // inside its own call to handle().
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(queue.size(), 3u);
  // The callback only records and posts nothing, so the queue does not grow while it is being
  // walked.
  for (auto& f : queue) f();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, "ok:get_foods");
  EXPECT_EQ(got[1].first, "dal lavoro");
  EXPECT_EQ(got[2].first, "Command fs.size not allowed by ACL");
  for (auto& [text, thread] : got) EXPECT_EQ(thread, std::this_thread::get_id()) << text;
}

namespace {
// The desktop as the opener sees it, recording what it is asked to open.
struct RecordingDesktop : shell::Desktop {
  std::vector<std::string> opened;  // "default <uri>" or "<browser id> <uri>"
  // One browser is enough: its id, display name and program differ, so the recorded id shows that
  // the entry was looked up and not that the page's text was passed on.
  std::vector<shell::DesktopApp> browsers() override { return {{"firefox-esr.desktop", "Firefox ESR", "firefox-esr"}}; }
  Result<void> open_default(const std::string& uri) override {
    opened.push_back("default " + uri);
    return {};
  }
  Result<void> open_with(const std::string& uri, const shell::DesktopApp& b) override {
    opened.push_back(b.id + " " + uri);
    return {};
  }
};
}  // namespace

// A page that writes a script into the data folder cannot get it run: no program it names is
// started, and the path itself goes to the desktop's default application as a file address.
TEST_F(BridgeTest, AScriptInTheDataFolderIsNeverRun) {
  RecordingDesktop desktop;
  // Ties the opener operations to the recording desktop, so an admitted call leaves a line in its
  // list instead of starting a program.
  shell::add_opener_services(*bridge, desktop);
  const fs::path script = f.data / "run me.sh", marker = f.data / "ran";
  ASSERT_TRUE(call("fs.write_text_file",
                   {{"path", script.string()}, {"data", "#!/bin/sh\ntouch '" + marker.string() + "'\n"}}));
  // The script is made executable so that a missing permission bit cannot be the reason it did not
  // run.
  fs::permissions(script, fs::perms::owner_all);

  const std::pair<std::string, json> refused[] = {
      {"opener.open_path", {{"path", script.string()}, {"with", "sh"}}},
      {"opener.open_path", {{"path", script.string()}, {"with", "/bin/sh"}}},
      {"opener.open_path", {{"path", script.string()}, {"with", script.string()}}},
      {"opener.open_url", {{"url", "file://" + script.string()}}},
      {"opener.open_url", {{"url", "file://" + script.string()}, {"with", "sh"}}},
      {"opener.open_url", {{"url", "https://example.com/"}, {"with", "sh"}}},
      {"opener.open_url", {{"url", "https://example.com/"}, {"with", script.string()}}},
  };
  for (const auto& [op, args] : refused) {
    auto r = call(op, args);
    ASSERT_FALSE(r) << op << " " << args.dump();
    // These operations are granted to the main window, so the refusal must come from the opener's
    // own check, whose texts for paths and addresses share this beginning.
    EXPECT_TRUE(r.error().get<std::string>().starts_with("Not allowed to open ")) << r.error();
  }
  EXPECT_TRUE(desktop.opened.empty());

  // Only document types go to the default application: the script is refused under its own
  // name and under a document's name given by a link.
  const fs::path pdf = f.data / "analisi.PDF", disguised = f.data / "fattura.pdf";
  ASSERT_TRUE(call("fs.write_text_file", {{"path", pdf.string()}, {"data", "%PDF-1.4"}}));
  fs::create_symlink(script, disguised);
  // The last three files are never created and still get the text about document types, so their
  // names alone are enough to refuse them. The link is judged by what it points to.
  for (const fs::path& p : {script, disguised, f.data / "avvio.desktop", f.data / "pagina.html", f.data / "x.jar"}) {
    auto r = call("opener.open_path", {{"path", p.string()}});
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), json(std::string(shell::kNotADocumentText))) << p;
  }
  ASSERT_TRUE(call("opener.open_path", {{"path", pdf.string()}}));
  ASSERT_TRUE(call("opener.open_url", {{"url", "https://example.com/"}, {"with", "firefox-esr"}}));
  // Revealing an item opens the folder that holds it, so even the script may be revealed: what the
  // desktop receives is the data folder.
  ASSERT_TRUE(call("opener.reveal_item_in_dir", {{"path", script.string()}}));
  EXPECT_FALSE(call("opener.reveal_item_in_dir", {{"path", (script / "x").string()}})) << "a file is no folder";
  const std::vector<std::string> want = {"default file://" + f.data.string() + "/analisi.PDF",
                                         "firefox-esr.desktop https://example.com/",
                                         "default file://" + f.data.string()};
  // The whole list is compared, so a refused call that had still reached the desktop would show up
  // as an extra entry.
  EXPECT_EQ(desktop.opened, want);
  EXPECT_FALSE(fs::exists(marker));
}

// A symbolic link in the data folder reaches no further than the data folder: every file
// operation resolves links (also one that points at nothing yet) before the scope check.
TEST_F(BridgeTest, LinksOutOfTheDataFolderAreRefused) {
  write(f.data / "real.txt", "dentro");
  write(f.docs / "secret.txt", "segreto");
  fs::create_symlink(f.docs / "new.txt", f.data / "dangling.txt");  // nothing there yet
  fs::create_symlink(f.docs, f.data / "docs");
  fs::create_symlink(f.docs / "missing", f.data / "missing-dir");
  fs::create_symlink(f.data / "real.txt", f.data / "alias.txt");
  // The target is relative and names the link itself, so following it never comes to an end.
  fs::create_symlink("loop", f.data / "loop");

  // The expected path is the one the caller used, completed if it was relative, and not the place
  // the link leads to. An ASSERT in this lambda leaves only the lambda, so the later cases still
  // run.
  auto forbidden = [&](const std::string& op, const json& args, const fs::path& shown) {
    auto r = call(op, args);
    ASSERT_FALSE(r) << op << " " << args.dump();
    EXPECT_EQ(r.error(), "forbidden path: " + shown.string()) << op;
  };
  forbidden("fs.write_text_file", {{"path", (f.data / "dangling.txt").string()}, {"data", "x"}},
            f.data / "dangling.txt");
  forbidden("fs.write_file",
            {{"path", "dangling.txt"}, {"data", shell::base64_encode("x")}, {"options", {{"baseDir", "appData"}}}},
            f.data / "dangling.txt");
  forbidden("fs.create", {{"path", (f.data / "dangling.txt").string()}}, f.data / "dangling.txt");
  forbidden("fs.copy_file",
            {{"fromPath", (f.data / "real.txt").string()}, {"toPath", (f.data / "dangling.txt").string()}},
            f.data / "dangling.txt");
  forbidden("fs.write_text_file", {{"path", (f.data / "docs" / "x.txt").string()}, {"data", "x"}},
            f.data / "docs" / "x.txt");
  forbidden("fs.read_text_file", {{"path", (f.data / "docs" / "secret.txt").string()}}, f.data / "docs" / "secret.txt");
  forbidden("fs.mkdir", {{"path", (f.data / "missing-dir" / "sub").string()}, {"options", {{"recursive", true}}}},
            f.data / "missing-dir" / "sub");
  forbidden("fs.read_text_file", {{"path", (f.data / "loop").string()}}, f.data / "loop");
  // Opening a dangling link for writing would normally create its target, and a recursive mkdir
  // would create the missing folder. The refusal has to come before either can happen.
  EXPECT_FALSE(fs::exists(f.docs / "new.txt"));
  EXPECT_FALSE(fs::exists(f.docs / "x.txt"));
  EXPECT_FALSE(fs::exists(f.docs / "missing"));

  // A link that stays inside is followed; the link itself can be examined and removed.
  EXPECT_EQ(call("fs.read_text_file", {{"path", (f.data / "alias.txt").string()}}).value(), "dentro");
  // Writing through the inner link changes the file it points to, which is read back under its
  // real name.
  ASSERT_TRUE(call("fs.write_text_file", {{"path", (f.data / "alias.txt").string()}, {"data", "nuovo"}}));
  EXPECT_EQ(call("fs.read_text_file", {{"path", (f.data / "real.txt").string()}}).value(), "nuovo");
  // The same link was refused for writing above. lstat looks at the link and not at its target, so
  // it is allowed.
  auto l = call("fs.lstat", {{"path", (f.data / "dangling.txt").string()}});
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ((*l)["isSymlink"], true);
  // Only the link is removed; the folder it points to and the file in it have to survive.
  ASSERT_TRUE(call("fs.remove", {{"path", (f.data / "docs").string()}}));
  EXPECT_TRUE(fs::exists(f.docs / "secret.txt"));
}
