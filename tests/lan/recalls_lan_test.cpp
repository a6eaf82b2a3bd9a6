// The recall routes over real HTTPS on loopback: opening, deleting and reopening as the token's
// owner, answered as plain text, and the refusals of the token, the path, the body and the
// service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Exercises the recall routes on a small production chain: lot 1 is an ingredient of the batch
// that produced lot 2, so a recall of lot 1 must also take in lot 2. The tests open, reopen and
// delete recalls as the owner, repeat the undoing steps with a worker's token, and compare the
// read routes with exact JSON. Refused requests are checked twice, by their answer and by a number
// summing up the tables they could have changed. Rows are inserted in dependency order and named
// by literal ids, so moving or adding a seed row shifts what the requests refer to.
struct RecallLanTest : TokenLanTest {
  RecallLanTest() : TokenLanTest("recall-token") {}
  void prepare() override {
    const std::string u = std::to_string(uid);
    // Undoing a recall is the owner's: the fixture's token belongs to the owner.
    exec("UPDATE users SET role = 'owner' WHERE id = " + u);
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Ragù', 1, 1)");
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
        "VALUES ('u', 1, 'S-1', 1, 'internal', 1, " +
        u + "), ('u', 1, 'L-2', 1, 'internal', 1, " + u + ")");
    // The only stock in the fixture: 4 units of lot 1. It is the amount that a recall with the
    // consequence "recalled" later reports as removed.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
        "VALUES (1, 'incoming', 4, '2026-01-01 10:00:00', " +
        u + ")");
    // Together with the ingredient row below, this links lot 1 to lot 2. Without the link, the
    // answers would count one lot and not two.
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P1', 2, '2026-01-02')");
    exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, 1, 1)");
    exec("INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC-1', " + u +
         ", '2026-01-05')");
    // Two results for the same lot: entry 1 is rejected and can justify a recall, entry 2 is
    // accepted and serves the refusal case. Requests choose between them with qc_lot_id.
    exec(
        "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
        "outcome) VALUES (1, 1, 4, 0, 'rejected'), (1, 1, 4, 4, 'accepted')");
  }
  // Packs five figures into one number, two decimal digits apart: audit rows, status history,
  // recalls, the sum of lot statuses, and movements. For example, two lots at status 1 and one
  // movement give 2000000 + 100000000 = 102000000, plus the audit and history rows. The figures
  // stay apart while each of the lower ones is below 100. Status ids are summed, so a changed lot
  // shows even when no row is added.
  int64_t footprint() {
    return scalar(
        "SELECT (SELECT COUNT(*) FROM recalls) * 10000 + (SELECT COUNT(*) FROM lot_status_history) * 100 + "
        "(SELECT COUNT(*) FROM audit_logs) + (SELECT SUM(status_id) FROM lots) * 1000000 + "
        "(SELECT COUNT(*) FROM inventory_movements) * 100000000");
  }
};

TEST_F(RecallLanTest, TheTokenComesBeforeTheBodyAndThePath) {
  // Each body is broken and one path holds no number, so an answer other than the token refusal
  // would mean that input was read too early.
  expect_token_first({{"POST", "/api/recalls", "{broken"},
                      {"POST", "/api/recalls/reopen", "{broken"},
                      {"DELETE", "/api/recalls/abc", "{broken"}},
                     TokenRefusals{.type = kJson});
}

