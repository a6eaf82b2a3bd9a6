// What the commands need of the process and the window, as two small interfaces: the folders
// (app/platform.h implements them for Linux) and the events for the pages (the GTK shell
// implements them; tests and the headless host keep them with RecordingEventSink below).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/errors.h"

namespace mirelva::commands {

// Sends events to the pages: to every window, or to one window by label.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_all(const std::string& event, const nlohmann::json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
};

// Folders and process services.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual Expected<std::filesystem::path, std::string> data_dir() const = 0;
  virtual Expected<std::filesystem::path, std::string> log_dir() const = 0;
  virtual Expected<std::filesystem::path, std::string> resource_dir() const = 0;
  // Resolves a path relative to the resource folder.
  Expected<std::filesystem::path, std::string> resolve_resource(const std::string& rel) const {
    auto d = resource_dir();
    if (!d) return std::unexpected(d.error());
    return *d / rel;
  }
  // Ends the process after the exit steps (the shell decides how).
  virtual void request_exit(int code) = 0;
};

// Keeps every event it is given (tests; the headless application).
class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string target;  // "" for every window
    std::string name;
    nlohmann::json payload;
  };
  void emit_all(const std::string& event, const nlohmann::json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
  std::vector<Event> events() const;
  void set_forward(std::function<void(const Event&)> f);

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const Event&)> forward_;
};

}  // namespace mirelva::commands
