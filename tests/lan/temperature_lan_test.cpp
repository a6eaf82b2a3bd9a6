// The temperature routes of the LAN API over real HTTPS on loopback: readings and incidents,
// each route once right and refused by the token check, the body or the path id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Checks readings with this fixture and incidents with IncidentLanTest, which derives from it and
// overrides prepare to add units, a lot and two placements. Throughout, the person named in the
// data (recorder or operator) is a different user from the token's owner, uid, so a mix-up between
// the two shows. Saving an incident moves or wastes placements, and deleting it must undo that, so
// those tests also look at lot_storage and inventory_movements. Audit rows are counted exactly,
// which also proves that refused requests wrote none.
struct TemperatureLanTest : TokenLanTest {
  TemperatureLanTest() : TokenLanTest("temperature-token") {}
};

TEST_F(TemperatureLanTest, ReadingRoutesNeedAValidTokenBeforeTheirInput) {
  // The unparsable body and the id abc would bring a 400 if they were looked at before the token.
  expect_token_first({{"GET", "/api/temperatures", ""},
                      {"POST", "/api/temperatures", "{not json"},
                      {"DELETE", "/api/temperatures/abc", ""}},
                     TokenRefusals{.type = kJson});
}

TEST_F(TemperatureLanTest, ReadingRoutes) {
  int64_t recorder = env.add_user("anna", "Anna", "Bianchi");
  // The unit accepts 0 to 4, yet the reading of 5 below is saved without complaint. No storage
  // type is linked, which is why the list shows a question mark for it.
  exec("INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FR1', 'Frigo', 0, 4)");

  // The body's recorder is stored; the audit row is the token's owner's.
  auto saved = send("POST", "/api/temperatures",
                    R"({"id": 0, "storage_unit_id": 1, "recorded_by_user_id": )" + std::to_string(recorder) +
                        R"(, "recorded_at": "2024-05-01T08:30", "temperature": 5, "notes": ""})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.header("content-type"), kText);
  EXPECT_EQ(saved.body, "Dati salvati correttamente");
  EXPECT_EQ(scalar("SELECT recorded_by_user_id FROM temperature_logs WHERE id = 1"), recorder);
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "INSERT", .user = uid}), 1);

  auto list = get("/api/temperatures");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.header("content-type"), kJson);
  // Comparing the raw text instead of parsed JSON also fixes the field order and the number
  // format: the 5 that was sent must come back as 5.0, and the empty notes as an empty string, not
  // null.
  EXPECT_EQ(list.body,
            R"([{"id":1,"storage_unit_id":1,"storage_code":"FR1","storage_name":"Frigo","storage_type":"?",)"
            R"("storage_min_temperature":0.0,"storage_max_temperature":4.0,"recorded_by_user_id":)" +
                std::to_string(recorder) +
                R"(,"recorded_by_user_name":"Anna Bianchi","recorded_at":"2024-05-01T08:30","temperature":5.0,)"
                R"("notes":""}])");

  // The first value is the id: 0 inserts, anything else updates that row. The record is given here
  // as an array in field order.
  auto replaced = send("POST", "/api/temperatures", R"([1, 1, 1, "2024-05-01T09:00", 4.5, null])");
  EXPECT_EQ(replaced.body, "Dati aggiornati correttamente");
  // An unknown id other than 0 is refused; it doesn't turn into an insert.
  auto missing = send("POST", "/api/temperatures", R"([7, 1, 1, "2024-05-01T09:00", 4.5, null])");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Record not found");

  // Three stages of refusal: valid JSON with fields missing is 422, JSON cut short is 400, and the
  // wrong content type is 415.
  EXPECT_EQ(send("POST", "/api/temperatures", R"({"id": 0, "storage_unit_id": 1})").status, 422);
  EXPECT_EQ(send("POST", "/api/temperatures", R"({"id": 0)").status, 400);
  EXPECT_EQ(send("POST", "/api/temperatures", "x", "text/plain").status, 415);
  EXPECT_EQ(del("/api/temperatures/abc").status, 400);
  auto gone = del("/api/temperatures/9");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "Record not found");

  auto deleted = del("/api/temperatures/1");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Dati eliminati correttamente");
  // Exactly one DELETE and one UPDATE: the failed tries on ids 9 and 7 left no audit row.
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "DELETE", .user = uid}), 1);
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "UPDATE", .user = uid}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 0);
}

// A unit a with two placements of one lot, units b and c, an operator other than the token's owner.
struct IncidentLanTest : TemperatureLanTest {
  // Set by prepare and written into each payload, so payload must not be called earlier.
  int64_t op = 0;
  // Rows go in so that whatever is referred to exists first. Units AAA, BBB and CCC get ids 1, 2
  // and 3, and the lot gets id 1.
  void prepare() override {
    op = env.add_user("anna", "Anna", "Bianchi");
    exec("INSERT INTO storage_units (code, name) VALUES ('AAA', 'Frigo A'), ('BBB', 'Frigo B'), ('CCC', 'Frigo C')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Kg', 'kg', 'weight')");
    exec("INSERT INTO foods (gtin, name) VALUES ('800', 'Farina')");
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
        "VALUES ('u', 1, 'L1', 1, 'incoming', 1, " +
        std::to_string(uid) + ")");
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (1, 'incoming', 10, 1, '2025-01-01', " +
        std::to_string(uid) + ")");
    // Placement 1 holds 4 and placement 2 holds 6, both in unit 1, so the 10 received are fully
    // placed.
    exec(
        "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES "
        "(1, 1, 4, '2025-01-02 09:00:00'), (1, 1, 6, '2025-01-02 09:00:00')");
  }
  // Both arguments are pasted in unquoted and must be complete JSON arrays; pass "[]" for none.
  // The origin is fixed to unit 1, where both placements lie.
  std::string payload(const std::string& transfers, const std::string& wastes) {
    return R"({"reporting_type": 2, "date": "2025-01-15T08:30", "operator_id": )" + std::to_string(op) +
           R"(, "origin_storage_id": 1, "detected_temperature": 10, "corrective_actions": "transfer_food_action",
              "transfers": )" +
           transfers + R"(, "wastes": )" + wastes + "}";
  }
};

