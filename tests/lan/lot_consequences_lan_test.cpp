// The routes of the lot consequences and of the descendants preview over real HTTPS on
// loopback: both happy paths and the refusals of the token, the body and the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Checks the two POST routes that act on lots and on what was made from them, through the HTTPS
// requests of the shared fixture. Before the tests' requests, prepare() seeds a chain of three
// lots in which the first leads to the second and the second to the third. The happy path previews
// the descendants of lot 1, then applies a consequence to it with and without them, and reads the
// result back from the database. The refusals take a footprint of the database before the first
// request and compare it after the last one.
const std::string kApply = "/api/traceability/apply-consequence";
const std::string kPreview = "/api/traceability/descendants-preview";

// The seeded rows refer to each other by literal ids (unit 1, supplier 1, foods 1 and 2, lots 1 to
// 3), so the order of the inserts matters: a row slipped in between shifts the ids that the later
// inserts and the expected answers use.
struct LotConsequenceLanTest : TokenLanTest {
  LotConsequenceLanTest() : TokenLanTest("recall-token") {}
  void prepare() override {
    const std::string u = std::to_string(uid);
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Srl')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Farina', 1, 1)");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8002', 'Pane', 1, 1)");
    // Each literal loses its outer parentheses: substr starts at 1 and takes size - 2 characters,
    // so ('F-1', 1, 'incoming') becomes 'F-1', 1, 'incoming' and fits between the supplier and the
    // unit in the column list.
    for (const char* lot : {"('F-1', 1, 'incoming')", "('S-2', 2, 'internal')", "('L-3', 2, 'internal')"})
      exec(std::string("INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, "
                       "created_by) VALUES ('u', 1, ") +
           std::string(lot).substr(1, std::string(lot).size() - 2) + ", 1, " + u + ")");
    // The only movement among the seeds: it is where the 4 units of removed stock in the answer of
    // PreviewAndApply come from.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
        "VALUES (1, 'incoming', 4, '2026-01-01 10:00:00', " +
        u + ")");
    // Batch P1 consumes lot 1 and yields lot 2, which makes S-2 a descendant of F-1 through
    // production.
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P1', 2, '2026-01-02')");
    exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, 1, 1)");
    // The second step uses the other kind of link: lot 3 contains lot 2 as a component. A search
    // from lot 1 must follow both kinds to reach lot 3.
    exec("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (3, 2)");
  }
  // Packs three row counts and the sum of the lots' statuses into one number, so that one
  // comparison covers them. Three lots in status 1 with the other tables empty give 3000000, and
  // one recall more gives 3010000. The sum is NULL without lots, so the seeds are needed.
  int64_t footprint() {
    return scalar(
        "SELECT (SELECT COUNT(*) FROM recalls) * 10000 + (SELECT COUNT(*) FROM lot_status_history) * 100 + "
        "(SELECT COUNT(*) FROM audit_logs) + (SELECT SUM(status_id) FROM lots) * 1000000");
  }
};

// With a good token the body {broken gets a 400, as Refusals shows; here the answer has to be
// about the token, which proves the order of the two checks.
TEST_F(LotConsequenceLanTest, TheTokenComesBeforeTheBody) {
  expect_token_first({{"POST", kApply, "{broken"}, {"POST", kPreview, "{broken"}}, TokenRefusals{.type = kJson});
}

TEST_F(LotConsequenceLanTest, PreviewAndApply) {
  // The unknown key "other" must not disturb the request.
  auto preview = send("POST", kPreview, R"({"lot_id": 1, "other": true})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.header("content-type"), kJson);
  // The whole text is compared, so the order of the keys and of the lots counts too. Lot 1 itself
  // is not in the list, only what descends from it.
  EXPECT_EQ(
      preview.body,
      R"([{"lot_id":2,"lot_number":"S-2","food_name":"Pane"},{"lot_id":3,"lot_number":"L-3","food_name":"Pane"}])");
  // A lot that does not exist is no error for the preview: it has no descendants.
  EXPECT_EQ(send("POST", kPreview, R"({"lot_id": 404})").body, "[]");

  auto applied = send("POST", kApply,
                      R"({"lot_ids": [1], "consequence": "recalled", "reason": " Allerta fornitore ", "notes": null,
                          "authority_notified": true, "include_descendants": true})");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.header("content-type"), kText);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // recall's code is left open.
  EXPECT_EQ(applied.body.rfind("Richiamo RCL-", 0), 0u) << applied.body;
  // Three lots are the listed one and its two descendants; four units are the incoming movement of
  // lot 1.
  EXPECT_NE(applied.body.find(" applicato a 3 lotti. Stock rimosso: 4 unità."), std::string::npos) << applied.body;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recalls' AND operation = 'INSERT' AND "
                   "user_id = " +
                   std::to_string(uid)),
            1)
      << "the token's owner acts";
  // The consequence "recalled" shows as status 4, here on the whole chain.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 4"), 3);

  // Without include_descendants and without notes: only the listed lot.
  exec("UPDATE lots SET status_id = 1");
  auto only = send("POST", kApply, R"({"lot_ids": [1], "consequence": "blocked", "reason": "x",
                                       "authority_notified": false})");
  EXPECT_EQ(only.status, 200) << only.body;
  EXPECT_NE(only.body.find(" applicato a 1 lotti."), std::string::npos) << only.body;
  // "blocked" shows as status 3. Had the descendants been followed, the count would be 3 instead
  // of 1.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 3"), 1);
}

TEST_F(LotConsequenceLanTest, Refusals) {
  // Taken before the first request, since each case below must leave the database as it was.
  const int64_t before = footprint();
  struct Case {
    std::string target, body, type;
    int status;
    std::string starts;
  };
  // The cases of each route go from the outside in: content type (415), JSON syntax (400), shape
  // of the body (422), and for the apply route the service's own rules (500). A key given twice
  // counts as a wrong shape, although the text is valid JSON. In [1, 99] only lot 1 exists, so
  // that case also shows that nothing is kept for lot 1 when another lot of the list fails.
  const std::vector<Case> cases = {
      {kApply, R"({"lot_ids": [1], "consequence": "blocked", "reason": "x", "authority_notified": false})",
       "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {kApply, "{broken", kJson, 400, "Failed to parse the request body as JSON"},
      {kApply, R"({"lot_ids": [1], "consequence": "blocked", "reason": "x"})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {kApply,
       R"({"lot_ids": [1], "consequence": "blocked", "reason": "x", "reason": "y", "authority_notified": false})",
       kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {kApply, R"({"lot_ids": [], "consequence": "blocked", "reason": "x", "authority_notified": false})", kJson, 500,
       "Validation error: Nessun lotto selezionato."},
      {kApply, R"({"lot_ids": [1], "consequence": "blocked", "reason": "  ", "authority_notified": false})", kJson, 500,
       "Validation error: Indica il motivo dell'azione."},
      {kApply, R"({"lot_ids": [1, 99], "consequence": "blocked", "reason": "x", "authority_notified": false})", kJson,
       500, "Database error"},
      {kPreview, R"({"lot_id": 1})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {kPreview, "[1", kJson, 400, "Failed to parse the request body as JSON"},
      {kPreview, R"({"lot_id": "1"})", kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {kPreview, R"({"lot_id": 1, "lot_id": 2})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
  };
  for (const auto& c : cases) {
    auto r = send("POST", c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
    // Only the start is compared, which leaves room for details after the fixed text.
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.target << " " << c.body << ": " << r.body;
  }
  EXPECT_EQ(footprint(), before);
}

}  // namespace
