// Fixture of the registry tests: a fresh database, an application whose commands are called
// through the dispatcher on the test's thread, a logged-in user on request, and a resource
// folder that a test may point at its own locales.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "support/temp_env.h"

namespace mirelva::test {

using Json = models::Json;

class FolderPlatform : public app::Platform {
 public:
  explicit FolderPlatform(const TestPlatform& base) : base_(base) {}
  std::expected<std::filesystem::path, std::string> data_dir() const override { return base_.data_dir(); }
  std::expected<std::filesystem::path, std::string> log_dir() const override { return base_.log_dir(); }
  std::expected<std::filesystem::path, std::string> resource_dir() const override {
    if (resources) return *resources;
    return base_.resource_dir();
  }
  void request_exit(int) override {}
  std::optional<std::filesystem::path> resources;

 private:
  const TestPlatform& base_;
};

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : platform_(db_.platform) {
    app_.platform = &platform_;
    app_.events = &events_;
    app_.state = db_.state;
    app_.i18n = std::make_shared<app::I18nState>("it");
    dispatcher_ = std::make_unique<commands::Dispatcher>(app_);
  }

  commands::Reply call(std::string_view name, Json args = Json::object()) {
    return dispatcher_->call(name, commands::Arguments(std::move(args)));
  }
  commands::Reply call_text(std::string_view name, std::string_view args_text) {
    return dispatcher_->call(name, commands::Arguments::from_text(args_text));
  }
  // The success value; fails the test otherwise.
  Json ok(std::string_view name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.has_value()) << name << " failed: " << (r ? std::string() : r.error().dump());
    return r ? *r : Json();
  }
  // The failure value; fails the test otherwise.
  Json err(std::string_view name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.has_value()) << name << " succeeded: " << (r ? r->dump() : std::string());
    return r ? Json() : r.error();
  }

  // A user row, logged in, with the given role; gives its id.
  int64_t login(const std::string& role = "owner", const std::string& nick = "mario") {
    int64_t id = add_user(role, nick);
    models::DtoUser u;
    u.id = id;
    u.nick_name = nick;
    u.first_name = "Mario";
    u.last_name = "Rossi";
    u.role = role;
    db_.state->set_current_user(u);
    return id;
  }
  int64_t add_user(const std::string& role, const std::string& nick) {
    auto c = db_.state->pool->acquire();
    EXPECT_TRUE(c.has_value());
    auto r = (*c)->execute(
        "INSERT INTO users (nick_name, password_hash, first_name, last_name, role) VALUES (?, 'x', 'Mario', 'Rossi', "
        "?)",
        nick, role);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return (*c)->last_insert_rowid();
  }

  // Runs SQL on the test database; gives the changed rows.
  template <class... A>
  int64_t exec(std::string_view sql, const A&... args) {
    auto c = db_.state->pool->acquire();
    EXPECT_TRUE(c.has_value());
    auto r = (*c)->execute(sql, args...);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
    return r ? *r : -1;
  }
  template <class... A>
  int64_t scalar(std::string_view sql, const A&... args) {
    auto c = db_.state->pool->acquire();
    auto r = (*c)->query_optional(
        sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); }, args...);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
    return r && *r ? **r : -1;
  }
  template <class... A>
  std::optional<std::string> text(std::string_view sql, const A&... args) {
    auto c = db_.state->pool->acquire();
    auto r = (*c)->query_optional(
        sql, [](const db::Row& row) -> DbResult<std::optional<std::string>> { return row.opt_text(0); }, args...);
    EXPECT_TRUE(r.has_value()) << sql;
    return r && *r ? **r : std::nullopt;
  }

  // Whether a log line holds `needle` in its message.
  static bool logged(const std::string& needle) {
    for (const auto& l : log_lines())
      if (log_message(l).find(needle) != std::string::npos) return true;
    return false;
  }

  TestDb db_;
  FolderPlatform platform_;
  app::RecordingEventSink events_;
  app::App app_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

}  // namespace mirelva::test