TEST_F(IncidentLanTest, IncidentRoutesNeedAValidTokenBeforeTheirInput) {
  expect_token_first({{"POST", "/api/temperature-incidents", "{not json"}, {"PUT", "/api/temperature-incidents", "{}"}},
                     TokenRefusals{.type = kJson});
  // None of the refused calls may have stored an incident.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incidents"), 0);
}

TEST_F(IncidentLanTest, SaveAndUpdateActAsTheTokensOwner) {
  // Moves all 4 of placement 1 to unit 2 and wastes placement 2. A waste entry names only the
  // placement, without a quantity.
  auto saved = send("POST", "/api/temperature-incidents",
                    payload(R"([{"lot_storage_id": 1, "quantity": 4, "to_device": 2}])", R"([{"lot_storage_id": 2}])"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.header("content-type"), kText);
  EXPECT_EQ(saved.body, "Dati inseriti correttamente");
  // The operator from the body is stored as responsible, while the audit row and the waste
  // movement carry the token's owner.
  EXPECT_EQ(scalar("SELECT responsible_user_id FROM temperature_incidents WHERE id = 1"), op);
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "INSERT", .user = uid}), 1);
  EXPECT_EQ(scalar("SELECT created_by FROM inventory_movements WHERE movement_type = 'waste'"), uid);

  // The transfer above closed placement 1, so it can't be wasted now. The whole request is
  // dropped, as the incident count of 1 below confirms.
  auto refused = send("POST", "/api/temperature-incidents", payload(R"([])", R"([{"lot_storage_id": 1}])"));
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "Validation error: Il lot_storage_id 1 non è più aperto. L'operazione è stata annullata!");
  EXPECT_EQ(send("POST", "/api/temperature-incidents", R"({"reporting_type": 0})").status, 422);
  EXPECT_EQ(send("POST", "/api/temperature-incidents", payload("[]", "[]"), "text/plain").status, 415);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incidents"), 1);

  // The incident's id travels in the body, as this route has no path parameter. The field is
  // corrective_action here but corrective_actions when saving.
  auto put = send("PUT", "/api/temperature-incidents",
                  R"({"id": 1, "detected_temperature": 9.5, "corrective_action": "transfer_food_action"})");
  EXPECT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.header("content-type"), kText);
  EXPECT_EQ(put.body, "Anomalia aggiornata correttamente (id 1)");
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "UPDATE", .user = uid}), 1);
  // Incident 1 has moved and wasted food on record, so its action can't be changed to
  // other_action.
  auto other = send("PUT", "/api/temperature-incidents",
                    R"({"id": 1, "detected_temperature": 9.5, "corrective_action": "other_action"})");
  EXPECT_EQ(other.status, 500);
  EXPECT_EQ(other.body,
            "Validation error: Non puoi impostare 'Altro...': per questo incidente sono registrati alimenti "
            "trasferiti/eliminati. Ripristina l'azione correttiva precedente.");
  auto missing =
      send("PUT", "/api/temperature-incidents", R"({"id": 5, "detected_temperature": 9.5, "corrective_action": "x"})");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Record not found");
  // The two bodies differ only in the closing brace: complete but lacking fields is 422, cut short
  // is 400.
  EXPECT_EQ(send("PUT", "/api/temperature-incidents", R"({"id": 1})").status, 422);
  EXPECT_EQ(send("PUT", "/api/temperature-incidents", R"({"id": 1)").status, 400);
}

TEST_F(IncidentLanTest, ListAndDeleteRoutes) {
  expect_token_first({{"GET", "/api/temperature-incidents", ""}, {"DELETE", "/api/temperature-incidents/abc", ""}},
                     TokenRefusals{.type = std::nullopt});
  ASSERT_EQ(send("POST", "/api/temperature-incidents",
                 payload(R"([{"lot_storage_id": 1, "quantity": 4, "to_device": 2}])", R"([{"lot_storage_id": 2}])"))
                .status,
            200);
  auto list = get("/api/temperature-incidents");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.header("content-type"), kJson);
  json incidents = json::parse(list.body);
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0]["operator_name"], "Anna Bianchi");
  // Counts entries, not distinct lots: both placements belong to lot 1, yet the result is 2. The
  // transfer is listed before the waste.
  EXPECT_EQ(incidents[0]["lots_count"], 2);
  EXPECT_EQ(incidents[0]["lot_details"][0]["action"], "trasferito");
  EXPECT_EQ(incidents[0]["lot_details"][1]["action"], "eliminato");

  EXPECT_EQ(del("/api/temperature-incidents/abc").status, 400);
  auto unknown = del("/api/temperature-incidents/9");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "Record not found");
  auto deleted = del("/api/temperature-incidents/1");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Anomalia eliminata e inventario ripristinato");
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "DELETE", .user = uid}), 1);
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "INSERT", .user = uid}), 1)
      << "the audit log keeps the incident's rows";
  // Deleting must reverse the stock changes: two placements are open again, as after prepare, and
  // the waste movement is gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE end_date IS NULL"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'waste'"), 0);
  EXPECT_EQ(get("/api/temperature-incidents").body, "[]");
}

}  // namespace
