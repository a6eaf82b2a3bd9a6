// The own-production routes of the LAN API over real HTTPS on loopback: requirements, executing a
// production, the history, the detail and the deletion; the token's owner acts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using json = nlohmann::ordered_json;

namespace {

// Follows one production through the LAN API: it is refused without an owner company, made,
// listed, shown, protected while its output is sold, and finally deleted. The seeds are a lot of
// ten kg of flour and a recipe that needs two per unit produced, and the expected quantities
// follow from these two numbers. The owner company is configured by a separate call, so that a
// test can choose when productions become possible. Refused inputs are checked in a second test,
// which must end without any batch.
struct ProductionLanTest : TokenLanTest {
  ProductionLanTest() : TokenLanTest("production-token") {}
  void prepare() override {
    add_owner_food("Forno Rossi", "8001", "Farina");
    add_lot_of_ten("F1", "incoming", "incoming");
    exec("INSERT INTO recipe (identifier, name, gtin, default_unit_of_measure_id) VALUES ('R1', 'Pane', '', 1)");
    // Two kg of Farina for each unit produced: a production of 1.5 takes 3 of the ten kg in lot
    // F1.
    exec("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, 1, 2)");
  }
  // Points the configuration at company 1, the one the seeds create. Kept out of prepare() because
  // the first production has to be tried without it.
  void own_company() { exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')"); }
  // The lots and the quantity are pasted in as raw JSON text, not as values, so a caller can also
  // send wrong types or an amount such as 6 without building another body.
  static std::string request(const std::string& lots = "[]", bool manual = false, const std::string& quantity = "1.5") {
    return R"({"recipe_id": 1, "food_type": "alimento", "food_name": "", "quantity": )" + quantity +
           R"(, "unit_of_measure_id": 1, "production_date": "2026-03-01", "expiration_date": "2026-03-04",)"
           R"( "status_id": 1, "storage_unit_id": 0, "manual_lot_selection": )" +
           (manual ? std::string("true") : std::string("false")) + R"(, "selected_lots": )" + lots + "}";
  }
};

TEST_F(ProductionLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  // Each call that takes input has a bad one: no query, an unfinished body, or an id that is no
  // number. An answer about the input would mean that it was read before the token.
  const std::vector<RouteCall> cases = {
      {"GET", "/api/own-foods/production/requirements", ""},
      {"POST", "/api/own-foods/productions", "{"},
      {"GET", "/api/own-foods/productions", ""},
      {"GET", "/api/own-foods/productions/abc/detail", ""},
      {"DELETE", "/api/own-foods/productions/abc", ""},
  };
  expect_token_first(cases);
}

TEST_F(ProductionLanTest, ProduceListShowAndDeleteAsTheTokensOwner) {
  // Without an owner company nothing is produced, whatever the body holds.
  auto no_owner = send("POST", "/api/own-foods/productions", request());
  EXPECT_EQ(no_owner.status, 400);
  EXPECT_EQ(no_owner.body, "Nessuna azienda proprietaria configurata");
  // The same body succeeds once the owner is configured, so only the missing company stops it
  // here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 0);
  own_company();

  auto made = send("POST", "/api/own-foods/productions", request());
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.header("content-type"), kJson);
  json r = json::parse(made.body);
  // The refused attempt before left no batch behind, so this one gets id 1.
  EXPECT_EQ(r["batch_id"], 1);
  EXPECT_EQ(r["food_name"], "Pane");
  // 1.5 units at 2 kg each.
  EXPECT_EQ(r["used_ingredients"][0]["quantity"], 3.0);
  EXPECT_EQ(scalar("SELECT responsible_user_id FROM production_batches WHERE id = 1"), uid);
  // Lot 1 is the seeded flour, so the output of the production is lot 2.
  EXPECT_EQ(scalar("SELECT supplier_id FROM lots WHERE id = 2"), 1) << "the owner company read from the database";

  auto history = get("/api/own-foods/productions");
  ASSERT_EQ(history.status, 200);
  json h = json::parse(history.body);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["output_lot_id"], r["output_lot_id"]);
  auto detail = get("/api/own-foods/productions/1/detail");
  ASSERT_EQ(detail.status, 200);
  json d = json::parse(detail.body);
  // The detail repeats the history's entry unchanged. With ordered_json the keys must also come in
  // the same order.
  EXPECT_EQ(d["batch"], h[0]);
  EXPECT_EQ(d["ingredients"][0]["lot_number"], "F1");

  // The unknown parameter x is ignored. The need is 2.5 * 2 = 5 kg, and 7 kg are available because
  // the production above took 3 of the ten.
  auto req = get("/api/own-foods/production/requirements?recipe_id=1&quantity=2.5&x=1");
  ASSERT_EQ(req.status, 200) << req.body;
  json q = json::parse(req.body);
  EXPECT_EQ(q["quantity"], 2.5);
  EXPECT_EQ(q["ingredients"][0]["quantity_needed"], 5.0);
  EXPECT_EQ(q["ingredients"][0]["quantity_available"], 7.0);

