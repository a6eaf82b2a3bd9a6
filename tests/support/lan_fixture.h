// The usual fixture of the LAN tests: a fresh database, the application with a recording event
// sink, a resource folder of our own (web/static), the address pinned to loopback and a free
// port; the server is stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "lan/https_client.h"
#include "support/audit_rows.h"
#include "support/temp_env.h"
#include "support/user_rows.h"
#include "web/certificate.h"
#include "web/lan_server.h"

namespace mirelva::test::lan {

inline const std::string kJson = "application/json";
inline const std::string kText = "text/plain; charset=utf-8";

struct LanEnv {
  TestDb db;
  TempDir resources;
  // Data and log folders of the test database; resources in a folder of the test's own.
  TestPlatform platform{db.dir.path(), resources.path()};
  commands::RecordingEventSink events;
  app::App app;
  uint16_t port = free_port();

  explicit LanEnv(bool loopback_address = true) {
    std::filesystem::create_directories(resources.path() / "web" / "static");
    app.platform = &platform;
    app.events = &events;
    app.state = db.state;
    app.runtime = std::make_unique<commands::Runtime>(2);
    if (loopback_address) web::lan_server::set_local_ip_source([]() -> Result<std::string> { return "127.0.0.1"; });
  }
  ~LanEnv() {
    web::lan_server::stop_server(app);
    web::lan_server::set_local_ip_source({});
    web::lan_server::set_limits(web::ServerLimits{});
    app.runtime->shutdown();
  }

  std::filesystem::path static_dir() const { return resources.path() / "web" / "static"; }
  void write_static(const std::string& rel, const std::string& content) const {
    auto p = static_dir() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port); }
  std::expected<std::string, std::string> start() { return web::lan_server::start_server(app, port); }
  void stop() { web::lan_server::stop_server(app); }
  web::lan_server::LanServerStatus status() { return web::lan_server::current_status(*app.state); }

  // Payloads of the "lan:status-changed" events so far.
  std::vector<nlohmann::json> status_events() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events.events())
      if (e.name == "lan:status-changed") {
        EXPECT_EQ(e.target, "");
        out.push_back(e.payload);
      }
    return out;
  }

  int64_t add_user(const std::string& nick, const std::string& first = "Mario", const std::string& last = "Rossi",
                   int64_t active = 1) {
    return users::add_user(*db.state->pool, {.nick = nick,
                                             .role = "admin",
                                             .active = active,
                                             .password_hash = "x",
                                             .first_name = first,
                                             .last_name = last});
  }
  std::string add_token(int64_t user_id, const std::string& token, std::optional<std::string> expires_at = std::nullopt,
                        int64_t active = 1) {
    return users::add_token(*db.state->pool, user_id, token, std::move(expires_at), active);
  }

  // Runs one statement on the test database.
  void exec(const std::string& sql) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->execute(sql);
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().message;
  }
  // The first column of the first row as a number; -1 without a row.
  int64_t scalar(const std::string& sql) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); });
    return r && *r ? **r : -1;
  }
  // The first column of the first row as text; "<none>" without a row.
  std::string text(const std::string& sql) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(sql, [](const db::Row& row) -> DbResult<std::string> { return row.text(0); });
    return r && *r ? **r : "<none>";
  }
};

inline std::vector<std::pair<std::string, std::string>> bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// A request to a route: method, target and the body sent.
struct RouteCall {
  std::string method, target, body;
};

// The requests that ask a route for its token refusals (designated initializers pick the fields).
struct TokenRefusals {
  std::optional<std::string> type = "text/plain";  // Content-Type sent without a token (none: no header)
  std::string wrong_token = "nope";                // the unknown token sent
  std::optional<std::string> wrong_type{};         // Content-Type sent with the unknown token
  std::string lower_case_scheme_of{};              // when set, this (valid) token is also sent as "bearer <token>"
};

