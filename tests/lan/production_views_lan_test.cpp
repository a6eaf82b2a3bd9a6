// The routes of the own-production lot views over real HTTPS on loopback: each answers the same
// JSON as its page command; the token comes before the path; unknown ids answer [].
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Seeds one food with two internal lots, one production batch and two movements, then reads them
// through the HTTPS routes. Each list route is compared byte for byte with what the dispatcher
// gives for the matching command, so neither side needs a literal JSON text here. The second test
// covers refusals: a bad token, an unreadable id, an unknown id and a failing database. The seeded
// rows refer to each other by literal id 1, so their insertion order matters.
struct ProductionViewsLanTest : TokenLanTest {
  ProductionViewsLanTest() : TokenLanTest("views-token") {}
  void prepare() override {
    const std::string u = std::to_string(uid);
    add_owner_food("Forno Rossi", "80", "Pane");
    // The lot inserted first gets id 1, which the batch, both movements and the request paths rely
    // on. The second has an empty expiration date.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('u', 1, 'L1', 1, 'internal', '2026-05-01', 1, " +
        u + "), ('u', 1, 'L0', 1, 'internal', '', 1, " + u + ")");
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', 1, 'd')");
    // The origin_id 1 is the batch inserted just above; its code comes back as the origin label of
    // the movements.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, created_by) VALUES (1, 'production_output', 4.5, 1, '2026-03-01 10:00:00', 1, " +
        u + "), (1, 'waste', 0.5, 1, '2026-03-02 10:00:00', 1, " + u + ")");
  }
  // The answer of the page command, as text.
  std::string command(const std::string& name, commands::Json args = commands::Json::object()) {
    env.app.i18n = std::make_shared<commands::I18nState>("it");
    commands::Dispatcher d(env.app);
    auto r = d.answer(name, commands::Arguments(std::move(args)));
    EXPECT_TRUE(r.has_value()) << name;
    // A refused command has already recorded a failure above; the empty text avoids reading a
    // missing value and makes the caller's comparison fail too.
    return r ? r->text : std::string();
  }
};

TEST_F(ProductionViewsLanTest, EachRouteAnswersLikeItsCommand) {
  struct Case {
    std::string target, command, key;
    int64_t id;
  };
  // An empty key means that the command takes no arguments; otherwise the id in the path is passed
  // under that key.
  const std::vector<Case> cases = {
      {"/api/own-foods/production-warehouse", "get_production_warehouse", "", 0},
      {"/api/own-foods/production-warehouse/1/lots", "get_production_warehouse_lots", "foodId", 1},
      {"/api/own-foods/productions/1/movements", "get_production_lot_movements", "lotId", 1},
      {"/api/own-foods/production-qc/1/lots", "get_production_qc_lots", "foodId", 1},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    ASSERT_EQ(r.status, 200) << c.target << ": " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    commands::Json args = commands::Json::object();
    if (!c.key.empty()) args[c.key] = c.id;
    EXPECT_EQ(r.body, command(c.command, args)) << c.target;
    // Two empty lists would also be equal, so this proves that the seeded rows reached the answer.
    EXPECT_NE(r.body, "[]") << c.target;
  }
  EXPECT_NE(get("/api/own-foods/productions/1/movements").body.find("\"origin_label\":\"PROD-1\""), std::string::npos);
  // The batch detail shares the segment position with the movements under another name.
  auto detail = get("/api/own-foods/productions/1/detail");
  EXPECT_EQ(detail.status, 200) << detail.body;
  EXPECT_NE(detail.body.find("\"batch_code\":\"PROD-1\""), std::string::npos);
}

TEST_F(ProductionViewsLanTest, TokenFirstThenThePathThenEmptyAnswers) {
  for (const std::string base : {"/api/own-foods/production-warehouse/", "/api/own-foods/production-qc/"}) {
    // The id is unreadable as well, so 401 instead of 400 shows which check runs first.
    EXPECT_EQ(https(env.port, "GET", base + "abc/lots", {}).status, 401);
    EXPECT_EQ(https(env.port, "GET", base + "abc/lots", {}).body, "Accesso non autorizzato");
    auto bad = get(base + "abc/lots");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Invalid URL: Cannot parse `abc` to a `i64`");
    auto none = get(base + "999/lots");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "[]");
  }
  EXPECT_EQ(https(env.port, "GET", "/api/own-foods/productions/x/movements", bearer("nope")).status, 401);
  EXPECT_EQ(https(env.port, "GET", "/api/own-foods/production-warehouse", {}).status, 401);
  auto bad = get("/api/own-foods/productions/x/movements");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Invalid URL: Cannot parse `x` to a `i64`");
  EXPECT_EQ(get("/api/own-foods/productions/999/movements").body, "[]");

  // Without these tables the query fails. This must stay last, since the schema remains broken for
  // the rest of the test.
  exec("ALTER TABLE inventory_movements RENAME TO moved_away");
  exec("ALTER TABLE lot_balances RENAME TO balances_away");
  auto failed = get("/api/own-foods/production-warehouse");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Database error");
}

}  // namespace