TEST_F(RecallLanTest, OpenReopenAndDeleteAsTheTokensOwner) {
  const std::string u = std::to_string(uid);
  // The unknown field "other" is ignored and the absent notes are accepted, as the 200 below
  // shows.
  auto opened = send("POST", "/api/recalls",
                     R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "quarantined", "reason": " Listeria ",
                         "authority_notified": false, "other": 1})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.header("content-type"), kText);
  // Only the start is compared, because the rest of the recall code is generated.
  EXPECT_EQ(opened.body.rfind("Richiamo RCL-", 0), 0u) << opened.body;
  EXPECT_NE(opened.body.find(" applicato: 2 lotti coinvolti."), std::string::npos) << opened.body;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recalls' AND operation = 'INSERT' AND "
                   "user_id = " +
                   u),
            1);
  // One history row for each of the two lots, both attributed to the token's owner.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE changed_by = " + u), 2);

  // The reopening body may be an array of its two values.
  auto reopened = send("POST", "/api/recalls/reopen", R"([1, "Esito favorevole"])");
  // The values are taken by position: the lot first, then the reason. Reopening lot 1 also brings
  // back the lot linked to it.
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(reopened.header("content-type"), kText);
  EXPECT_EQ(reopened.body, "Lotto S-1 riattivato con successo (2 lotti, inclusi i collegati).");
  // Reopening removes the recall itself, so there is no closed recall left to list.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recalls"), 0);

  // The same lot can be recalled again once it is reopened. This time notes is an explicit null,
  // and the stronger consequence also removes the stock.
  auto recalled = send("POST", "/api/recalls",
                       R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "recalled", "reason": "x", "notes": null,
                           "authority_notified": true})");
  ASSERT_EQ(recalled.status, 200) << recalled.body;
  EXPECT_NE(recalled.body.find(" applicato: 2 lotti coinvolti. Stock rimosso: 4 unità."), std::string::npos)
      << recalled.body;
  // Read back and not written as a literal, since an earlier recall was already created and
  // removed in this test.
  const int64_t id = scalar("SELECT MAX(id) FROM recalls");
  auto deleted = del("/api/recalls/" + std::to_string(id));
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Richiamo " + std::to_string(id) + " eliminato.");
  // Two rows are expected: one from the reopening, which deleted the first recall, and one from
  // the delete just made.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recalls' AND operation = 'DELETE' AND "
                   "user_id = " +
                   u),
            2);
  // Deleting the recall puts both lots back to status 1, not just the one named in the request.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 1"), 2);
}

TEST_F(RecallLanTest, Refusals) {
  // Taken after the seeding, so that only the requests below can make it differ.
  const int64_t before = footprint();
  // This body is well formed and complete, so in the first case the refusal can come only from the
  // content type.
  const std::string good = R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "blocked", "reason": "x",
                               "authority_notified": false})";
  struct Case {
    std::string method, target, body, type;
    int status;
    std::string starts;
  };
  // The cases follow a request inwards: the wrong content type gives 415, broken JSON 400, a
  // missing, repeated or wrongly typed field 422, and a refusal by the service 500. The qc_lot_id
  // 2 is the accepted entry, which cannot justify blocking. Both lots are still active here, hence
  // the refusal to reopen lot 1. For DELETE the body and type columns are not used.
  const std::vector<Case> cases = {
      {"POST", "/api/recalls", good, "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"POST", "/api/recalls", "{broken", kJson, 400, "Failed to parse the request body as JSON"},
      {"POST", "/api/recalls",
       R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "blocked", "authority_notified": false})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls",
       R"({"qc_lot_id": 1, "qc_lot_id": 2, "lot_id": 1, "consequence": "blocked", "reason": "x",
           "authority_notified": false})",
       kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls",
       R"({"qc_lot_id": 2, "lot_id": 1, "consequence": "blocked", "reason": "x", "authority_notified": false})", kJson,
       500, "Validation error: Per bloccare/ritirare un lotto il controllo deve avere esito non accettato."},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 1, "reason": "x"})", "text/plain", 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/api/recalls/reopen", "[1", kJson, 400, "Failed to parse the request body as JSON"},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 1})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 1, "lot_id": 1, "reason": "x"})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls/reopen", R"({"lot_id": "1", "reason": "x"})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 1, "reason": "x"})", kJson, 500,
       "Validation error: Il lotto è già attivo."},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 99, "reason": "x"})", kJson, 500, "Database error"},
      {"DELETE", "/api/recalls/abc", "", kJson, 400, "Invalid URL"},
      {"DELETE", "/api/recalls/1.5", "", kJson, 400, "Invalid URL"},
      {"DELETE", "/api/recalls/7", "", kJson, 500, "Record not found"},
  };
  for (const auto& c : cases) {
    auto r = c.method == "DELETE" ? del(c.target) : send(c.method, c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
    // A prefix match: the cases give only the beginning of the answer, and the text after it is
    // left open.
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.target << " " << c.body << ": " << r.body;
  }
  // Compared once after the whole loop, so a difference tells that some case wrote, not which one.
  EXPECT_EQ(footprint(), before);
}

