#include "app/startup.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/database_init.h"
#include "core/log.h"
#include "services/configuration_service.h"
#include "web/lan_server.h"

namespace mirelva::app {
namespace {

// Function-local, so a starter registered from another file's static initialiser is never
// wiped by this file's own initialisation.
struct StarterCell {
  std::mutex mu;
  LanStarter starter;
};
StarterCell& starter_cell() {
  static StarterCell cell;
  return cell;
}

void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  log::write(log::Level::Error, kRootLog, panic_text("<unknown>", 0, 0, message));
  std::_Exit(101);
}

void on_fatal_signal(int sig) {
  // Only async-signal-safe work here: a preformatted line through the raw descriptor.
  char msg[128] = "PANIC: panicked at <signal>:0:0:\nfatal signal ";
  const char* name = strsignal(sig);
  size_t n = strlen(msg);
  for (size_t i = 0; name && name[i] && n + 1 < sizeof msg; ++i) msg[n++] = name[i];
  msg[n] = 0;
  log::write_fatal_raw(std::string_view(msg, n));
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_panic_hook() {
  std::set_terminate(on_terminate);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void prepare_process(App& app, Platform& platform, EventSink& events) {
  install_panic_hook();
  std::cout << "RUNNING..." << std::endl;
  app.platform = &platform;
  app.events = &events;

  // The built-in configuration is built on its own thread with an 8 MiB stack.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  struct Job {
    App* app;
  } job{&app};
  pthread_t th;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    j->app->context = shell::generated_context(j->app->context.files, j->app->context.permissions);
    return nullptr;
  };
  if (pthread_create(&th, &attr, body, &job) != 0) panic("unable to create thread with 8MiB stack");
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);

  if (auto dir = platform.log_dir()) log::open(*dir);
  if (!app.runtime) app.runtime = std::make_unique<Runtime>();
}

namespace {
// The autostart uses the LAN server's own start unless another starter is set.
const bool g_lan_starter_registered = [] {
  set_lan_starter([](App& a, uint16_t port) { return web::lan_server::start_server(a, port); });
  return true;
}();

}  // namespace

App::App() : lan_control_(web::lan_server::make_control(*this)) {
  lan = lan_control_.get();
  setup = [this](const std::function<bool(const std::string&)>& set_title) { return setup_app(*this, set_title); };
  theme = [this]() -> std::optional<std::string> {
    if (!state || !state->pool) return std::nullopt;
    auto v = services::configuration_service::get_configuration_value(*state->pool, "theme");
    if (!v) log_database_error(v.error());
    if (!v || !*v) return std::nullopt;
    return **v;
  };
  exit = [this] { on_exit(*this); };
}
App::~App() = default;

void set_lan_starter(LanStarter starter) {
  std::lock_guard lock(starter_cell().mu);
  starter_cell().starter = std::move(starter);
}

std::string read_lan_autostart(db::Pool& pool) {
  auto v = services::configuration_service::get_configuration_value(pool, "lan_server_autostart");
  if (!v) log_database_error(v.error());
  if (!v || !*v) return {};
  return **v;
}

void lan_autostart_task(App& app) {
  LanStarter starter;
  {
    std::lock_guard lock(starter_cell().mu);
    starter = starter_cell().starter;
  }
  if (!starter) return;  // no LAN server in this build
  auto r = starter(app, kAutostartPort);
  if (r) return;
  log::warn(kRootLog, "Autostart Accesso LAN negato: {}", r.error());
  // Best effort: a failed write is logged as a database error, and the flag left at "1" only
  // means one more refused attempt at the next start.
  if (auto w = services::configuration_service::set_configuration_value(*app.state->pool, "lan_server_autostart", "0");
      !w)
    log_database_error(w.error());
}

Expected<void, std::string> setup_app(App& app, const std::function<bool(const std::string&)>& set_title) {
  log::info(kRootLog, "STARTING... ------------------- ...STARTING");
  std::string title = shell::window_title(app.context.product.version);
  if (set_title && !set_title(title))
    return std::unexpected(std::string("impossibile impostare il titolo della finestra"));
  app.state = TRY(app::init_database(*app.platform));
  if (read_lan_autostart(*app.state->pool) == "1") {
    app.runtime->post([&app] { lan_autostart_task(app); });
  }
  std::string lang = services::configuration_service::load_desktop_language(*app.state->pool);
  app.i18n = std::make_shared<I18nState>(lang);
  log::info(kRootLog, "Setup completato correttamente! Lingua desktop: {}", lang);
  return {};
}

void close_pool_at_exit(db::Pool& pool) { pool.close(); }

void on_exit(App& app) {
  log::info(kRootLog, "Chiusura applicazione: chiusura del pool SQLite (checkpoint WAL)...");
  if (app.state && app.state->pool) close_pool_at_exit(*app.state->pool);
  log::info(kRootLog, "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
}

}  // namespace mirelva::app
