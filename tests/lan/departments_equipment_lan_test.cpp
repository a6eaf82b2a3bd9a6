// The department and equipment routes of the LAN API over real HTTPS on loopback: a happy path
// per method, the token first, then the path id or the body, then the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

struct AssetsLanTest : TokenLanTest {
  AssetsLanTest() : TokenLanTest("assets-token") {}
};

TEST_F(AssetsLanTest, TheTokenIsCheckedBeforeThePathIdOrTheBody) {
  expect_token_first(
      {
          {"GET", "/api/departments", ""},
          {"POST", "/api/departments", "{not json"},
          {"PUT", "/api/departments/abc", "[1"},
          {"DELETE", "/api/departments/abc", ""},
          {"GET", "/api/equipment", ""},
          {"POST", "/api/equipment", std::string(3'000'000, 'x')},
          {"PUT", "/api/equipment/1", "{}"},
          {"DELETE", "/api/equipment/x", ""},
      },
      TokenRefusals{.wrong_token = "not-a-token", .wrong_type = kJson});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST_F(AssetsLanTest, DepartmentRoutes) {
  auto empty = get("/api/departments");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("content-type"), kJson);
  EXPECT_EQ(empty.body, "[]");

  auto created = send("POST", "/api/departments", R"({"code": " CU ", "name": "Cucina", "id": 40})",
                      "application/json; charset=utf-8");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  json cu = json::parse(created.body);
  EXPECT_EQ(created.body, R"({"id":1,"code":"CU","name":"Cucina","description":null,"active":1,"created_at":)" +
                              cu["created_at"].dump() + "}")
      << "compact, in key order, null written";
  EXPECT_EQ(send("POST", "/api/departments", R"(["SA", "Sala", "tavoli"])").status, 200) << "the array form";
  EXPECT_EQ(audits({.table = "departments", .op = "INSERT", .user = uid}), 2) << "the token's owner acts";

  // PUT changes the department its body names, whatever the segment says.
  for (std::string seg : {"999", "abc"}) {
    auto put = send("PUT", "/api/departments/" + seg,
                    R"({"id": 2, "code": "SA", "name": "Sala )" + seg + R"(", "description": null, "active": 1})");
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(json::parse(put.body)["id"], 2);
    EXPECT_EQ(json::parse(put.body)["name"], "Sala " + seg);
  }
  EXPECT_EQ(json::parse(get("/api/departments").body)[0]["name"], "Cucina");

  auto gone = del("/api/departments/+1");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Reparto eliminato");
  EXPECT_EQ(del("/api/departments/1").body, "Reparto eliminato") << "a deleted department is deleted again";
  EXPECT_EQ(audits({.table = "departments", .op = "DELETE", .user = uid}), 2);
  EXPECT_EQ(json::parse(get("/api/departments").body)[0]["active"], 0);

  struct Case {
    std::string method, target, body, type;
    int status;
    std::string text;  // the answer starts with it
  };
  for (const auto& c : std::vector<Case>{
           {"DELETE", "/api/departments/abc", "", kJson, 400, "Invalid URL: Cannot parse `abc` to a `i64`"},
           {"DELETE", "/api/departments/1.0", "", kJson, 400, "Invalid URL: "},
           {"DELETE", "/api/departments/+-3", "", kJson, 400, "Invalid URL: Cannot parse `+-3` to a `i64`"},
           {"DELETE", "/api/departments/+", "", kJson, 400, "Invalid URL: "},
           {"DELETE", "/api/departments/99999999999999999999", "", kJson, 400, "Invalid URL: "},
           {"DELETE", "/api/departments/-3", "", kJson, 500, "Record not found"},
           {"POST", "/api/departments", R"({"code": "BA", "name": "Bar"})", "text/plain", 415,
            "Expected request with `Content-Type: application/json`"},
           {"POST", "/api/departments", R"({"code": "BA")", kJson, 400, "Failed to parse the request body as JSON: "},
           {"POST", "/api/departments", R"(["BA", "Bar"])", kJson, 422,
            "Failed to deserialize the JSON body into the target type: invalid length 2, expected struct "
            "CreateDepartment with 3 elements"},
           {"POST", "/api/departments", R"("BA")", kJson, 422,
            "Failed to deserialize the JSON body into the target type: invalid type: string \"BA\", expected struct "
            "CreateDepartment"},
           {"PUT", "/api/departments/2", R"({"id": 2, "code": "SA", "name": "Sala", "active": true})", kJson, 422,
            "Failed to deserialize the JSON body into the target type: "},
           {"POST", "/api/departments", R"({"code": "B", "name": "Bar"})", kJson, 500,
            "Validation error: Il codice del reparto deve essere di almeno 2 caratteri"},
           {"POST", "/api/departments", R"({"code": "CU", "name": "Cucina due"})", kJson, 500,
            "Validation error: Codice reparto già in uso. Scegli un codice diverso."},
           {"PUT", "/api/departments/7", R"({"id": 7, "code": "NEW", "name": "Nuovo", "active": 1})", kJson, 500,
            "Record not found"},
       }) {
    auto r = c.method == "DELETE" ? del(c.target) : send(c.method, c.target, c.body, c.type);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.body.rfind(c.text, 0), 0u) << c.method << " " << c.target << " " << c.body << ": " << r.body;
    EXPECT_EQ(r.header("content-type"), kText) << c.target;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM departments"), 2);
}

