// The Linux folders of the application (the Platform interface is commands/platform.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "commands/platform.h"
#include "util/expected.h"

namespace mirelva::app {

// The Linux folders named after the identifier:
//   data: $MIRELVA_DATA_DIR, else $XDG_DATA_HOME/<id>, else ~/.local/share/<id>
//   log:  $MIRELVA_LOG_DIR,  else $XDG_STATE_HOME/<id>, else ~/.local/state/<id>
//   resources: $MIRELVA_RESOURCE_DIR, else the executable's folder
class LinuxPlatform : public commands::Platform {
 public:
  explicit LinuxPlatform(std::string identifier) : identifier_(std::move(identifier)) {}
  Expected<std::filesystem::path, std::string> data_dir() const override;
  Expected<std::filesystem::path, std::string> log_dir() const override;
  Expected<std::filesystem::path, std::string> resource_dir() const override;
  void request_exit(int code) override;
  void set_exit_handler(std::function<void(int)> f) { exit_handler_ = std::move(f); }

 private:
  std::string identifier_;
  std::function<void(int)> exit_handler_;
};

}  // namespace mirelva::app
