// The goods-receiving routes of the LAN API over real HTTPS on loopback: receipt, update and list
// of deliveries and the rejected-lots register, with their refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/delivery_payloads.h"
#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using namespace mirelva::test::receiving;
using nlohmann::json;

namespace {

// Sends deliveries through the receiving routes and follows them into the lots, the controls and
// the register of rejected lots. The payload builders are shared helpers, and the fixture runs
// their seed statements before each test. The main test feeds the listed delivery back as an
// update, so the read and write forms must stay compatible. The last two tests check that a
// refused write leaves the stored data as it was.
struct ReceivingLanTest : TokenLanTest {
  ReceivingLanTest() : TokenLanTest("receiving-token") {}
  void prepare() override {
    for (const auto& sql : seed_sql()) exec(sql);
  }
  // One line accepted in full and one accepted for 7 of 10 with a damage issue. The second must
  // therefore appear in the register with 3 rejected.
  std::string payload() {
    return delivery({line("A1", food("8001", "Mozzarella"), 10, 10),
                     line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)})})
        .dump();
  }
};

TEST_F(ReceivingLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsBody) {
  expect_token_first({{"GET", "/api/deliveries", ""},
                      {"POST", "/api/deliveries", "{not json"},
                      {"PUT", "/api/deliveries", "{}"},
                      {"GET", "/api/rejected-lots", ""}},
                     TokenRefusals{.lower_case_scheme_of = token});
  // Looks at the table as well as the answers: a write refused for its token must not have stored
  // a document.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM delivery_documents"), 0);
}

TEST_F(ReceivingLanTest, ReceiveListUpdateAndRegister) {
  // With no data both routes answer an empty array, not null.
  EXPECT_EQ(json::parse(get("/api/deliveries").body), json::array());
  EXPECT_EQ(json::parse(get("/api/rejected-lots").body), json::array());

  auto posted = send("POST", "/api/deliveries", payload());
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body, "Consegna registrata");
  EXPECT_EQ(posted.header("content-type"), kText);
  const std::string owner = std::to_string(uid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM delivery_controls WHERE inspector_user_id = " + owner), 1)
      << "the token's owner inspects, not the payload's 999";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots WHERE created_by = " + owner), 2);

  auto listed = get("/api/deliveries");
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.header("content-type"), kJson);
  auto list = json::parse(listed.body);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0]["items"].size(), 2u);
  EXPECT_EQ(list[0]["items"][1]["accepted_quantity"], 7.0);

  // Sent back unchanged, then with the document number changed.
  auto same = send("PUT", "/api/deliveries", list[0].dump());
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.body, "Consegna aggiornata");
  EXPECT_EQ(same.header("content-type"), kText);
  list[0]["document"]["document_number"] = "DDT-9";
  ASSERT_EQ(send("PUT", "/api/deliveries", list[0].dump()).status, 200);
  EXPECT_EQ(json::parse(get("/api/deliveries").body)[0]["document"]["document_number"], "DDT-9");

  auto reg = get("/api/rejected-lots");
  ASSERT_EQ(reg.status, 200);
  auto rows = json::parse(reg.body);
  ASSERT_EQ(rows.size(), 1u);
  // 10 received less 7 accepted; the line accepted in full has no row here.
  EXPECT_EQ(rows[0]["rejected_quantity"], 3.0);
  EXPECT_EQ(rows[0]["delivery_document_number"], "DDT-9") << "the register's copy follows the document";
}