TEST_F(AssetsLanTest, EquipmentRoutes) {
  EXPECT_EQ(get("/api/equipment").body, "[]");
  exec("INSERT INTO departments (code, name) VALUES ('CU', 'Cucina')");
  auto created = send("POST", "/api/equipment",
                      R"({"code": "F1", "name": "Forno", "equipment_type": "oven", "department_id": 1,
                          "brand": "", "maintenance_interval_days": 30})");
  ASSERT_EQ(created.status, 200) << created.body;
  json f1 = json::parse(created.body);
  EXPECT_EQ(f1["department_name"], "Cucina");
  EXPECT_EQ(f1["brand"], "");
  EXPECT_EQ(f1.size(), 15u);
  auto second = send("POST", "/api/equipment",
                     R"(["F2", "Affettatrice", "slicer", 42, null, null, null, null, null, null, null])");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_TRUE(json::parse(second.body)["department_name"].is_null());

  // The body's id decides: equipment 1 changes although the path names 2.
  auto put = send("PUT", "/api/equipment/2",
                  R"({"id": 1, "code": "F1", "name": "Forno grande", "equipment_type": "oven", "active": 1})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body)["name"], "Forno grande");
  EXPECT_TRUE(json::parse(put.body)["department_id"].is_null());
  EXPECT_EQ(scalar("SELECT updated_by FROM equipment WHERE id = 1"), uid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM equipment WHERE id = 2 AND updated_at IS NULL"), 1);

  auto gone = del("/api/equipment/-0");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "Record not found");
  auto deleted = del("/api/equipment/+2");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Attrezzatura eliminata");
  json list = json::parse(get("/api/equipment").body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Affettatrice");
  EXPECT_EQ(list[0]["active"], 0);

  auto blender = send("POST", "/api/equipment", R"({"code": "F3", "name": "Frullatore", "equipment_type": "blender"})");
  EXPECT_EQ(blender.status, 500);
  EXPECT_EQ(blender.body, "Validation error: Tipo attrezzatura non valido");
  auto no_type = https(env.port, "POST", "/api/equipment", bearer(token), R"({"code": "F3"})");
  EXPECT_EQ(no_type.status, 415);
  auto short_array = send("PUT", "/api/equipment/1", R"([1, "F1", "Forno", "oven"])");
  EXPECT_EQ(short_array.status, 422);
  EXPECT_NE(short_array.body.find("invalid length 4, expected struct UpdateEquipment with 13 elements"),
            std::string::npos)
      << short_array.body;
  auto fraction = send("POST", "/api/equipment",
                       R"({"code": "F3", "name": "Forno", "equipment_type": "oven", "department_id": 1.5})");
  EXPECT_EQ(fraction.status, 422);
  EXPECT_NE(fraction.body.find("department_id"), std::string::npos) << fraction.body;
  auto missing = send("PUT", "/api/equipment/1", R"({"code": "F1", "name": "Forno", "equipment_type": "oven"})");
  EXPECT_EQ(missing.status, 422);
  EXPECT_NE(missing.body.find("missing field `id`"), std::string::npos) << missing.body;
  auto nobody = send("PUT", "/api/equipment/1",
                     R"({"id": 50, "code": "F50", "name": "Forno", "equipment_type": "oven", "active": 1})");
  EXPECT_EQ(nobody.status, 500);
  EXPECT_EQ(nobody.body, "Record not found");

  // Bodies up to 2 MiB are read; longer ones are refused before parsing.
  const std::string pad(2 * 1024 * 1024, ' ');
  std::string fits = R"({"code": "F4", "name": "Forno", "equipment_type": "oven"})";
  fits += pad.substr(0, pad.size() - fits.size());
  ASSERT_EQ(fits.size(), 2u * 1024 * 1024);
  EXPECT_EQ(send("POST", "/api/equipment", fits).status, 200);
  auto big = send("POST", "/api/equipment", fits + " ");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM equipment"), 3);
}

}  // namespace
