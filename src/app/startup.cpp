/*
 * Carries the process from its first steps to its exit. prepare_process installs the crash
 * handlers, builds the configuration and opens the log; setup_app then claims the data folder,
 * opens the database, queues the LAN autostart and loads the language; on_exit closes the pool.
 * The window shell reaches setup and exit through AppLifecycle, and App is the shared state that
 * earlier steps fill for later ones. The folder lock keeps a second process off the same database,
 * and a socket beside it lets that process ask the first to show its window.
 */
#include "app/startup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "app/database_init.h"
#include "core/log.h"
#include "services/configuration_service.h"
#include "util/file_io.h"
#include "web/lan_server.h"

namespace mirelva::app {
namespace {

void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto e = std::current_exception()) {
    try {
      // Rethrowing is the way to reach the exception's type, and so its what() text; anything not
      // derived from std::exception lands in the catch-all.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  log::write(log::Level::Error, kRootLog, panic_text("<unknown>", 0, 0, message));
  // _Exit runs no atexit handlers or static destructors, which might hang or fail again while
  // other threads are still running.
  std::_Exit(101);
}

void on_fatal_signal(int sig) {
  // Only async-signal-safe work here: a preformatted line through the raw descriptor.
  char msg[128] = "PANIC: panicked at <signal>:0:0:\nfatal signal ";
  const char* name = strsignal(sig);
  size_t n = strlen(msg);
  // The n + 1 bound keeps one byte for the terminator, so a long name is cut at 127 characters; a
  // null name leaves just the prefix.
  for (size_t i = 0; name && name[i] && n + 1 < sizeof msg; ++i) msg[n++] = name[i];
  msg[n] = 0;
  log::write_fatal_raw(std::string_view(msg, n));
  // With the default action restored, the second raise ends the process with the signal's own
  // status, which the parent can see. The signal is blocked while its handler runs, so it is
  // delivered on return.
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
    // The handler is dropped on entry, so a later fault of the same kind takes the default action
    // instead of entering it again.
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void prepare_process(App& app, commands::Platform& platform, commands::EventSink& events) {
  // The hook comes first so that a failure in the steps below, such as the panic on thread
  // creation, already finds the handlers in place.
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
    // The new context is built from the files and permissions already in app.context, so the
    // caller must have filled those before prepare_process.
    j->app->context = shell::generated_context(j->app->context.files, j->app->context.permissions);
    return nullptr;
  };
  if (pthread_create(&th, &attr, body, &job) != 0) panic("unable to create thread with 8MiB stack");
  // The join must come before the function goes on: job lives on this stack, and the context is
  // complete only once the thread has ended.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);

  // A missing log folder does not stop the start; the log file is simply not opened.
  if (auto dir = platform.log_dir()) log::open(*dir);
  if (!app.runtime) app.runtime = std::make_unique<commands::Runtime>();
}

namespace {

// The start-up steps of the window shell: the setup below, the stored theme and the exit steps.
class AppLifecycle : public shell::Lifecycle {
 public:
  explicit AppLifecycle(App& app) : app_(app) {}

  Expected<void, std::string> setup(const std::function<bool(const std::string&)>& set_title) override {
    return setup_app(app_, set_title);
  }

  std::optional<std::string> theme() override {
    // The shell may ask before setup has opened the database, or after setup failed; it then gets
    // no stored theme.
    if (!app_.state || !app_.state->pool) return std::nullopt;
    auto v = services::configuration_service::get_configuration_value(*app_.state->pool, "theme");
    if (!v) log_database_error(v.error());
    if (!v || !*v) return std::nullopt;
    return **v;
  }

  void exit() override { on_exit(app_); }

 private:
  App& app_;
};

}  // namespace

App::App() : lan_control_(web::lan_server::make_control(*this)), lifecycle_(std::make_unique<AppLifecycle>(*this)) {
  // The base class holds plain pointers for the shell and the commands to use; the private
  // unique_ptr members own the objects and must live as long as those pointers.
  lan = lan_control_.get();
  lifecycle = lifecycle_.get();
}
App::~App() = default;

DataFolderLock::~DataFolderLock() {
  if (listen_fd_ >= 0) {
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the listener's accept
    // The thread is joined before the descriptor is closed, since it still uses that number and
    // the system could give it to another file.
    if (listener_.joinable()) listener_.join();
    ::close(listen_fd_);
    ::unlink((dir_ / kDataFolderSocketFile).c_str());  // still ours: the lock is held
  }
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor lets the lock go
}

namespace {

bool socket_address(const std::filesystem::path& dir, sockaddr_un& addr) {
  const std::string path = (dir / kDataFolderSocketFile).string();
  addr = {};
  addr.sun_family = AF_UNIX;
  // The path must fit with its terminating zero: with the 108-byte sun_path of Linux, 107 bytes
  // are accepted and 108 are refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

constexpr std::string_view kPresent = "present\n";

}  // namespace

void DataFolderLock::answer_later_starts(std::function<void()> present) {
  // A second call changes nothing: the first callback stays in use.
  if (listen_fd_ >= 0) return;
  sockaddr_un addr{};
  if (!socket_address(dir_, addr)) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(addr.sun_path);  // left by a process that has ended: the lock says none runs now
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(addr.sun_path, 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    log::warn(kRootLog, "Avvii successivi sulla cartella dati: socket non disponibile ({})", std::strerror(errno));
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  // The thread works on its own copies of the descriptor and the callback, so it reads no member
  // of the lock while the destructor runs.
  listener_ = std::thread([fd, present = std::move(present)] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      ucred peer{};
      socklen_t len = sizeof peer;
      const bool same_user = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
      // A client that connects and stays silent is dropped after one second, so it cannot block
      // later starts or the join in the destructor for long.
      timeval wait{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buf[16];
      const ssize_t n = same_user ? ::recv(c, buf, sizeof buf, 0) : -1;
      if (n == static_cast<ssize_t>(kPresent.size()) && std::string_view(buf, kPresent.size()) == kPresent) {
        // The callback runs before the "ok" is sent, so one that takes over two seconds makes the
        // asking process give up and report no answer.
        present();
        (void)::send(c, "ok", 2, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  });
}

bool ask_running_to_present(const std::filesystem::path& dir) {
  sockaddr_un addr{};
  if (!socket_address(dir, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval wait{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  char reply[2] = {};
  // The chain stops at the first step that fails, and each failure gives the same false.
  // MSG_WAITALL keeps recv waiting for both bytes of the reply, within the timeout.
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, kPresent.data(), kPresent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kPresent.size()) &&
      ::recv(fd, reply, sizeof reply, MSG_WAITALL) == 2 && std::string_view(reply, 2) == "ok";
  ::close(fd);
  return answered;
}

Expected<std::unique_ptr<DataFolderLock>, std::string> lock_data_folder(const std::filesystem::path& dir) {
  if (auto ec = util::create_private_directories(dir))
    return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
  const auto file = dir / kDataFolderLockFile;
  // Close-on-exec: a relaunch of the program takes the lock again as a new start.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // errno is copied at once because building the message may change it.
    int e = errno;
    return std::unexpected(fmt::format("apertura {}: {} (os error {})", file.string(), std::strerror(e), e));
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; an interrupted
  // call is simply repeated.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EINTR) continue;
    ::close(fd);
    if (e == EWOULDBLOCK) return std::unexpected(std::string(kAlreadyRunning));
    return std::unexpected(fmt::format("blocco {}: {} (os error {})", file.string(), std::strerror(e), e));
  }
  return std::make_unique<DataFolderLock>(dir, fd);
}

Expected<void, std::string> claim_data_folder(App& app) {
  auto dir = app.platform->data_dir();
  if (!dir) return std::unexpected(fmt::format("Impossibile ottenere data dir: {}", dir.error()));
  if (app.data_folder_lock && app.data_folder_lock->dir() == *dir) return {};
  // flock treats a second open of the same file as a rival even within one process, so the old
  // lock goes first. If the new one fails, the app holds none.
  app.data_folder_lock.reset();
  app.data_folder_lock = TRY(lock_data_folder(*dir));
  return {};
}

std::string read_lan_autostart(db::Pool& pool) {
  auto v = services::configuration_service::get_configuration_value(pool, "lan_server_autostart");
  if (!v) log_database_error(v.error());
  // Two levels are tested: the outer one is a failed read, the inner one a value that is not
  // stored.
  if (!v || !*v) return {};
  return **v;
}

void lan_autostart_task(App& app) {
  if (!app.lan) return;  // no LAN server
  auto r = app.lan->start(kAutostartPort);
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
  // Before the database is opened: a second process on the same folder leaves here.
  if (auto held = claim_data_folder(app); !held) {
    log::error(kRootLog, "{}", held.error());
    return std::unexpected(held.error());
  }
  app.state = TRY(app::init_database(*app.platform));
  // Exactly "1" turns autostart on. The task is posted after app.state is set because it uses the
  // pool, and it runs on a worker so the window does not wait for the server.
  if (read_lan_autostart(*app.state->pool) == "1") {
    app.runtime->post([&app] { lan_autostart_task(app); });
  }
  std::string lang = services::configuration_service::load_desktop_language(*app.state->pool);
  app.i18n = std::make_shared<commands::I18nState>(lang);
  log::info(kRootLog, "Setup completato correttamente! Lingua desktop: {}", lang);
  return {};
}

void close_pool_at_exit(db::Pool& pool) { pool.close(); }

void on_exit(App& app) {
  log::info(kRootLog, "Chiusura applicazione: chiusura del pool SQLite (checkpoint WAL)...");
  // Exit can follow a setup that stopped before the database was opened, so state may still be
  // null here.
  if (app.state && app.state->pool) close_pool_at_exit(*app.state->pool);
  log::info(kRootLog, "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
}

}  // namespace mirelva::app
