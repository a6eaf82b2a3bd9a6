// The eight sales routes of the LAN API over real HTTPS on loopback: each route's happy path and
// the refusals of the token, the path, the query and the body, and of the sale service.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"
#include "util/time_text.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Checks the sales routes end to end: a request goes through the real server into the sale service
// and the database, and both the answer and the rows left behind are examined. The fixture's
// `prepare` seeds one internal company, one customer, one food and one lot with a stock of 10, and
// the tests refer to those rows by fixed ids. `sale_body` builds the write requests, and
// `footprint` tells whether a refused request left anything in the database. Dates that must lie
// ahead of the run come from `in_days`, which counts whole days of 86400 seconds from now.
std::string in_days(int n) { return util::format_local(std::time(nullptr) + n * 86400, "%Y-%m-%d"); }

struct SalesLanTest : TokenLanTest {
  SalesLanTest() : TokenLanTest("sales-token") {}
  // The order of the inserts matters, because the ids are never set here but assumed: the internal
  // company becomes 1 and the customer 2, and the unit, food and lot each become 1. A row put in
  // front of these shifts the ids that the tests and the expected JSON spell out.
  void prepare() override {
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Lasagne', 1, 1)");
    // The expiry is relative to the day of the run, so the lot does not lapse as the calendar
    // moves on; LookupRoutes builds its expected date with the same call.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('u', 1, 'L1', 1, 'internal', '" +
        in_days(3) + "', 1, " + std::to_string(uid) + ")");
    // These 10 units are the whole stock of the lot, and the quantities in the tests are chosen
    // around them: 4 fits, 10 just fits, 11 is refused.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
        "VALUES (1, 'production_output', 10, '2026-01-01 10:00:00', " +
        std::to_string(uid) + ")");
  }
  // Customer 2 is the seeded Bar Centrale. The extra braces around the item make `items` an array
  // holding one object; with one pair fewer it would become an object itself.
  static std::string sale_body(double quantity) {
    return json{{"customer_id", 2}, {"sale_date", "2026-03-01"}, {"items", {{{"lot_id", 1}, {"quantity", quantity}}}}}
        .dump();
  }
  // Packs four row counts into one number so that a single comparison covers them all: a sale with
  // one item would add 1000000 + 10000, and a movement 100. The counts stay apart in the digits
  // while items, movements and audit rows each number under 100.
  int64_t footprint() {
    return scalar(
        "SELECT (SELECT COUNT(*) FROM sales) * 1000000 + (SELECT COUNT(*) FROM sale_items) * 10000 + "
        "(SELECT COUNT(*) FROM inventory_movements) * 100 + (SELECT COUNT(*) FROM audit_logs)");
  }
};

TEST_F(SalesLanTest, EveryRouteWantsTheTokenBeforeItsInput) {
  // Nearly every write and parameter here is faulty on purpose: a broken body, a segment that is
  // no number, a missing or non-numeric food_id. With a valid token those inputs have refusals of
  // their own, so a route that read its input first would answer with one of them.
  const std::vector<RouteCall> cases = {
      {"GET", "/api/sale-channels", ""}, {"GET", "/api/saleable-foods", ""},
      {"GET", "/api/saleable-lots", ""}, {"GET", "/api/saleable-lots?food_id=x", ""},
      {"POST", "/api/sales", "{broken"}, {"GET", "/api/sales", ""},
      {"GET", "/api/sales/abc", ""},     {"PUT", "/api/sales/abc", "{broken"},
      {"DELETE", "/api/sales/abc", ""},
  };
  const int64_t before = footprint();
  expect_token_first(cases);
  EXPECT_EQ(footprint(), before);
}

TEST_F(SalesLanTest, LookupRoutes) {
  auto channels = get("/api/sale-channels");
  ASSERT_EQ(channels.status, 200);
  EXPECT_EQ(channels.header("content-type"), kJson);
  // `prepare` adds no channels, so the five are already in the database that the fixture sets up.
  EXPECT_EQ(json::parse(channels.body).size(), 5u);
  EXPECT_TRUE(json::parse(channels.body)[0]["active"].is_number_integer());

  // Compared as parsed JSON, so the order of the keys is free here; the lots below are compared as
  // raw text, which also fixes key order and the form `10.0`.
  auto foods = get("/api/saleable-foods");
  EXPECT_EQ(json::parse(foods.body), json::parse(R"([{"food_id":1,"gtin":"8001","name":"Lasagne",
      "default_unit_of_measure_id":1,"um_symbol":"kg"}])"));

  // The unknown parameter `other` is ignored and does not cause a refusal.
  auto lots = get("/api/saleable-lots?food_id=1&other=x");
  ASSERT_EQ(lots.status, 200) << lots.body;
  EXPECT_EQ(lots.body, R"([{"lot_id":1,"lot_number":"L1","expiration_date":")" + in_days(3) +
                           R"(","quantity_available":10.0,"unit_of_measure_id":1,"um_symbol":"kg"}])");
  // Food 2 does not exist, and that is an empty list, not an error.
  EXPECT_EQ(get("/api/saleable-lots?food_id=2").body, "[]");
  // In turn: no query, the wrong name only, not a number, the same key twice, a fraction.
  for (const std::string q : {"", "?other=1", "?food_id=x", "?food_id=1&food_id=1", "?food_id=1.5"}) {
    auto r = get("/api/saleable-lots" + q);
    EXPECT_EQ(r.status, 400) << q;
    // `rfind(text, 0)` can match only at position 0, so a result of 0 means the body starts with
    // the text.
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string", 0), 0u) << q << ": " << r.body;
  }
}

