// Start-up and shutdown of the process, independent of the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "app/platform.h"
#include "commands/app_state.h"
#include "commands/runtime.h"
#include "core/panic.h"
#include "shell/core/shell_app.h"
#include "util/expected.h"

namespace mirelva::app {

inline constexpr std::string_view kRootLog = "mirelva_lib";
inline constexpr uint16_t kAutostartPort = 8787;

// Everything the process holds for its whole life: what the window shell and the page commands
// use of it, with the LAN server and the start-up steps below wired in.
struct App : shell::ShellApp {
  App();
  ~App();

 private:
  std::unique_ptr<commands::LanControl> lan_control_;
};

// Logs "PANIC: panicked at file:line:column:\n<message>" and ends the process at once.
using mirelva::panic;

// Installs the fatal-error handlers (terminate handler and fatal signals) that log "PANIC: {}".
void install_panic_hook();

// Steps of `run` before the event loop: panic hook, "RUNNING...", the built-in configuration on
// an 8 MiB thread, the log file. The caller then starts its event loop.
void prepare_process(App& app, Platform& platform, EventSink& events);

// The LAN server start used by the autostart task: gives the address, or an error message.
using LanStarter = std::function<Expected<std::string, std::string>(App&, uint16_t port)>;
void set_lan_starter(LanStarter starter);

// Setup hook. `set_title` sets the main window's title (false when the shell refuses).
Expected<void, std::string> setup_app(App& app, const std::function<bool(const std::string&)>& set_title);

// The configuration "lan_server_autostart"; "" when it is not set or cannot be read (the failure
// logged).
std::string read_lan_autostart(db::Pool& pool);

// The autostart task body (runs on the runtime).
void lan_autostart_task(App& app);

// Exit event: logs both lines around closing the pool.
void on_exit(App& app);
void close_pool_at_exit(db::Pool& pool);

}  // namespace mirelva::app
