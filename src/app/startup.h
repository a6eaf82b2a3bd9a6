// Start-up and shutdown of the process, independent of the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include "app/platform.h"
#include "commands/app_state.h"
#include "commands/runtime.h"
#include "core/panic.h"
#include "shell/core/shell_app.h"
#include "util/expected.h"

namespace mirelva::app {

inline constexpr std::string_view kRootLog = "mirelva_lib";
inline constexpr uint16_t kAutostartPort = 8787;

// The data folder is used by one process at a time: this lock file in it is held (flock) from
// before the database is opened until the process ends. A second start on the same folder finds
// it held and leaves without opening the database or a LAN server.
inline constexpr std::string_view kDataFolderLockFile = "mirelva.lock";
inline constexpr std::string_view kAlreadyRunning =
    "Mirelva è già in esecuzione con questa cartella dati: usare la finestra già aperta (questo avvio "
    "termina senza aprire la base di dati)";

// The socket in the data folder through which a later start asks the running process to bring
// its window to the front, and what that start writes before it leaves.
inline constexpr std::string_view kDataFolderSocketFile = "mirelva.sock";
inline constexpr std::string_view kHandedOver =
    "Mirelva è già in esecuzione con questa cartella dati: portata in primo piano la finestra già aperta";

class DataFolderLock {
 public:
  DataFolderLock(std::filesystem::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

  // Answers later starts on the folder: each one that asks (ask_running_to_present) gets
  // `present` called, on a thread of the lock's own, until the lock goes. Only processes of the
  // same user are answered. Nothing when the socket cannot be made: later starts then just leave.
  void answer_later_starts(std::function<void()> present);

 private:
  std::filesystem::path dir_;
  int fd_;
  int listen_fd_ = -1;
  std::thread listener_;
};

// From a start that found the folder held: asks the process holding it to present its window.
// True once it has answered (within a couple of seconds).
bool ask_running_to_present(const std::filesystem::path& dir);

// Takes the lock of `dir` (made, private, when missing): kAlreadyRunning when another holds it,
// or the system's reason when the lock file cannot be opened.
Expected<std::unique_ptr<DataFolderLock>, std::string> lock_data_folder(const std::filesystem::path& dir);

// Everything the process holds for its whole life: what the window shell and the page commands
// use of it, with the LAN server (`lan`) and the start-up steps below (`lifecycle`) wired in.
struct App : shell::ShellApp {
  App();
  ~App();

  // Held once the setup (or main, before the window) has claimed the data folder.
  std::unique_ptr<DataFolderLock> data_folder_lock;

 private:
  std::unique_ptr<commands::LanControl> lan_control_;
  std::unique_ptr<shell::Lifecycle> lifecycle_;
};

// Claims the platform's data folder for `app` (kept while it holds it already).
Expected<void, std::string> claim_data_folder(App& app);

// Logs "PANIC: panicked at file:line:column:\n<message>" and ends the process at once.
using mirelva::panic;

// Installs the fatal-error handlers (terminate handler and fatal signals) that log "PANIC: {}".
void install_panic_hook();

// Steps of `run` before the event loop: panic hook, "RUNNING...", the built-in configuration on
// an 8 MiB thread, the log file. The caller then starts its event loop.
void prepare_process(App& app, commands::Platform& platform, commands::EventSink& events);

// Setup hook. `set_title` sets the main window's title (false when the shell refuses).
Expected<void, std::string> setup_app(App& app, const std::function<bool(const std::string&)>& set_title);

// The configuration "lan_server_autostart"; "" when it is not set or cannot be read (the failure
// logged).
std::string read_lan_autostart(db::Pool& pool);

// The autostart task body (runs on the runtime): starts the LAN server through `app.lan` on
// kAutostartPort.
void lan_autostart_task(App& app);

// Exit event: logs both lines around closing the pool.
void on_exit(App& app);
void close_pool_at_exit(db::Pool& pool);

}  // namespace mirelva::app
