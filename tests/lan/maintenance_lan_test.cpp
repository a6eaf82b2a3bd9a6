// The maintenance-plan and maintenance-log routes of the LAN API over real HTTPS on loopback: a
// happy path per method, the token first, then the path id or the body, then the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Drives the create, list, change and delete routes of maintenance plans and maintenance logs with
// a token whose owner is the acting user. Both happy-path tests create their rows through the API
// and count on the ids 1, 2, 3 given in that order, so the requests within a test cannot be
// reordered. A PUT finds its row by the id in the body, a DELETE by the id in the path. The two
// kinds differ on deletion: a deleted plan stays in the table and in the list, a deleted log is
// gone.
struct MaintenanceLanTest : TokenLanTest {
  MaintenanceLanTest() : TokenLanTest("maintenance-token") {}
};

TEST_F(MaintenanceLanTest, TheTokenIsCheckedBeforeThePathIdOrTheBody) {
  // The ids and bodies are unusable on purpose: if a route read them before the token, the answer
  // would be about the input instead.
  for (std::string path : {"/api/maintenance-plans", "/api/maintenance-logs"})
    expect_token_first(
        {{"GET", path, ""}, {"POST", path, "{not json"}, {"PUT", path + "/abc", "[1"}, {"DELETE", path + "/abc", ""}},
        TokenRefusals{.lower_case_scheme_of = token});
}

TEST_F(MaintenanceLanTest, PlanRoutes) {
  exec("INSERT INTO equipment (id, code, name, equipment_type) VALUES (5, 'F1', 'Forno', 'oven')");
  // The charset parameter after the media type must not lead to a 415.
  auto created = send("POST", "/api/maintenance-plans",
                      R"({"id": 40, "equipment_id": 5, "maintenance_type": "preventive", "interval_days": 30})",
                      "application/json; charset=utf-8");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  json p = json::parse(created.body);
  // created_at depends on the moment of the run, so its value is taken from the answer itself and
  // put back into the expected text; everything else is compared literally.
  EXPECT_EQ(created.body,
            R"({"id":1,"equipment_id":5,"equipment_code":"F1","equipment_name":"Forno","storage_unit_id":null,)"
            R"("storage_name":null,"maintenance_type":"preventive","interval_days":30,"description":null,)"
            R"("responsible_user_id":null,"responsible_name":null,"notes":null,"active":1,"created_at":)" +
                p["created_at"].dump() + "}")
      << "an id in the body is ignored; compact, in key order";
  // A body may also be an array with the fields by position: equipment, storage unit, type,
  // interval and three more. This makes plan 2, on storage unit 0.
  send("POST", "/api/maintenance-plans", R"([null, 0, "calibration", 7, null, null, null])");
  // Plan 3 leaves equipment_id out where plan 2 wrote null; both ways are accepted.
  send("POST", "/api/maintenance-plans", R"({"storage_unit_id": 1, "maintenance_type": "corrective",
                                            "interval_days": 1})");

  // The body names the plan changed; the segment is not read.
  auto put = send("PUT", "/api/maintenance-plans/9",
                  R"({"id": 2, "equipment_id": 5, "maintenance_type": "verification", "interval_days": 14,
                      "active": 1})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body)["id"], 2);
  EXPECT_EQ(json::parse(put.body)["maintenance_type"], "verification");
  // The segment need not even be a number here, while a DELETE on such a path is refused with 400
  // further down.
  EXPECT_EQ(send("PUT", "/api/maintenance-plans/x",
                 R"({"id": 3, "storage_unit_id": 1, "maintenance_type": "corrective", "interval_days": 2,
                     "active": 1})")
                .status,
            200);

  // The sign is accepted by the number parser, so +3 names plan 3.
  auto gone = del("/api/maintenance-plans/+3");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Piano eliminato");
  EXPECT_EQ(del("/api/maintenance-plans/3").body, "Piano eliminato") << "an inactive plan is deleted again";
  // Plan 3 is still listed after its deletion, which only made it inactive.
  std::vector<int64_t> ids;
  for (const auto& r : json::parse(get("/api/maintenance-plans").body)) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
  // Three creations, two changes and two deletions make seven entries; the repeated deletion of
  // plan 3 is logged as well.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'maintenance_plans' AND user_id = " +
                   std::to_string(uid)),
            7);

  struct Case {
    std::string method, target, body, type;
    int status;
    std::string text;  // the answer starts with it
  };
  // The first failing check decides the answer. The text/plain case also lacks required fields,
  // yet gets the 415 for its type. An array must have its full length, so 3 of 7 and 5 of 9
  // elements are refused. In the last case plan 1 exists, but the body names plan 9, and that is
  // the one not found.
  for (const auto& c : std::vector<Case>{
           {"DELETE", "/api/maintenance-plans/abc", "", kJson, 400, "Invalid URL: Cannot parse `abc` to a `i64`"},
           {"DELETE", "/api/maintenance-plans/404", "", kJson, 500, "Record not found"},
           {"POST", "/api/maintenance-plans", R"({"equipment_id": 5})", "text/plain", 415,
            "Expected request with `Content-Type: application/json`"},
           {"POST", "/api/maintenance-plans", R"({"equipment_id": 5,)", kJson, 400,
            "Failed to parse the request body as JSON: "},
           {"POST", "/api/maintenance-plans", R"([5, null, "preventive"])", kJson, 422,
            "Failed to deserialize the JSON body into the target type: invalid length 3, expected struct "
            "CreateMaintenancePlan with 7 elements"},
           {"PUT", "/api/maintenance-plans/1", R"([1, 5, null, "preventive", 3])", kJson, 422,
            "Failed to deserialize the JSON body into the target type: invalid length 5, expected struct "
            "UpdateMaintenancePlan with 9 elements"},
           {"POST", "/api/maintenance-plans",
            R"({"equipment_id": 5, "maintenance_type": "preventive", "interval_days": 3, "interval_days": 4})", kJson,
            422, "Failed to deserialize the JSON body into the target type: duplicate field `interval_days`"},
           {"POST", "/api/maintenance-plans", R"({"equipment_id": 5, "maintenance_type": "weekly",
            "interval_days": 3})",
            kJson, 500, "Validation error: Tipo di manutenzione non valido"},
           {"PUT", "/api/maintenance-plans/1",
            R"({"id": 9, "equipment_id": 5, "maintenance_type": "preventive", "interval_days": 3, "active": 1})", kJson,
            500, "Record not found"},
       }) {
    auto r = c.method == "DELETE" ? del(c.target) : send(c.method, c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.body.rfind(c.text, 0), 0u) << c.method << " " << c.target << ": " << r.body;
    // Refusals are plain text on these routes, even where a success answers with JSON.
    EXPECT_EQ(r.header("content-type"), kText);
  }
  // None of the refused requests added a plan, and the two deletions removed no row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM maintenance_plans"), 3);
}

