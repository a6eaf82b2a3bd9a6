// What the window shell uses of the application: the command host, the built-in record, and the
// start-up steps the application provides (app::App fills them in).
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

struct ShellApp : commands::Host {
  ShellApp();
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  BuiltInContext context;

  // The setup of the application once the main window exists; `set_title` sets its title (false
  // when the shell refuses). An error ends the process.
  std::function<Expected<void, std::string>(const std::function<bool(const std::string&)>& set_title)> setup;
  // The stored theme ("light" or "dark"), if any.
  std::function<std::optional<std::string>()> theme;
  // The exit steps, run once the event loop has ended.
  std::function<void()> exit;

 private:
  std::unique_ptr<commands::UpdateControl> update_control_;
};

}  // namespace mirelva::shell
