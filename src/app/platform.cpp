/*
 * Works out the data, log and resource folders from the environment at each call, without creating
 * them on disk, and hands a request to end the process to the window shell when one is attached.
 * The data and log folders share one lookup and differ only in variable names and fallback.
 */
#include "app/platform.h"

#include <unistd.h>

#include <cstdlib>

#include "shell/core/shell_app.h"

namespace mirelva::app {
namespace {

Expected<std::filesystem::path, std::string> xdg_dir(const char* override_var, const char* xdg_var,
                                                     const char* fallback, const std::string& id) {
  if (const char* o = std::getenv(override_var); o && *o) return std::filesystem::path(o);
  // A relative XDG path is passed over, as the XDG rules ask; the override above is taken as
  // given, with no identifier added.
  if (const char* x = std::getenv(xdg_var); x && *x && x[0] == '/') return std::filesystem::path(x) / id;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("HOME non impostata"));
  return std::filesystem::path(home) / fallback / id;
}

}  // namespace

Expected<std::filesystem::path, std::string> LinuxPlatform::data_dir() const {
  return xdg_dir("MIRELVA_DATA_DIR", "XDG_DATA_HOME", ".local/share", identifier_);
}

Expected<std::filesystem::path, std::string> LinuxPlatform::log_dir() const {
  return xdg_dir("MIRELVA_LOG_DIR", "XDG_STATE_HOME", ".local/state", identifier_);
}

Expected<std::filesystem::path, std::string> LinuxPlatform::resource_dir() const {
  if (const char* o = std::getenv("MIRELVA_RESOURCE_DIR"); o && *o) return std::filesystem::path(o);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe.parent_path();
}

void LinuxPlatform::request_exit(int code) {
  if (exit_control_)
    exit_control_->request_exit(code);
  else
    std::exit(code);
}

}  // namespace mirelva::app
