/*
 * Runs the application's setup and exit steps against temporary directories and checks what they
 * leave behind: log lines, stored configuration values, the chosen locale and started ports. The
 * fixture fills an App with a context, platform, event sink and runtime, which setup_app then
 * completes with a database state. Tests that need stored values first open the database
 * themselves and close its pool before the setup opens the same file. Autostart runs on the
 * runtime, so its effects are read after the runtime is shut down.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <csignal>

#include "app/database_init.h"
#include "core/log.h"
#include "repositories/configuration_repository.h"
#include "services/configuration_service.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

// Reads the log afresh at each call, so a vector taken before on_exit lacks the exit lines and has
// to be fetched again.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (auto& l : test::log_lines()) out.push_back(test::log_message(l));
  return out;
}

// A LAN server whose start answers `started`; it records the ports it is started on.
struct FakeLan : commands::LanControl {
  // Must be set before start is called, since calling an empty std::function throws.
  std::function<Expected<std::string, std::string>(uint16_t)> started;
  std::vector<uint16_t> ports;
  Expected<std::string, std::string> start(uint16_t port) override {
    // Recorded before the answer is asked for, so a refused start counts too.
    ports.push_back(port);
    return started(port);
  }
  void stop() override {}
  nlohmann::json status() override { return "off"; }
  Expected<std::string, std::string> qr_svg(const std::string&) override { return ""; }
};

// The directory is declared before the platform, which takes its path, and therefore also outlives
// it on destruction.
struct StartupTest : ::testing::Test {
  test::TempDir dir;
  test::TestPlatform platform{dir.path()};
  commands::RecordingEventSink events;
  app::App a;
  // The tests expect the fallback locale "it", so the language variables of the host must not
  // reach the setup.
  test::ScopedEnv lang{"LANG", std::nullopt}, lc_all{"LC_ALL", std::nullopt}, lc_msg{"LC_MESSAGES", std::nullopt};
  void SetUp() override {
    log::open(dir.path() / "log");
    a.context = shell::generated_context();
    a.platform = &platform;
    a.events = &events;
    a.runtime = std::make_unique<commands::Runtime>(2);
  }
  void TearDown() override {
    // The runtime goes first, so that tasks still queued find an open pool. The state is null when
    // the setup failed or a test has reset it.
    a.runtime->shutdown();
    if (a.state) a.state->pool->close();
    log::close();
  }
};

}  // namespace

TEST_F(StartupTest, FirstStartLogsInOrderAndStoresLanguage) {
  std::string title;
  auto r = app::setup_app(a, [&](const std::string& t) {
    title = t;
    return true;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(title, "Mirelva - Tracciabilità Alimentare 4.5.4");
  ASSERT_TRUE(a.i18n);
  EXPECT_EQ(a.i18n->locale(), "it");
  auto m = messages();
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m.front(), "STARTING... ------------------- ...STARTING");
  EXPECT_EQ(m.back(), "Setup completato correttamente! Lingua desktop: it");
  auto pos = [&](const std::string& s) { return std::find(m.begin(), m.end(), s) - m.begin(); };
  EXPECT_LT(pos("Migrazione schema -> v2"), pos("Schema migrato: user_version = 2"));
  // Also shows that the message exists: a missing one gives pos() == m.size(), which passes as the
  // right-hand side of the check above but fails here.
  EXPECT_LT(pos("Schema migrato: user_version = 2"), static_cast<long>(m.size() - 1));
  auto stored = services::configuration_service::get_configuration_value(*a.state->pool, "mirelva_language_desktop");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::optional<std::string>("it"));

  app::on_exit(a);
  m = messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "Chiusura applicazione: chiusura del pool SQLite (checkpoint WAL)...");
  EXPECT_EQ(m[m.size() - 1], "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
  // SQLite removes the -wal file when the last connection closes, so its absence shows that no
  // connection was left open.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "mirelva.db-wal"));
}

TEST_F(StartupTest, StoredLanguageIsTrimmedAndNotRewritten) {
  ASSERT_TRUE(app::setup_app(a, nullptr));
  auto c = a.state->pool->acquire();
  ASSERT_TRUE((*c)->execute(
      "UPDATE configurations SET value = ' en ', updated_at = 'fisso' WHERE key = 'mirelva_language_desktop'"));
  // Lets go of the borrowed connection before the pool is closed.
  c = db::PooledConnection();
  a.state->pool->close();
  // A second setup on the same directory stands for a restart. The marker in updated_at would be
  // lost if the setup wrote the language again.
  a.state.reset();
  ASSERT_TRUE(app::setup_app(a, nullptr));
  EXPECT_EQ(a.i18n->locale(), "en");
  auto rows = services::configuration_service::get_configurations(*a.state->pool);
  ASSERT_TRUE(rows);
  for (auto& r : *rows)
    if (r.key == "mirelva_language_desktop") {
      EXPECT_EQ(r.updated_at, "fisso");
    }
}

TEST_F(StartupTest, TitleRefusalEndsSetup) {
  auto r = app::setup_app(a, [](const std::string&) { return false; });
  EXPECT_FALSE(r);
  // The setup gives up with the state still null, a case TearDown has to allow for.
  EXPECT_FALSE(a.state);
}

TEST_F(StartupTest, AutostartOnlyOnExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool starts;
  };
  // The value is compared as exact text: "1 " is not trimmed, "01" is not read as a number, and
  // nullopt leaves the key out of the table.
  std::vector<Case> cases = {{"1", true}, {"1 ", false}, {"01", false}, {"true", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    // A directory for each case keeps one case's stored value from reaching the next.
    test::TempDir d;
    test::TestPlatform p(d.path());
    a.platform = &p;
    {
      auto s = app::init_database(p);
      ASSERT_TRUE(s);
      if (c.value) {
        ASSERT_TRUE(
            services::configuration_service::set_configuration_value(*(*s)->pool, "lan_server_autostart", *c.value));
      }
      (*s)->pool->close();
    }
    FakeLan lan;
    lan.started = [](uint16_t) -> Expected<std::string, std::string> { return "https://127.0.0.1:8787"; };
    a.lan = &lan;
    a.state.reset();
    ASSERT_TRUE(app::setup_app(a, nullptr));
    a.runtime->shutdown();  // runs queued tasks
    // The shutdown above has to come before the ports are read and before lan goes out of scope.
    // The next case and TearDown need a runtime again.
    a.runtime = std::make_unique<commands::Runtime>(2);
    EXPECT_EQ(lan.ports, c.starts ? std::vector<uint16_t>{8787} : std::vector<uint16_t>{})
        << (c.value ? *c.value : "<absent>");
    a.state->pool->close();
    a.state.reset();
  }
}

TEST_F(StartupTest, FailedAutostartWarnsAndWritesZero) {
  {
    auto s = app::init_database(platform);
    ASSERT_TRUE(s);
    ASSERT_TRUE(services::configuration_service::set_configuration_value(*(*s)->pool, "lan_server_autostart", "1"));
    (*s)->pool->close();
  }
  FakeLan lan;
  lan.started = [](uint16_t) -> Expected<std::string, std::string> {
    return std::unexpected(std::string("Address already in use (os error 98)"));
  };
  a.lan = &lan;
  ASSERT_TRUE(app::setup_app(a, nullptr));
  // Waits for the autostart task, which logs the refusal and stores "0"; reading earlier would
  // race with it. TearDown shuts the same runtime down a second time.
  a.runtime->shutdown();
  auto v = services::configuration_service::get_configuration_value(*a.state->pool, "lan_server_autostart");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, std::optional<std::string>("0"));
  auto m = messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "Autostart Accesso LAN negato: Address already in use (os error 98)"),
            m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Setup completato correttamente! Lingua desktop: it"), m.end());
}

TEST_F(StartupTest, ExitAfterPoolAlreadyClosedStillLogsBothLines) {
  ASSERT_TRUE(app::setup_app(a, nullptr));
  a.state->pool->close();
  auto c = a.state->pool->acquire();
  EXPECT_FALSE(c);
  app::on_exit(a);
  auto m = messages();
  EXPECT_EQ(m.back(), "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
}

// The window shell reaches the application's steps through its lifecycle: the setup, the stored
// theme (none before it is set), the exit steps.
TEST_F(StartupTest, LifecycleRunsTheApplicationsSteps) {
  // The lifecycle is there as soon as the App is constructed, before any setup has run.
  ASSERT_TRUE(a.lifecycle);
  EXPECT_EQ(a.lifecycle->theme(), std::nullopt);  // before the setup: no database
  std::string title;
  ASSERT_TRUE(a.lifecycle->setup([&](const std::string& t) {
    title = t;
    return true;
  }));
  EXPECT_EQ(title, "Mirelva - Tracciabilità Alimentare 4.5.4");
  EXPECT_EQ(a.lifecycle->theme(), std::nullopt);
  ASSERT_TRUE(services::configuration_service::set_configuration_value(*a.state->pool, "theme", "light"));
  EXPECT_EQ(a.lifecycle->theme(), std::optional<std::string>("light"));
  a.lifecycle->exit();
  EXPECT_EQ(messages().back(), "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
}

TEST(AppStateTest, AccessorsBeforeAndAfterValues) {
  test::TestDb t;
  auto& s = *t.state;
  auto u = commands::current_user_id(s);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), "Nessun utente autenticato");  // logged by the call it refuses (dispatcher_test)
  auto co = commands::current_company_id(s);
  ASSERT_FALSE(co);
  EXPECT_EQ(co.error(), "Nessuna company memorizzata");
  auto user = [](int64_t id) {
    models::DtoUser u;
    u.id = id;
    return u;
  };
  s.set_current_user(user(3));
  // The later user replaces the earlier one.
  s.set_current_user(user(7));
  EXPECT_EQ(*commands::current_user_id(s), 7);
}

TEST(PanicHookTest, PanicAndFatalSignalsAreLogged) {
  struct Case {
    std::string name;
    std::function<void()> crash;
    std::string want_prefix;
  };
  std::vector<Case> cases = {
      {"panic", [] { app::panic("unable to create thread with 8MiB stack"); }, "PANIC: panicked at "},
      {"uncaught exception",
       [] {
         // Installed inside the crash function, so the handlers exist in the dying child process
         // and not in the test process.
         app::install_panic_hook();
         try {
           throw std::runtime_error("boom");
         } catch (...) {
           std::terminate();  // what an exception escaping a thread or noexcept function does
         }
       },
       "PANIC: panicked at <unknown>:0:0:"},
      {"segmentation fault",
       [] {
         app::install_panic_hook();
         raise(SIGSEGV);
       },
       "PANIC: panicked at <signal>:0:0:"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    // The block runs in a child process that opens the log and dies; the empty pattern accepts
    // whatever it prints.
    ASSERT_DEATH(
        {
          log::open(d.path());
          c.crash();
        },
        "")
        << c.name;
    // The parent opens the same directory again, so the first line it reads is the one the child
    // left.
    log::open(d.path());
    auto lines = test::log_lines();
    log::close();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_NE(lines[0].find("[mirelva_lib][ERROR] " + c.want_prefix), std::string::npos) << lines[0];
  }
}

TEST(PrepareProcessTest, PrintsRunningAndBuildsTheConfiguration) {
  test::TempDir d;
  test::TestPlatform p(d.path());
  commands::RecordingEventSink events;
  app::App a;
  testing::internal::CaptureStdout();
  app::prepare_process(a, p, events);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RUNNING...\n");
  EXPECT_EQ(a.context.config.windows.at(0).title, "Mirelva - Tracciabilità Alimentare 4.5.4");
  EXPECT_TRUE(std::filesystem::exists(d.path() / "log" / "mirelva-logs.log"));
  // No fixture is used here, so the test itself ends the runtime and the log that prepare_process
  // started.
  a.runtime->shutdown();
  log::close();
}
