// The LAN server's lifecycle: start and stop, its status and the "lan:status-changed" event,
// the running server's handle, and the state given to every LAN handler.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/host.h"
#include "util/expected.h"
#include "web/https_server.h"

namespace mirelva::web::lan_server {

inline constexpr uint16_t kDefaultPort = commands::LanControl::kDefaultPort;

// Off | Running{url} | Error{message}; JSON "off", {"running":{"url":..}}, {"error":{"message":..}}.
struct LanServerStatus {
  enum class Kind { Off, Running, Error };
  Kind kind = Kind::Off;
  std::string text;  // the url when running, the message on error

  static LanServerStatus off() { return {}; }
  static LanServerStatus running(std::string url) { return {Kind::Running, std::move(url)}; }
  static LanServerStatus error(std::string message) { return {Kind::Error, std::move(message)}; }
  nlohmann::json to_json() const;
  bool operator==(const LanServerStatus&) const = default;
};

// The running server, from a successful start until the stop.
struct LanServerHandle {
  std::string url;
  std::shared_ptr<HttpsServer> server;  // the stop notification and the wait for the server task
};

// Start: answers the access address, or the error text (also stored as the Error status).
// A start while a server runs answers its address and changes nothing.
Expected<std::string, std::string> start_server(commands::Host& host, uint16_t port);
// Stop: gives the stop notification, waits for the server task (bounded by the drain limit),
// sets Off and sends the event. Never fails.
void stop_server(commands::Host& host);
// A copy of the status.
LanServerStatus current_status(commands::AppState& state);

// "web/static" and "locales" in the resource folder, or below the source folder when missing.
std::filesystem::path resolve_static_dir(const commands::Platform& platform);
std::filesystem::path resolve_locales_dir(const commands::Platform& platform);

// The server as the page commands reach it, on `host`.
std::unique_ptr<commands::LanControl> make_control(commands::Host& host);

// The time limits of servers started from now on.
void set_limits(const ServerLimits& limits);
ServerLimits limits();

}  // namespace mirelva::web::lan_server

namespace mirelva::commands {

// What AppState keeps of the LAN server: the handle behind its own lock (held by a start for
// the whole launch) and the status behind another; the handle's lock is taken first.
struct LanServerSlot {
  std::mutex handle_mu;
  std::optional<web::lan_server::LanServerHandle> handle;
  std::mutex status_mu;
  web::lan_server::LanServerStatus status;
};

}  // namespace mirelva::commands
