// The fixture of command tests: a fresh database, the application around it and the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "app/platform.h"
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "support/temp_env.h"

namespace mirelva::test {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto errors = commands::registration_errors();
    ASSERT_TRUE(errors.empty()) << errors.front();
    app.platform = &db.platform;
    app.events = &events;
    app.state = db.state;
    app.i18n = std::make_shared<app::I18nState>("it");
    app.runtime = std::make_unique<app::Runtime>(4);
    dispatcher = std::make_unique<commands::Dispatcher>(app);
  }
  void TearDown() override {
    if (app.runtime) app.runtime->shutdown();
  }

  commands::Reply call(std::string_view name, commands::Json args = commands::Json::object()) {
    return dispatcher->call(name, commands::Arguments(std::move(args)));
  }

  // Runs one statement on the test database.
  void exec(const std::string& sql) {
    auto c = db.state->pool->acquire();
    ASSERT_TRUE(c) << c.error().message;
    auto r = (*c)->exec_script(sql);
    ASSERT_TRUE(r) << r.error().message;
  }

  // Messages of the log lines written since the fixture started.
  static std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    for (auto& l : log_lines()) out.push_back(log_message(l));
    return out;
  }

  TestDb db;
  app::RecordingEventSink events;
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

}  // namespace mirelva::test
