// The application around a pool on a database file a benchmark names: the log in a folder of its
// own, recorded events, the language state "it" and the dispatcher, whose commands answer on the
// caller's thread (no runtime). The pool and the log are closed at the end.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "db/migrations.h"
#include "support/temp_env.h"

namespace mirelva::bench {

// User 1, "bench", logged in (for the commands that write).
inline void log_in_bench_user(commands::AppState& state) {
  models::DtoUser u;
  u.id = 1;
  u.nick_name = "bench";
  state.set_current_user(u);
}

struct FileApp {
  explicit FileApp(const std::string& path, db::PoolOptions options = {}) {
    log::open(dir.path() / "log");
    auto pool = db::Pool::open(path, options);
    if (!pool) throw std::runtime_error(pool.error().message);
    // As the application does at its start (a file from before the lot balances gets them here);
    // a file opened read-only is taken as it is.
    if (path.find("mode=ro") == std::string::npos) {
      auto migrated = db::migrations::migrate(**pool);
      if (!migrated) throw std::runtime_error(migrated.error().display_text());
    }
    app.platform = &platform;
    app.events = &events;
    app.state = std::make_shared<commands::AppState>(*pool);
    app.i18n = std::make_shared<commands::I18nState>("it");
    dispatcher = std::make_unique<commands::Dispatcher>(app);
  }
  ~FileApp() {
    app.state->pool->close();
    log::close();
  }
  FileApp(const FileApp&) = delete;
  FileApp& operator=(const FileApp&) = delete;

  void log_in_bench_user() { bench::log_in_bench_user(*app.state); }

  // The SQLite URI that opens `file` read-only. URIs are read only when SQLite is configured for
  // them before its first use, so this configures it.
  static std::string read_only(const std::string& file) {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    sqlite3_initialize();
    return "file:" + file + "?mode=ro";
  }

  test::TempDir dir;
  test::TestPlatform platform{dir.path()};
  commands::RecordingEventSink events;
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

}  // namespace mirelva::bench
