// What the window shell uses of the application: the command host, the built-in record, and the
// start-up steps the application implements (app::App provides them); and the exit the window
// shell offers the application.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/host.h"
#include "shell/core/context.h"
#include "util/expected.h"

namespace mirelva::shell {

// The steps the window shell runs at the moments of its life.
class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  // The setup of the application once the main window exists; `set_title` sets its title (false
  // when the shell refuses). An error ends the process.
  virtual Expected<void, std::string> setup(const std::function<bool(const std::string&)>& set_title) = 0;
  // The stored theme ("light" or "dark"), if any.
  virtual std::optional<std::string> theme() = 0;
  // The exit steps, run once the event loop has ended.
  virtual void exit() = 0;
};

// What the application asks of the window shell (the GTK shell implements it, and the Linux
// platform holds it): a request to end the process ends the event loop with `code`, and the exit
// steps then run as when the last window closes.
class ExitControl {
 public:
  virtual ~ExitControl() = default;
  virtual void request_exit(int code) = 0;
};

struct ShellApp : commands::Host {
  ShellApp();
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  BuiltInContext context;
  Lifecycle* lifecycle = nullptr;

 private:
  std::unique_ptr<commands::UpdateControl> update_control_;
};

}  // namespace mirelva::shell