TEST_F(RecallLanTest, OnlyTheOwnersTokenDeletesARecallOrReopensALot) {
  const std::string worker = env.add_token(env.add_user("banco"), "worker-token");
  // Goes straight to the HTTPS helper with the worker's token, because the fixture's own helpers
  // act as the owner.
  auto as_worker = [&](const std::string& method, const std::string& target, const std::string& body) {
    auto h = bearer(worker);
    h.emplace_back("Content-Type", "application/json");
    return https(env.port, method, target, h, body);
  };
  ASSERT_EQ(as_worker("POST", "/api/recalls",
                      R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "recalled", "reason": "x",
                          "authority_notified": false})")
                .status,
            200)
      << "opening a recall stays open to any token";
  const int64_t id = scalar("SELECT MAX(id) FROM recalls");
  // Measured after the worker's recall is open, so that recall and its history are part of the
  // expected state.
  const int64_t before = footprint();

  struct Case {
    std::string method, target, body, refusal;
  };
  // Both requests are valid in themselves. The owner succeeds with the same delete below and with
  // the same kind of reopening at the end, which leaves the role as the reason for the refusal.
  const std::vector<Case> cases = {
      {"DELETE", "/api/recalls/" + std::to_string(id), "", "Solo il titolare può eliminare un richiamo"},
      {"POST", "/api/recalls/reopen", R"({"lot_id": 1, "reason": "x"})",
       "Solo il titolare può riaprire un lotto richiamato"},
  };
  for (const auto& c : cases) {
    auto r = as_worker(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 500) << c.target;
    EXPECT_EQ(r.body, "Validation error: " + c.refusal) << c.target;
  }
  EXPECT_EQ(footprint(), before) << "nothing changed, the recall's audit row stays";
  // No lot at status 1 means that the linked lot 2 is still held as well.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 1"), 0) << "the lots stay recalled";

  auto deleted = del("/api/recalls/" + std::to_string(id));
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 1"), 2);

  // The owner's delete made both lots active again, so a new recall is needed before reopening can
  // be tried. It also shows that the worker may open one after an undo.
  ASSERT_EQ(as_worker("POST", "/api/recalls",
                      R"({"qc_lot_id": 1, "lot_id": 1, "consequence": "quarantined", "reason": "x",
                          "authority_notified": false})")
                .status,
            200);
  EXPECT_EQ(as_worker("POST", "/api/recalls/reopen", R"({"lot_id": 1, "reason": "x"})").status, 500);
  // Checked between the two attempts, so that the owner's success cannot hide a change made by the
  // worker's refused request.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 1"), 0);
  auto reopened = send("POST", "/api/recalls/reopen", R"({"lot_id": 1, "reason": "Esito favorevole"})");
  EXPECT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE status_id = 1"), 2);
}

