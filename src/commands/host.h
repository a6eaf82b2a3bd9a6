// What the page commands reach of the running application: the folders, the events for the
// pages, the worker pool, the shared and the language state, and the two pieces that live above
// the commands (the LAN server and the self-update) through the interfaces below. The
// application provides them (app::App); the dispatcher hands them to every handler.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/app_state.h"
#include "commands/platform.h"
#include "commands/runtime.h"
#include "models/update_models.h"
#include "util/expected.h"

namespace mirelva::commands {

// The LAN server's lifecycle as the page commands use it (the LAN server module implements it).
class LanControl {
 public:
  virtual ~LanControl() = default;
  // The port of a start without one.
  static constexpr uint16_t kDefaultPort = 8787;
  // The access address of the running server, or the start's error text.
  virtual Expected<std::string, std::string> start(uint16_t port) = 0;
  virtual void stop() = 0;
  // The status as the pages read it ("off", {"running":..}, {"error":..}).
  virtual nlohmann::json status() = 0;
  // The QR code of an access address as SVG text, or the error text.
  virtual Expected<std::string, std::string> qr_svg(const std::string& url) = 0;
};

// The self-update as the page commands use it (the window shell implements it).
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;
  // Is a newer version offered; the error text on failure.
  virtual Expected<models::UpdateCheckResult, std::string> check() = 0;
  // Downloads and installs the offered version, sending its progress to the pages; the answer
  // text, or the error text.
  virtual Expected<std::string, std::string> install() = 0;
};

struct Host {
  Platform* platform = nullptr;
  EventSink* events = nullptr;
  std::unique_ptr<Runtime> runtime;
  std::shared_ptr<AppState> state;
  std::shared_ptr<I18nState> i18n;
  LanControl* lan = nullptr;
  UpdateControl* updates = nullptr;
};

}  // namespace mirelva::commands
