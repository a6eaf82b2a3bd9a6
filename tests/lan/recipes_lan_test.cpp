// The recipe routes of the LAN API over real HTTPS on loopback: a happy path each, the token's
// owner as the acting user, and the refusals in their order (token, then input, then service).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using json = nlohmann::ordered_json;

namespace {

// Seeds the smallest stock a recipe can be built from: a supplier and two foods. The tests count
// on fixed ids, because their payloads and expected answers name units, foods, lots and recipes by
// number.
struct RecipesLanTest : TokenLanTest {
  RecipesLanTest() : TokenLanTest("recipes-token") {}
  void prepare() override {
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Fornitore Uno')");
    // Both foods name producer 1, the supplier inserted just above, so the order of the inserts
    // matters. Farina becomes food 1 and Acqua food 2, the ids that body() puts in its components.
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
        "VALUES ('8001', 'Farina', 1, 1, 1), ('8002', 'Acqua', 1, 1, 1)");
  }
  // Builds a valid creation payload with id 0. The extra text is pasted just before the closing
  // brace, so it has to begin with a comma. Other tests edit the result by position or by
  // searching for "0.6" and "id": 0, so changing the spacing, the key order or these numbers here
  // breaks them.
  static std::string body(const std::string& extra = "") {
    return R"({"id": 0, "name": "Pane", "gtin": "", "default_unit_of_measure_id": 1,)"
           R"( "components": [{"food_id": 1, "quantity": 1, "unit_of_measure_id": 1},)"
           R"( {"food_id": 2, "quantity": 0.6, "unit_of_measure_id": 1}], "allergen_ids": [1])" +
           extra + "}";
  }
};

// Where a call carries input, that input is bad: cut-off JSON or an id that is no number. If a
// handler read it first, the answer would be the refusal of the input and not the one for the
// token.
TEST_F(RecipesLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  const std::vector<RouteCall> cases = {
      {"GET", "/api/own-foods/available-ingredients", ""}, {"GET", "/api/own-foods/recipes", ""},
      {"POST", "/api/own-foods/recipes", "{not json"},     {"PUT", "/api/own-foods/recipes", "[1"},
      {"DELETE", "/api/own-foods/recipes/abc", ""},
  };
  expect_token_first(cases);
}

// Follows one recipe, id 1, through its whole life. The steps depend on each other: the fixture's
// user creates it, a second user updates and deletes it, and the last call finds it gone.
TEST_F(RecipesLanTest, RecipesAreWrittenReadAndDeletedAsTheTokensOwner) {
  auto empty = get("/api/own-foods/recipes");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");

  auto created = send("POST", "/api/own-foods/recipes", body());
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  json r = json::parse(created.body);
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(r["sale_price"], nullptr);
  // Farina is sent first, yet Acqua is expected first: the answer does not keep the order of the
  // request.
  EXPECT_EQ(r["components"][0]["food_name"], "Acqua");
  // Searches the raw text, so the word may not turn up anywhere in the answer, as a key or inside
  // a value.
  EXPECT_EQ(created.body.find("identifier"), std::string::npos);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe WHERE created_by = " + std::to_string(uid) +
                   " AND updated_by = " + std::to_string(uid)),
            1)
      << "the token's owner creates";

  auto list = get("/api/own-foods/recipes");
  EXPECT_EQ(list.status, 200);
  // Compares raw text, not parsed values, so key order and number format have to match too. It
  // works because exactly one recipe exists at this point.
  EXPECT_EQ(list.body, "[" + created.body + "]") << "the same writer as the answer of the creation";

  // The creation already stored uid as updated_by. Only a different user can show that an update
  // writes its own caller there and does not leave the old value standing.
  int64_t other = env.add_user("capo");
  std::string other_token = env.add_token(other, "capo-token");
  auto h = bearer(other_token);
  h.emplace_back("Content-Type", "application/json");
  // The payload sends empty lists where the creation had two components and one allergen. The
  // answer must then hold an empty components array, so an update replaces the components and does
  // not merge them.
  auto updated = https(env.port, "PUT", "/api/own-foods/recipes", h,
                       R"({"id": 1, "name": "Pane nero", "gtin": "", "default_unit_of_measure_id": 1,)"
                       R"( "components": [], "allergen_ids": [], "process_params": {"porzioni": 6}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  json u = json::parse(updated.body);
  EXPECT_EQ(u["name"], "Pane nero");
  EXPECT_EQ(u["components"], json::array());
  EXPECT_EQ(u["process_params"]["porzioni"], 6);
  EXPECT_EQ(scalar("SELECT updated_by FROM recipe WHERE id = 1"), other);

  // body() still carries id 0, which is fine for a creation but refused for an update. Refusals by
  // the service come as 500 with plain text, unlike the 400, 415 and 422 of the request readers.
  auto zero = send("PUT", "/api/own-foods/recipes", body());
  EXPECT_EQ(zero.status, 500);
  EXPECT_EQ(zero.header("content-type"), kText);
  EXPECT_EQ(zero.body, "Validation error: ID ricetta non valido per l'aggiornamento");
  // Character 7 of the payload is the 0 in {"id": 0, so the replacement gives id 42. That is a
  // usable id without a row, and it gets a different text from id 0.
  auto missing = send("PUT", "/api/own-foods/recipes", body().replace(7, 1, "42"));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Validation error: La ricetta specificata non esiste");

  // Deleted with the second user's token, so the audit row checked below can be told apart from
  // one written for the creator. The answer quotes the name given by the update, not the first
  // one.
  auto deleted = https(env.port, "DELETE", "/api/own-foods/recipes/1", bearer(other_token));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Ricetta 'Pane nero' eliminata con successo.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recipe' AND record_id = 1 AND "
                   "operation = 'DELETE' AND user_id = " +
                   std::to_string(other)),
            1)
      << "the token's owner deletes";
  // Deleting is not repeatable: the second call is refused with the same text as an update of a
  // missing recipe.
  auto twice = del("/api/own-foods/recipes/1");
  EXPECT_EQ(twice.status, 500);
  EXPECT_EQ(twice.body, "Validation error: La ricetta specificata non esiste");
}

