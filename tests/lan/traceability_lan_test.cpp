// The tracing and picker routes of the LAN API over real HTTPS on loopback: the five happy paths
// and the refusals of the token, the body, the query and the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Writes a small supply chain straight into the database and reads it back through the tracing and
// picker routes. prepare() makes one purchased lot, a batch that consumes it, the lot that comes
// out and one sale of that lot. Its inserts and the expected bodies name rows by literal ids
// counted from 1 in insertion order, so reordering or adding a row shifts both. Routes compares
// the answers with that data, and Refusals sends requests that have to fail, each with its own
// status and opening text.
struct TraceLanTest : TokenLanTest {
  TraceLanTest() : TokenLanTest("trace-token") {}
  void prepare() override {
    const std::string u = std::to_string(uid);
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    // The companies take ids 1, 2 and 3 in this order: the food's producer is 2, the sale's
    // customer is 3, and the two lots name 2 and 1 as supplier.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('1', 'Farina', 1, 2)");
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
        "VALUES ('u', 2, 'F-1', 1, 'incoming', 1, " +
        u + "), ('u', 1, 'L-2', 1, 'internal', 1, " + u + ")");
    // Together with the ingredient row below, this is the only link between the lots: source lot 1
    // goes into the batch whose output is lot 2.
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P', 2, '2026-01-02')");
    exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, 1, 1)");
    exec("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (3, 'FT 1', '2026-01-05')");
    exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 2, 4)");
  }
};

TEST_F(TraceLanTest, TheTokenComesFirst) {
  // The bodies cannot be parsed, so an answer about the JSON would show that the body was looked
  // at before the token.
  expect_token_first({{"POST", "/api/traceability/backward", "{broken"},
                      {"POST", "/api/traceability/forward", "{broken"},
                      {"GET", "/api/traceability/suppliers", "{broken"},
                      {"GET", "/api/traceability/supplier-lots", "{broken"},
                      {"GET", "/api/traceability/internal-lots", "{broken"}},
                     TokenRefusals{.type = kJson});
}

TEST_F(TraceLanTest, Routes) {
  auto forward = send("POST", "/api/traceability/forward", R"({"lot_id": 1})");
  ASSERT_EQ(forward.status, 200) << forward.body;
  EXPECT_EQ(forward.header("content-type"), kJson);
  // Compared as text, so key order, the null production date beside the empty expiration date, and
  // 4.0 for the stored 4 are all fixed here. The batch's date does not appear: production_date
  // stays null for its output lot.
  EXPECT_EQ(
      forward.body,
      R"([{"lot_id":1,"lot_number":"F-1","food_name":"Farina","supplier_name":"Mulino","production_date":null,)"
      R"("expiration_date":"","depth":0,"is_root":true,"sales":[],"status_code":"active"},)"
      R"({"lot_id":2,"lot_number":"L-2","food_name":"Farina","supplier_name":"Cucina Srl","production_date":null,)"
      R"("expiration_date":"","depth":1,"is_root":false,"sales":[{"customer_name":"Bar","document_number":"FT 1",)"
      R"("sale_date":"2026-01-05","quantity":4.0}],"status_code":"active"}])");
  // The unknown key is ignored, not refused. From lot 2 the trace holds two rows, for itself and
  // for the purchased lot behind it.
  auto backward = send("POST", "/api/traceability/backward", R"({"lot_id": 2, "other": 1})");
  ASSERT_EQ(backward.status, 200);
  EXPECT_EQ(json::parse(backward.body).size(), 2u);
  EXPECT_EQ(json::parse(backward.body)[0]["sales"], json::array());
  EXPECT_EQ(get("/api/traceability/suppliers").body, R"([{"id":2,"name":"Mulino"}])");
  EXPECT_EQ(get("/api/traceability/supplier-lots?supplier_id=2&x=y").body,
            R"([{"lot_id":1,"lot_number":"F-1","food_name":"Farina","production_date":null,"expiration_date":""}])");
  // A supplier id that matches nothing gives an empty list, not an error.
  EXPECT_EQ(get("/api/traceability/supplier-lots?supplier_id=9").body, "[]");
  EXPECT_EQ(json::parse(get("/api/traceability/internal-lots").body)[0]["lot_id"], 2);
}

TEST_F(TraceLanTest, Refusals) {
  struct Case {
    std::string target, body, type;
    int status;
    std::string starts;
  };
  for (const auto& path : {"/api/traceability/backward", "/api/traceability/forward"}) {
    // Each case breaks one thing. The wrong content type comes with a valid body, a repeated key
    // is refused instead of the last value winning, and a well-formed id with no lot behind it
    // ends as a 500.
    const std::vector<Case> cases = {
        {path, R"({"lot_id": 1})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
        {path, "{broken", kJson, 400, "Failed to parse the request body as JSON"},
        {path, R"({"lot_id": "1"})", kJson, 422, "Failed to deserialize the JSON body into the target type"},
        {path, R"({"lot_id": 1, "lot_id": 2})", kJson, 422, "Failed to deserialize the JSON body into the target type"},
        {path, R"({"lot_id": 404})", kJson, 500, "Database error"},
    };
    for (const auto& c : cases) {
      auto r = send("POST", c.target, c.body, c.type);
      EXPECT_EQ(r.status, c.status) << c.target << " " << c.body << ": " << r.body;
      // rfind from position 0 matches only at the start, so this is a prefix test that leaves the
      // rest of the message open.
      EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.target << " " << c.body << ": " << r.body;
    }
  }
  // The parameter is missing, not a number, not whole, and given twice; each is a 400.
  for (const std::string q : {"", "?supplier_id=x", "?supplier_id=1.5", "?supplier_id=1&supplier_id=2"}) {
    auto r = get("/api/traceability/supplier-lots" + q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string", 0), 0u) << q << ": " << r.body;
  }
}

}  // namespace
