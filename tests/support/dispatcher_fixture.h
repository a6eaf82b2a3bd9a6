// The fixture of the page-command tests: a fresh database, the application around it (events
// recorded, a runtime, the language state), the dispatcher whose commands a test calls on its
// own thread, a logged-in user on request and a resource folder a test may point at its own
// locales. DispatcherEnv is the plain set-up, also used by the benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "support/audit_rows.h"
#include "support/lot_balances_check.h"
#include "support/temp_env.h"
#include "support/user_rows.h"

namespace mirelva::test {

using Json = models::Json;

// A command's failure value carrying `text`.
inline Json message(const std::string& text) { return Json{{"message", text}}; }
inline const Json kNotLogged = message("Nessun utente autenticato");
inline const Json kNotFound = message("Record non trovato");
inline constexpr const char* kReadError = "Si è verificato un errore di lettura nella base di dati";

// The keys of an object, in their order.
inline std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

// `fields` over `base`; the text "<absent>" removes a key.
inline Json with(Json base, const Json& fields) {
  for (auto& [k, v] : fields.items()) {
    if (v.is_string() && v == "<absent>")
      base.erase(k);
    else
      base[k] = v;
  }
  return base;
}

struct DispatcherEnv {
  DispatcherEnv() {
    app.platform = &platform;
    app.events = &events;
    app.state = db.state;
    app.i18n = std::make_shared<commands::I18nState>("it");
    app.runtime = std::make_unique<commands::Runtime>(4);
    dispatcher = std::make_unique<commands::Dispatcher>(app);
  }
  ~DispatcherEnv() {
    if (app.runtime) app.runtime->shutdown();
  }
  DispatcherEnv(const DispatcherEnv&) = delete;
  DispatcherEnv& operator=(const DispatcherEnv&) = delete;

  commands::Value call(std::string_view name, Json args = Json::object()) {
    return dispatcher->call(name, commands::Arguments(std::move(args)));
  }
  commands::Value call_text(std::string_view name, std::string_view args_text) {
    return dispatcher->call(name, commands::Arguments::from_text(args_text));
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
    int64_t id = users::add_user(*db.state->pool, {.nick = nick, .role = role, .password_hash = "x"});
    models::DtoUser u;
    u.id = id;
    u.nick_name = nick;
    u.first_name = "Mario";
    u.last_name = "Rossi";
    u.role = role;
    db.state->set_current_user(u);
    return id;
  }
  // Units of measure 1 (kg) and 2 (pz): the template ships them; this checks they are there.
  void add_kg_and_pieces() {
    EXPECT_EQ(
        exec("UPDATE units_of_measure SET active = 1 WHERE (id = 1 AND symbol = 'kg') OR (id = 2 AND symbol = 'pz')"),
        2);
  }
  // No user logged in any more.
  void logout() {
    db.state->with_locked([](auto& f) { f.current_user.reset(); });
  }

  // Runs one statement on the test database; gives the changed rows.
  template <class... A>
  int64_t exec(std::string_view sql, const A&... args) {
    auto c = db.state->pool->acquire();
    EXPECT_TRUE(c.has_value());
    auto r = (*c)->execute(sql, args...);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
    return r ? *r : -1;
  }
  template <class... A>
  int64_t scalar(std::string_view sql, const A&... args) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(
        sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); }, args...);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
    return r && *r ? **r : -1;
  }
  template <class... A>
  std::optional<std::string> text(std::string_view sql, const A&... args) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(
        sql, [](const db::Row& row) -> DbResult<std::optional<std::string>> { return row.opt_text(0); }, args...);
    EXPECT_TRUE(r.has_value()) << sql;
    return r && *r ? **r : std::nullopt;
  }

  // Rows of the audit log: all, or those `which` names (audit_rows.h).
  int64_t audits(const AuditRows& which = {}) { return count_audits(*db.state->pool, which); }
  int64_t audits(const std::string& table, const std::string& op) { return audits({.table = table, .op = op}); }
  // The whole audit log, oldest first, as "table:record:operation:user,...".
  std::string audit_trail() { return test::audit_trail(*db.state->pool); }

  // Whether a log line holds `needle` in its message.
  static bool logged(const std::string& needle) {
    for (const auto& l : log_lines())
      if (log_message(l).find(needle) != std::string::npos) return true;
    return false;
  }
  // Messages of the log lines written since the fixture started.
  static std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    for (auto& l : log_lines()) out.push_back(log_message(l));
    return out;
  }

  TestDb db;
  TestPlatform& platform = db.platform;  // the test database's folders
  commands::RecordingEventSink events;
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

class DispatcherTest : public ::testing::Test, public DispatcherEnv {
 protected:
  void SetUp() override {
    auto errors = commands::registration_errors();
    ASSERT_TRUE(errors.empty()) << errors.front();
  }
  // Whatever a test wrote, through the flows or by hand, the lot balances still equal the sums of
  // the movements and placements they are kept from, the lot links the rows that record them, and the
  // foods' and the stock's kept sums the lots they add up.
  void TearDown() override {
    auto c = db.state->pool->acquire();
    if (!c) return;
    EXPECT_LE(lot_balance_mismatches(**c), 0) << "lot balances out of step with the movements";
    EXPECT_LE(lot_link_mismatches(**c), 0) << "lot links out of step with the ingredients and components";
    EXPECT_LE(food_balance_mismatches(**c), 0) << "foods' kept sums out of step with their lots";
    EXPECT_LE(stock_sum_mismatches(**c), 0) << "kept sums of the lots in stock out of step with their lots";
    EXPECT_LE(placement_row_mismatches(**c), 0) << "kept placement rows out of step with the placements";
  }
};

}  // namespace mirelva::test