TEST_F(ReceivingLanTest, RefusalsOfTheWriteRoutes) {
  struct Case {
    std::string method, body, type;
    int status;
    std::string answer;  // start of the body
  };
  auto no_control = json::parse(payload());
  no_control.erase("control");
  // Accepts 7 of 10 without any issue, so nothing gives the type of problem that a rejection
  // needs.
  auto partial_untyped = delivery({line("B1", food("8002", "Ricotta"), 10, 7)}).dump();
  // The final 42 is the id of a document that was never stored; the rest of the payload is valid.
  auto unknown_doc = delivery({line("A1", food("8001", "Mozzarella"), 10, 10)}, "DDT-1", "2026-03-02", 42).dump();
  // Written as text because a json object holds each key once, so the repeated key would be lost
  // before sending.
  auto twice = R"({"document": {}, "document": {}, "control": {}, "items": []})";
  const std::vector<Case> cases = {
      {"POST", payload(), "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"POST", "{\"document\":", kJson, 400, "Failed to parse the request body as JSON"},
      {"PUT", no_control.dump(), kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {"POST", twice, kJson, 422, "Failed to deserialize the JSON body into the target type"},
      {"POST", partial_untyped, kJson, 500,
       "Validation error: Per rifiutare un lotto è necessario indicare il tipo di problema"},
      {"POST", delivery({}).dump(), kJson, 500, "Validation error: Sembra che non siano stati inviati dati"},
      {"PUT", unknown_doc, kJson, 500, "Record not found"},
  };
  for (const auto& c : cases) {
    auto r = send(c.method, "/api/deliveries", c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.body.rfind(c.answer, 0), 0u) << r.body;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM delivery_documents"), 0);
  // A delivery carries its foods with it, so this shows that a refused one does not leave them
  // behind either.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods"), 0);
}

// A tablet lowering a line's accepted quantity below what a production already used: the update is
// refused with its reason and changes nothing (the stock, the movement, the open placement).
TEST_F(ReceivingLanTest, LoweringAcceptedBelowWhatWasUsedIsRefused) {
  ASSERT_EQ(send("POST", "/api/deliveries", delivery({line("A1", food("8001", "Mozzarella"), 6, 6)}).dump()).status,
            200);
  exec("INSERT INTO storage_units (code, name) VALUES ('FR1', 'Frigo')");
  // A placement without an end date counts as open: all 6 units are in the storage unit.
  exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) "
      "SELECT id, 1, 6, '2026-03-02 09:00:00' FROM lots WHERE number = 'A1'");
  // Inserted directly as a production's use of 2 units, which leaves 6 - 2 = 4 in stock.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
      "SELECT id, 'production_input', 2, '2026-03-03 10:00:00', 1, created_by FROM lots WHERE number = 'A1'");
  // Joins four figures: net stock, number of movements, open placements and accepted quantity.
  // Quantities are multiplied by 100 and cast, because the helper returns whole numbers and would
  // not show fractions.
  auto state = [&] {
    return std::to_string(scalar("SELECT CAST(SUM(CASE movement_type WHEN 'incoming' THEN quantity ELSE -quantity END) "
                                 "* 100 AS INTEGER) FROM inventory_movements")) +
           "|" + std::to_string(scalar("SELECT COUNT(*) FROM inventory_movements")) + "|" +
           std::to_string(
               scalar("SELECT CAST(SUM(quantity) * 100 AS INTEGER) FROM lot_storage WHERE end_date IS NULL")) +
           "|" +
           std::to_string(scalar("SELECT CAST(SUM(accepted_quantity) * 100 AS INTEGER) FROM delivery_control_issues"));
  };
  const std::string before = state();
  // Pins the starting point: 4 in stock from 2 movements, 6 placed, 6 accepted. Without it, an
  // equal state afterwards could mean that nothing had been set up.
  ASSERT_EQ(before, "400|2|600|600");
  auto list = json::parse(get("/api/deliveries").body);
  auto& item = list[0]["items"][0];
  // Accepting 1 when 2 are already used would leave 1 - 2 = -1, the figure quoted in the answer.
  // The outcome and the issue are changed too, so that the update is not refused earlier for
  // lacking a problem type.
  item["accepted_quantity"] = 1.0;
  item["outcome"] = "partially_accepted";
  item["issues"] = json::array({issue(kTypeDamaged)});
  auto r = send("PUT", "/api/deliveries", list[0].dump());
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.body,
            "Validation error: Impossibile aggiornare la consegna: del lotto A1 è già uscita una quantità maggiore di "
            "quella accettata (la giacenza diventerebbe -1). Nessuna modifica è stata salvata.");
  EXPECT_EQ(state(), before);
  // Reads the line through the API as well, since clients see this value and not the tables.
  EXPECT_EQ(json::parse(get("/api/deliveries").body)[0]["items"][0]["accepted_quantity"], 6.0);
}

}  // namespace
