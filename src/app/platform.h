// The Linux folders of the application (the Platform interface is commands/platform.h).
#pragma once

#include <filesystem>
#include <string>

#include "commands/platform.h"
#include "util/expected.h"

namespace mirelva::shell {
class ExitControl;
}

namespace mirelva::app {

// The Linux folders named after the identifier:
//   data: $MIRELVA_DATA_DIR, else $XDG_DATA_HOME/<id>, else ~/.local/share/<id>
//   log:  $MIRELVA_LOG_DIR,  else $XDG_STATE_HOME/<id>, else ~/.local/state/<id>
//   resources: $MIRELVA_RESOURCE_DIR, else the executable's folder
// A request to end the process goes to the window shell once it is given one (its event loop ends,
// then the exit steps run); before that, and after, the process ends at once with the code.
class LinuxPlatform : public commands::Platform {
 public:
  explicit LinuxPlatform(std::string identifier) : identifier_(std::move(identifier)) {}
  Expected<std::filesystem::path, std::string> data_dir() const override;
  Expected<std::filesystem::path, std::string> log_dir() const override;
  Expected<std::filesystem::path, std::string> resource_dir() const override;
  void request_exit(int code) override;
  // The window shell that ends the process, or nullptr (the shell is gone).
  void set_exit_control(shell::ExitControl* window) { exit_control_ = window; }

 private:
  std::string identifier_;
  shell::ExitControl* exit_control_ = nullptr;
};

}  // namespace mirelva::app
