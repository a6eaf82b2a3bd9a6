// Start-up and shutdown of the process, independent of the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/platform.h"
#include "app/runtime.h"
#include "shell/core/context.h"

namespace mirelva::app {

inline constexpr std::string_view kRootLog = "mirelva_lib";
inline constexpr uint16_t kAutostartPort = 8787;

// Everything the process holds for its whole life.
struct App {
  shell::BuiltInContext context;
  Platform* platform = nullptr;
  EventSink* events = nullptr;
  std::unique_ptr<Runtime> runtime;
  std::shared_ptr<AppState> state;
  std::shared_ptr<I18nState> i18n;
};

// Logs "PANIC: panicked at file:line:column:\n<message>" and ends the process at once.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Installs the fatal-error handlers (terminate handler and fatal signals) that log "PANIC: {}".
void install_panic_hook();

// Steps of `run` before the event loop: panic hook, "RUNNING...", the built-in configuration on
// an 8 MiB thread, the log file. The caller then starts its event loop.
void prepare_process(App& app, Platform& platform, EventSink& events);

// The LAN server start used by the autostart task: gives the address, or an error message.
using LanStarter = std::function<std::expected<std::string, std::string>(App&, uint16_t port)>;
void set_lan_starter(LanStarter starter);

// Setup hook. `set_title` sets the main window's title (false when the shell refuses).
std::expected<void, std::string> setup_app(App& app, const std::function<bool(const std::string&)>& set_title);

// "SELECT value FROM configurations WHERE key = 'lan_server_autostart'"; "" on any failure.
std::string read_lan_autostart(db::Pool& pool);

// The autostart task body (runs on the runtime).
void lan_autostart_task(App& app);

// Exit event: logs both lines around closing the pool.
void on_exit(App& app);
void close_pool_at_exit(db::Pool& pool);

}  // namespace mirelva::app