TEST_F(RecallLanTest, TheReadsAnswerThePagesJson) {
  // This customer becomes company 2, after the internal company of the fixture, and the sale below
  // refers to it by that id.
  exec("INSERT INTO companies (company_type, legal_name, email) VALUES ('customer', 'Bar Roma', 'bar@example.it')");
  exec("INSERT INTO sales (customer_id, sale_date) VALUES (2, '2026-01-03')");
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 2, 1.5)");
  // Written directly to the table, which gives a fixed code and date for the exact comparison. The
  // service does not run, so the lot statuses have to be set by hand.
  exec(
      "INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RCL-1', 1, '2026-02-01 10:00:00', "
      "'r')");
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, 1), (1, 2)");
  // Only lot 2 is changed; lot 1 stays active although it belongs to the recall. The reads can
  // thus be seen to take the status from the lot and not from the recall.
  exec("UPDATE lots SET status_id = 3 WHERE id = 2");

  auto list = get("/api/recalls");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.header("content-type"), kJson);
  // Comparing the whole text also fixes the field order, the nulls and the flag written as 0 and
  // not false.
  EXPECT_EQ(
      list.body,
      R"([{"id":1,"recall_code":"RCL-1","recall_type_name":"Controllo qualità","opened_at":"2026-02-01 10:00:00",)"
      R"("closed_at":null,"reason":"r","authority_notified":0,"notes":null,"lots":[)"
      R"({"lot_id":1,"lot_number":"S-1","food_name":"Ragù","status_code":"active"},)"
      R"({"lot_id":2,"lot_number":"L-2","food_name":"Ragù","status_code":"blocked"}]}])");

  auto preview = send("POST", "/api/recalls/preview", R"({"lot_id": 1, "other": "x"})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.header("content-type"), kJson);
  // The walk starts at lot 1 with depth 0 and reaches lot 2 at depth 1 through the batch. Lot 1
  // has its 4 units available and no sales; lot 2 has no stock but 1.5 sold to one customer, which
  // gives the totals of 2 lots and 1 customer.
  EXPECT_EQ(preview.body,
            R"({"root_lot_id":1,"root_lot_number":"S-1","root_food_name":"Ragù","root_is_semi":true,"lots":[)"
            R"({"lot_id":1,"lot_number":"S-1","food_name":"Ragù","is_root":true,"depth":0,"available":4.0,)"
            R"("sold_quantity":0.0,"sold_customers":0},)"
            R"({"lot_id":2,"lot_number":"L-2","food_name":"Ragù","is_root":false,"depth":1,"available":0.0,)"
            R"("sold_quantity":1.5,"sold_customers":1}],"total_lots":2,"total_sold_customers":1})");

  auto customers = get("/api/recalls/1/customers");
  ASSERT_EQ(customers.status, 200) << customers.body;
  EXPECT_EQ(customers.header("content-type"), kJson);
  EXPECT_EQ(customers.body,
            R"([{"customer_id":2,"customer_name":"Bar Roma","email":"bar@example.it","phone":null,"quantity":1.5}])");
  // An unknown recall is not an error here: it simply has no customers.
  EXPECT_EQ(get("/api/recalls/404/customers").body, "[]");

  // The literal segment wins over {id}.
  auto blocked = get("/api/recalls/blocked-lots");
  ASSERT_EQ(blocked.status, 200) << blocked.body;
  // Lot 1 is missing because it is active, even though the recall names it.
  EXPECT_EQ(blocked.body, R"([{"lot_id":2,"lot_number":"L-2","food_name":"Ragù","status_code":"blocked",)"
                          R"("status_description":"Bloccato"}])");
}

TEST_F(RecallLanTest, TheReadsRefuse) {
  for (const std::string target : {"/api/recalls", "/api/recalls/1/customers", "/api/recalls/blocked-lots"}) {
    auto none = https(env.port, "GET", target, {});
    EXPECT_EQ(none.status, 401) << target;
    EXPECT_EQ(none.body, "Accesso non autorizzato");
  }
  // The preview is a POST and carries a broken body, to show that the token is checked before the
  // JSON.
  auto none = https(env.port, "POST", "/api/recalls/preview", {{"Content-Type", "application/json"}}, "{broken");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.body, "Accesso non autorizzato");

  struct Case {
    std::string method, target, body, type;
    int status;
    std::string starts;
  };
  // Neither abc nor 1e3 is accepted as an id, although the second is a number in other notations.
  // The misspelled field "lot" counts as a missing lot_id. An unknown lot fails here with 500,
  // unlike the empty list that the customers route gives for an unknown recall.
  const std::vector<Case> cases = {
      {"GET", "/api/recalls/abc/customers", "", "", 400, "Invalid URL"},
      {"GET", "/api/recalls/1e3/customers", "", "", 400, "Invalid URL"},
      {"POST", "/api/recalls/preview", R"({"lot_id": 1})", "text/plain", 415,
       "Expected request with `Content-Type: application/json`"},
      {"POST", "/api/recalls/preview", "{broken", kJson, 400, "Failed to parse the request body as JSON"},
      {"POST", "/api/recalls/preview", R"({"lot": 1})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls/preview", R"({"lot_id": 1.5})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/recalls/preview", R"({"lot_id": 404})", kJson, 500, "Database error"},
  };
  for (const auto& c : cases) {
    auto r = c.method == "GET" ? get(c.target) : send(c.method, c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.target << " " << c.body << ": " << r.body;
  }
  auto wrong_method = get("/api/recalls/preview");
  EXPECT_EQ(wrong_method.status, 405) << wrong_method.body;
  // Only POST is listed, so the path was matched as the literal preview route and not as an id,
  // which would allow DELETE.
  EXPECT_EQ(wrong_method.header("allow"), "POST");
}

}  // namespace