// Goes from the outermost refusal to the innermost: path, content type, JSON syntax, field types,
// then the service's own rules and the database. Each payload is sound up to the point it tests,
// so only one reason can apply.
TEST_F(RecipesLanTest, RefusalsOfTheInputsAndTheService) {
  auto bad_id = del("/api/own-foods/recipes/x");
  EXPECT_EQ(bad_id.status, 400);
  EXPECT_EQ(bad_id.body, "Invalid URL: Cannot parse `x` to a `i64`");

  auto plain = send("POST", "/api/own-foods/recipes", body(), "text/plain");
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");

  // The object is cut off after a comma. Only the start of the answer is compared, since rfind
  // with position 0 is a prefix test; the detail after it is left open.
  auto broken = send("POST", "/api/own-foods/recipes", "{\"id\": 0,");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind("Failed to parse the request body as JSON: ", 0), 0u) << broken.body;

  auto no_allergens =
      send("POST", "/api/own-foods/recipes",
           R"({"id": 0, "name": "Pane", "gtin": "", "default_unit_of_measure_id": 1, "components": []})");
  EXPECT_EQ(no_allergens.status, 422);
  EXPECT_EQ(no_allergens.body.rfind("Failed to deserialize the JSON body into the target type: missing field "
                                    "`allergen_ids`",
                                    0),
            0u)
      << no_allergens.body;

  // Only the second component has quantity 0.6, so the text value lands at index 1. The error must
  // name that place, components[1].quantity.
  std::string bad_quantity = body();
  bad_quantity.replace(bad_quantity.find("0.6"), 3, "\"molto\"");
  auto located = send("POST", "/api/own-foods/recipes", bad_quantity);
  EXPECT_EQ(located.status, 422);
  EXPECT_EQ(located.body.rfind("Failed to deserialize the JSON body into the target type: components[1].quantity: "
                               "invalid type: string \"molto\", expected f64",
                               0),
            0u)
      << located.body;
  auto param = send("POST", "/api/own-foods/recipes", body(R"(, "process_params": {"porzioni": "sei"})"));
  EXPECT_EQ(param.status, 422);
  EXPECT_NE(param.body.find("process_params.porzioni: "), std::string::npos) << param.body;
  // None of the refused creations above may leave a row behind. This has to be checked before the
  // valid creation that follows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 0);

  // A used recipe is refused with the count.
  ASSERT_EQ(send("POST", "/api/own-foods/recipes", body()).status, 200);
  // Builds the chain that makes a recipe used: food 3 comes from recipe 1, lot 1 holds food 3, and
  // two batches have lot 1 as output. The refusal must count the batches, 2, and not the single
  // food or lot.
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, source_recipe_id) "
      "VALUES ('', 'Pane', 1, 1, 1, 1)");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
      "VALUES ('u', 1, 'L1', 3, 'internal', 1, " +
      std::to_string(uid) + ")");
  exec(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P1', 1, '2026-01-01'),"
      " ('P2', 1, '2026-01-02')");
  auto used = del("/api/own-foods/recipes/1");
  EXPECT_EQ(used.status, 500);
  EXPECT_EQ(used.body,
            "Validation error: Impossibile eliminare la ricetta: ci sono 2 produzioni che la utilizzano. Elimina "
            "prima le produzioni.");

  // A database failure answers its display text.
  exec("ALTER TABLE recipe_foods RENAME TO recipe_foods_away");
  // With its component table renamed the recipe list cannot be read, and the answer gives no SQL
  // detail. This stays last because the table is not renamed back.
  auto failed = get("/api/own-foods/recipes");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Database error");
}