// Each route answers 401 as plain text, before it reads its path or body: "Accesso non
// autorizzato" without a token (and to the scheme in lower case), "Token non valido o scaduto"
// with an unknown one.
inline void expect_token_first(uint16_t port, const std::vector<RouteCall>& calls, const TokenRefusals& how = {}) {
  for (const auto& c : calls) {
    const std::string at = c.method + " " + c.target;
    std::vector<std::pair<std::string, std::string>> plain;
    if (how.type) plain.emplace_back("Content-Type", *how.type);
    auto none = https(port, c.method, c.target, plain, c.body);
    EXPECT_EQ(none.status, 401) << at;
    EXPECT_EQ(none.body, "Accesso non autorizzato") << at;
    EXPECT_EQ(none.header("content-type"), kText) << at;
    if (!how.lower_case_scheme_of.empty()) {
      auto lower = https(port, c.method, c.target, {{"Authorization", "bearer " + how.lower_case_scheme_of}}, c.body);
      EXPECT_EQ(lower.status, 401) << at;
      EXPECT_EQ(lower.body, "Accesso non autorizzato") << at;
    }
    auto headers = bearer(how.wrong_token);
    if (how.wrong_type) headers.emplace_back("Content-Type", *how.wrong_type);
    auto wrong = https(port, c.method, c.target, headers, c.body);
    EXPECT_EQ(wrong.status, 401) << at;
    EXPECT_EQ(wrong.body, "Token non valido o scaduto") << at;
    EXPECT_EQ(wrong.header("content-type"), kText) << at;
  }
}

// A started server with one user's bearer token, and requests made with it.
struct TokenLanTest : ::testing::Test {
  explicit TokenLanTest(std::string token_name) : token_name_(std::move(token_name)) {}

  LanEnv env;
  int64_t uid = 0;
  std::string token;

  // Runs before the server starts (folders the routes read).
  virtual void prepare() {}
  void SetUp() override {
    uid = env.add_user("tablet");
    token = env.add_token(uid, token_name_);
    prepare();
    auto r = env.start();
    ASSERT_TRUE(r) << r.error();
  }

  Response get(const std::string& target) { return https(env.port, "GET", target, bearer(token)); }
  Response del(const std::string& target) { return https(env.port, "DELETE", target, bearer(token)); }
  Response send(const std::string& method, const std::string& target, const std::string& body,
                const std::string& type = "application/json") {
    auto h = bearer(token);
    h.emplace_back("Content-Type", type);
    return https(env.port, method, target, h, body);
  }
  void exec(const std::string& sql) { env.exec(sql); }
  int64_t scalar(const std::string& sql) { return env.scalar(sql); }
  // The head of the stock fixtures: the unit "kg" and the owner company (both id 1), and one food
  // of the owner's in kg (id 1).
  void add_owner_food(const std::string& owner, const std::string& gtin, const std::string& food) {
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('owner', '" + owner + "')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES ('" + gtin +
         "', '" + food + "', 1, 1, 1)");
  }
  // A lot of food 1 in kg by the tablet's user, with one movement of 10 of the given type
  // on 2026-01-01 08:00.
  void add_lot_of_ten(const std::string& number, const std::string& lot_type, const std::string& movement_type) {
    const std::string u = std::to_string(uid);
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
        "VALUES ('u', 1, '" +
        number + "', 1, '" + lot_type + "', 1, " + u + ")");
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES ((SELECT MAX(id) FROM lots), '" +
        movement_type + "', 10, 1, '2026-01-01 08:00:00', 1, " + u + ")");
  }
  // Rows of the audit log that `which` names (audit_rows.h).
  int64_t audits(const AuditRows& which) { return count_audits(*env.db.state->pool, which); }
  void expect_token_first(const std::vector<RouteCall>& calls, const TokenRefusals& how = {}) {
    lan::expect_token_first(env.port, calls, how);
  }

 private:
  std::string token_name_;
};

}  // namespace mirelva::test::lan
