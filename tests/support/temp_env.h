// Test helpers: a temporary folder, environment overrides, log reading, a fresh database.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "commands/app_state.h"

namespace mirelva::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The folder with the built resources (template database, locales).
std::filesystem::path resource_dir();

// A platform whose data and log folders sit in a temporary folder.
class TestPlatform : public commands::Platform {
 public:
  // Resources from the build folder unless a folder of the test's own is given.
  explicit TestPlatform(std::filesystem::path root, std::filesystem::path resources = {})
      : root_(std::move(root)), resources_(std::move(resources)) {}
  Expected<std::filesystem::path, std::string> data_dir() const override { return root_ / "data"; }
  Expected<std::filesystem::path, std::string> log_dir() const override { return root_ / "log"; }
  Expected<std::filesystem::path, std::string> resource_dir() const override {
    if (resources) return *resources;
    return resources_.empty() ? test::resource_dir() : resources_;
  }
  void request_exit(int) override {}

  // Set by a test to point the resource folder elsewhere for a while.
  std::optional<std::filesystem::path> resources;

 private:
  std::filesystem::path root_, resources_;
};

// Lines of the current log file; `from` skips lines already seen.
std::vector<std::string> log_lines();
// The message part of a log line (after "] ").
std::string log_message(const std::string& line);

// A temporary folder with a fresh database made from the template, migrated, and the log
// opened in it: the usual fixture of integration tests.
struct TestDb {
  TestDb();
  ~TestDb();
  TempDir dir;
  TestPlatform platform;
  std::shared_ptr<commands::AppState> state;
};

}  // namespace mirelva::test