  // Sold output lot: refused, nothing deleted.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "origin_id, created_by) VALUES (2, 'sale', 1, 1, '2026-03-02 08:00:00', 1, " +
      std::to_string(uid) + ")");
  // The sale recorded on lot 2, the output of batch 1, blocks the deletion. That the batch
  // survived shows below, where deleting it succeeds once the sale is removed.
  auto sold = del("/api/own-foods/productions/1");
  EXPECT_EQ(sold.status, 500);
  EXPECT_EQ(
      sold.body,
      "Validation error: La produzione non può essere eliminata: il suo lotto di output è stato oggetto di vendita.");
  exec("DELETE FROM inventory_movements WHERE movement_type = 'sale'");

  auto deleted = del("/api/own-foods/productions/1");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Produzione 'Pane' eliminata con successo.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'production_batches' AND record_id = 1 AND "
                   "operation = 'DELETE' AND user_id = " +
                   std::to_string(uid)),
            1);
  // The batch no longer exists, and both the deletion and the detail then answer with the same
  // general text, without saying what was not found.
  auto again = del("/api/own-foods/productions/1");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, "Database error");
  auto gone = get("/api/own-foods/productions/1/detail");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "Database error");
}

TEST_F(ProductionLanTest, RefusalsOfTheInputsAndTheService) {
  // Needed first: without an owner even a good production request ends in a 400, which would hide
  // the refusals checked below.
  own_company();
  struct QueryCase {
    std::string query, body;
  };
  const std::string prefix = "Failed to deserialize query string: ";
  // With several fields missing, the first one is named: an empty query complains about recipe_id,
  // not quantity. Recipe 3 is not in the seeds, yet the answer is about the missing quantity, so
  // the query is checked before the recipe is looked up.
  const std::vector<QueryCase> queries = {
      {"", prefix + "missing field `recipe_id`"},
      {"?quantity=2", prefix + "missing field `recipe_id`"},
      {"?recipe_id=3", prefix + "missing field `quantity`"},
      {"?recipe_id=1&recipe_id=2&quantity=1", prefix + "duplicate field `recipe_id`"},
      {"?recipe_id=x&quantity=1", prefix + "invalid digit found in string"},
      {"?recipe_id=1&quantity=abc", prefix + "invalid float literal"},
  };
  for (const auto& c : queries) {
    auto r = get("/api/own-foods/production/requirements" + c.query);
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
  // A well-formed query for an unknown recipe gets as far as the service, hence 500 instead of
  // 400.
  auto missing = get("/api/own-foods/production/requirements?recipe_id=999999&quantity=1");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Validation error: La ricetta specificata non esiste");

  auto bad_id = get("/api/own-foods/productions/abc/detail");
  EXPECT_EQ(bad_id.status, 400);
  EXPECT_EQ(bad_id.body, "Invalid URL: Cannot parse `abc` to a `i64`");
  // The id must be a whole number; a decimal is refused like a word.
  EXPECT_EQ(del("/api/own-foods/productions/1.5").body, "Invalid URL: Cannot parse `1.5` to a `i64`");

  // The message names the place of the wrong value inside the body, down to the index in the list.
  // The lots are checked even though manual_lot_selection is false here.
  auto located =
      send("POST", "/api/own-foods/productions", request(R"([{"food_id": 1, "quantity": "tre", "lot_id": 1}])"));
  EXPECT_EQ(located.status, 422);
  EXPECT_EQ(located.body.rfind("Failed to deserialize the JSON body into the target type: selected_lots[0].quantity: "
                               "invalid type: string \"tre\", expected f64",
                               0),
            0u)
      << located.body;
  std::string null_unit = request();
  // The 20 characters replaced are exactly "storage_unit_id": 0, quotes included. Zero is accepted
  // for this field, null is not.
  null_unit.replace(null_unit.find("\"storage_unit_id\": 0"), 20, "\"storage_unit_id\": null");
  EXPECT_EQ(send("POST", "/api/own-foods/productions", null_unit).status, 422);
  EXPECT_EQ(send("POST", "/api/own-foods/productions", request(), "text/plain").status, 415);

  // Six units need 6 * 2 = 12 kg and the lot holds ten, so two are missing and nothing is
  // produced.
  auto short_of = send("POST", "/api/own-foods/productions", request("[]", false, "6"));
  EXPECT_EQ(short_of.status, 500);
  EXPECT_EQ(short_of.body,
            "Validation error: Fabbisogno non coperto per 'Farina': servono 12.00 kg, disponibile 10.00 kg, mancano "
            "2.00 kg. Produzione bloccata.");
  auto zero = send("POST", "/api/own-foods/productions", request("[]", false, "0"));
  EXPECT_EQ(zero.body, "Validation error: La quantità da produrre deve essere positiva.");
  // No refused request left a batch, not even those that reached the service.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM production_batches"), 0);
}

}  // namespace
