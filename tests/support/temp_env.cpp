/*
 * Backs the tests with process-wide state that destructors put back or close: a folder on disk,
 * environment variables and the current log. TestDb combines them in a fixed order: the folder
 * exists before the platform points into it, the log opens before the database is set up, and pool
 * and log are closed before the folder member is removed.
 */
#include "support/temp_env.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "app/database_init.h"
#include "core/log.h"

namespace mirelva::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirelva-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // old_ stays empty for a variable that was not set, so the destructor can tell "unset" from "set
  // to an empty string".
  if (const char* o = getenv(name)) old_ = o;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::filesystem::path resource_dir() {
  if (const char* d = getenv("MIRELVA_RESOURCE_DIR"); d && *d) return d;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  std::ifstream in(log::current_file());
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string log_message(const std::string& line) {
  auto p = line.find("] ");
  // The first "] " counts: "[INFO] ready" gives "ready", and a line without it comes back whole.
  return p == std::string::npos ? line : line.substr(p + 2);
}

TestDb::TestDb() : platform(dir.path()) {
  log::open(dir.path() / "log");
  auto s = app::init_database(platform);
  if (!s) throw std::runtime_error("init_database: " + s.error());
  state = *s;
}

TestDb::~TestDb() {
  if (state) state->pool->close();
  log::close();
}

}  // namespace mirelva::test