TEST_F(SalesLanTest, WriteAndReadRoutes) {
  // The steps of this test build on each other: this first sale gets id 1, which the reads, the
  // PUT and the DELETE below then use.
  auto created = send("POST", "/api/sales", sale_body(4));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kText);
  EXPECT_EQ(created.body, "Vendita registrata con successo.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sales' AND operation = 'INSERT' AND "
                   "user_id = " +
                   std::to_string(uid)),
            1)
      << "the token's owner acts";
  EXPECT_EQ(scalar("SELECT created_by FROM inventory_movements WHERE movement_type = 'sale'"), uid);

  auto list = get("/api/sales");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.header("content-type"), kJson);
  // The list leaves out `sale_channel_id` and each item's `food_id`, which the detail below
  // carries. The unit is null because the request named none, although the lot has one.
  EXPECT_EQ(list.body,
            R"([{"id":1,"customer_id":2,"customer_name":"Bar Centrale","document_number":null,)"
            R"("sale_date":"2026-03-01","sale_channel_name":null,"items":[{"id":1,"lot_id":1,"lot_number":"L1",)"
            R"("food_name":"Lasagne","gtin":"8001","quantity":4.0,"unit_of_measure_id":null,"um_symbol":null}]}])");
  auto detail = get("/api/sales/1");
  ASSERT_EQ(detail.status, 200);
  EXPECT_EQ(detail.body,
            R"({"id":1,"customer_id":2,"customer_name":"Bar Centrale","document_number":null,)"
            R"("sale_date":"2026-03-01","sale_channel_id":null,"sale_channel_name":null,"items":[{"id":1,)"
            R"("food_id":1,"lot_id":1,"lot_number":"L1","food_name":"Lasagne","gtin":"8001","quantity":4.0,)"
            R"("unit_of_measure_id":null,"um_symbol":null}]})");

  // Sale 1 already holds 4 of the 10 units, so 10 pass only if its own 4 count as available again:
  // 6 left + 4 = 10.
  auto put = send("PUT", "/api/sales/1", sale_body(10));
  EXPECT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.header("content-type"), kText);
  EXPECT_EQ(put.body, "Vendita aggiornata con successo.");

  auto removed = del("/api/sales/1");
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.header("content-type"), kText);
  EXPECT_EQ(removed.body, "Vendita eliminata con successo.");
  // Three rows in all after the create, the update and the delete.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sales' AND user_id = " + std::to_string(uid)),
            3);
}

TEST_F(SalesLanTest, RefusalsOfInputsAndOfTheService) {
  const int64_t before = footprint();
  struct Case {
    std::string method, target, body, type;
    int status;
    std::string starts;
  };
  // Each case is sound up to the step it tests: path, content type, JSON syntax, shape of the
  // body, then the service. A `sale_date` of "d" passes the shape step, since with an empty
  // `items` the answer is the service's 500 and not a 422. The bad PUT on sale 1 gets 422 although
  // this test creates no sale, so the body is judged before the record is looked up.
  const std::vector<Case> cases = {
      {"GET", "/api/sales/abc", "", kJson, 400, "Invalid URL"},
      {"PUT", "/api/sales/abc", sale_body(1), kJson, 400, "Invalid URL"},
      {"DELETE", "/api/sales/1x", "", kJson, 400, "Invalid URL"},
      {"POST", "/api/sales", sale_body(1), "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"POST", "/api/sales", "{broken", kJson, 400, "Failed to parse the request body as JSON"},
      {"POST", "/api/sales", R"({"customer_id": 2, "sale_date": "d"})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/sales", R"({"customer_id": 2, "customer_id": 2, "sale_date": "d", "items": []})", kJson, 422,
       "Failed to deserialize the JSON body into the target type"},
      {"PUT", "/api/sales/1", R"({"customer_id": 2, "sale_date": "d", "items": [{"lot_id": "1", "quantity": 1}]})",
       kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {"POST", "/api/sales", R"({"customer_id": 2, "sale_date": "d", "items": []})", kJson, 500,
       "Validation error: Aggiungi almeno un articolo alla vendita."},
      {"POST", "/api/sales", sale_body(11), kJson, 500,
       "Validation error: Quantità richiesta (11) superiore alla disponibilità del lotto L1 (disponibili: 10)."},
      {"PUT", "/api/sales/9", sale_body(1), kJson, 500, "Record not found"},
      {"DELETE", "/api/sales/9", "", kJson, 500, "Record not found"},
      {"GET", "/api/sales/9", "", kJson, 500, "Record not found"},
  };
  for (const auto& c : cases) {
    // GET and DELETE are sent without the case's body and type, so those two fields have no effect
    // in their rows.
    auto r = c.method == "GET"      ? get(c.target)
             : c.method == "DELETE" ? del(c.target)
                                    : send(c.method, c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.method << " " << c.target << ": " << r.body;
    if (c.status == 500) {
      EXPECT_EQ(r.header("content-type"), kText);
    }
  }
  // One check after the loop covers all the cases: no refusal may leave a sale, an item, a
  // movement or an audit row.
  EXPECT_EQ(footprint(), before);
  // The loop compares only the start of the body; this pins the whole text.
  auto missing = del("/api/sales/9");
  EXPECT_EQ(missing.body, "Record not found");
}

}  // namespace