// Sends each quantity through both creation and update, which must agree. Recipe 1 is made first
// so that the updates have a row to work on and can only fail on the quantity.
TEST_F(RecipesLanTest, ComponentQuantitiesMustBeFiniteAndAboveZero) {
  ASSERT_EQ(send("POST", "/api/own-foods/recipes", body()).status, 200);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-1", false}, {"0", false}, {"1e308", false}, {"-0.0", false}, {"0.001", true},
  };
  // The quantity replaces 0.6 in the second component while the first keeps 1, so one bad
  // component is enough to refuse the recipe. -0.0 equals zero and is refused; 1e308 is a finite
  // double and is refused with the same text.
  for (const auto& [quantity, accepted] : cases) {
    std::string b = body();
    b.replace(b.find("0.6"), 3, quantity);
    auto created = send("POST", "/api/own-foods/recipes", b);
    std::string upd = b;
    // The 7 replaced characters are "id": 0 with its quotes and space, which turns the creation
    // payload into an update of recipe 1.
    upd.replace(upd.find("\"id\": 0"), 7, "\"id\": 1");
    auto updated = send("PUT", "/api/own-foods/recipes", upd);
    for (const auto* r : {&created, &updated}) {
      if (accepted) {
        EXPECT_EQ(r->status, 200) << quantity << ": " << r->body;
      } else {
        EXPECT_EQ(r->status, 500) << quantity;
        EXPECT_EQ(r->body,
                  "Validation error: La quantità di ogni ingrediente della ricetta deve essere un numero maggiore di "
                  "zero.")
            << quantity;
      }
    }
  }
  // One recipe comes from the setup and one from the creation with 0.001; the matching update
  // changes recipe 1 and adds nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe"), 2) << "only the accepted payloads made recipes";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recipe_foods WHERE food_quantity <= 0 OR food_quantity > 1e9"), 0);
}

// Neither food has a lot, and both are still listed, with quantity 0.0 and no expiry date. Acqua
// comes before Farina although its id is higher. The raw comparison also fixes the key order, the
// 0.0 format and the empty allergens list.
TEST_F(RecipesLanTest, AvailableIngredientsAnswerLikeThePageCommand) {
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (1, 1)");
  auto r = get("/api/own-foods/available-ingredients");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), kJson);
  EXPECT_EQ(r.body, R"([{"food_id":2,"food_name":"Acqua","gtin":"8002","nearest_expiration_date":null,)"
                    R"("quantity_available":0.0,"is_expired":false,"unit_of_measure_id":1,"um_name":"Chilogrammo",)"
                    R"("um_symbol":"kg","allergens":[]},)"
                    R"({"food_id":1,"food_name":"Farina","gtin":"8001","nearest_expiration_date":null,)"
                    R"("quantity_available":0.0,"is_expired":false,"unit_of_measure_id":1,"um_name":"Chilogrammo",)"
                    R"("um_symbol":"kg","allergens":[{"allergen_id":1,"name":"Glutine"}]}])");
}

}  // namespace