TEST_F(MaintenanceLanTest, LogRoutes) {
  EXPECT_EQ(get("/api/maintenance-logs").body, "[]");
  auto created = send("POST", "/api/maintenance-logs",
                      R"({"equipment_id": 9, "maintenance_type": "corrective", "description": " Pulizia filtri ",
                          "performed_at": "2024-05-01", "cost": 12})");
  ASSERT_EQ(created.status, 200) << created.body;
  // The spaces around the description sent are trimmed before it is stored and answered.
  EXPECT_NE(created.body.find(R"("description":"Pulizia filtri")"), std::string::npos) << created.body;
  // The cost is a floating-point field: the integer 12 comes back as 12.0.
  EXPECT_NE(created.body.find(R"("cost":12.0,)"), std::string::npos) << created.body;
  // The positional form of a log has eleven elements, with the description fourth and the date
  // sixth. This makes log 2.
  send("POST", "/api/maintenance-logs",
       R"([null, 2, "preventive", "Controllo", null, "2024-06-01", null, null, null, null, null])");

  auto put = send("PUT", "/api/maintenance-logs/2",
                  R"({"id": 1, "equipment_id": 9, "maintenance_type": "extraordinary", "description": "Motore",
                      "performed_at": "2024-07-01"})");
  ASSERT_EQ(put.status, 200) << put.body;
  // The path said 2 and the body 1: log 1 is the one changed.
  EXPECT_EQ(json::parse(put.body)["id"], 1);
  EXPECT_EQ(json::parse(put.body)["maintenance_type"], "extraordinary");
  std::vector<int64_t> ids;
  for (const auto& r : json::parse(get("/api/maintenance-logs").body)) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));

  auto gone = del("/api/maintenance-logs/2");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Voce eliminata");
  // Unlike a plan, a log cannot be deleted twice, since its row no longer exists.
  EXPECT_EQ(del("/api/maintenance-logs/2").body, "Record not found");
  // Only spaces count as no description, because the text is trimmed before the check.
  auto blank = send("POST", "/api/maintenance-logs",
                    R"({"equipment_id": 9, "maintenance_type": "corrective", "description": "  ",
                        "performed_at": "2024-05-01"})");
  EXPECT_EQ(blank.status, 500);
  EXPECT_EQ(blank.body, "Validation error: Inserisci una descrizione della manutenzione");
  auto short_array = send("PUT", "/api/maintenance-logs/1", R"([1, 9, null, "corrective"])");
  EXPECT_EQ(short_array.status, 422);
  EXPECT_NE(short_array.body.find("struct UpdateMaintenanceLog with 12 elements"), std::string::npos);
  // The id in the path does not stand in for the one missing from the body.
  auto no_id = send("PUT", "/api/maintenance-logs/1",
                    R"({"equipment_id": 9, "maintenance_type": "corrective", "description": "x",
                        "performed_at": "2024-05-01"})");
  EXPECT_EQ(no_id.status, 422);
  EXPECT_NE(no_id.body.find("missing field `id`"), std::string::npos) << no_id.body;
  // One byte over 2 MiB. The body is only spaces, which is no valid JSON either, so the 413 shows
  // that the size is judged before the content.
  auto big = send("POST", "/api/maintenance-logs", std::string(2 * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(big.status, 413);
  // Two logs were created and one deleted; the refused requests added nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM maintenance_logs"), 1);
}

}  // namespace
