// The temperature routes of the LAN API over real HTTPS on loopback: readings and incidents,
// each route once right and refused by the token check, the body or the path id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

const std::string kJson = "application/json";
const std::string kText = "text/plain; charset=utf-8";

struct TemperatureLanTest : TokenLanTest {
  TemperatureLanTest() : TokenLanTest("temperature-token") {}
  int64_t audits(const std::string& table, const std::string& op, int64_t user) {
    return scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = '" + table + "' AND operation = '" + op +
                  "' AND user_id = " + std::to_string(user));
  }
};

TEST_F(TemperatureLanTest, ReadingRoutesNeedAValidTokenBeforeTheirInput) {
  struct Case {
    std::string method, target, body;
  };
  for (const auto& c : std::vector<Case>{{"GET", "/api/temperatures", ""},
                                         {"POST", "/api/temperatures", "{not json"},
                                         {"DELETE", "/api/temperatures/abc", ""}}) {
    auto none = https(env.port, c.method, c.target, {{"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(none.status, 401) << c.method << " " << c.target;
    EXPECT_EQ(none.body, "Accesso non autorizzato");
    auto wrong = https(env.port, c.method, c.target, bearer("nope"), c.body);
    EXPECT_EQ(wrong.status, 401) << c.method << " " << c.target;
    EXPECT_EQ(wrong.body, "Token non valido o scaduto");
  }
}

TEST_F(TemperatureLanTest, ReadingRoutes) {
  int64_t recorder = env.add_user("anna", "Anna", "Bianchi");
  exec("INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FR1', 'Frigo', 0, 4)");

  // The body's recorder is stored; the audit row is the token's owner's.
  auto saved = send("POST", "/api/temperatures",
                    R"({"id": 0, "storage_unit_id": 1, "recorded_by_user_id": )" + std::to_string(recorder) +
                        R"(, "recorded_at": "2024-05-01T08:30", "temperature": 5, "notes": ""})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.header("content-type"), kText);
  EXPECT_EQ(saved.body, "Dati salvati correttamente");
  EXPECT_EQ(scalar("SELECT recorded_by_user_id FROM temperature_logs WHERE id = 1"), recorder);
  EXPECT_EQ(audits("temperature_logs", "INSERT", uid), 1);

  auto list = get("/api/temperatures");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.header("content-type"), kJson);
  EXPECT_EQ(list.body,
            R"([{"id":1,"storage_unit_id":1,"storage_code":"FR1","storage_name":"Frigo","storage_type":"?",)"
            R"("storage_min_temperature":0.0,"storage_max_temperature":4.0,"recorded_by_user_id":)" +
                std::to_string(recorder) +
                R"(,"recorded_by_user_name":"Anna Bianchi","recorded_at":"2024-05-01T08:30","temperature":5.0,)"
                R"("notes":""}])");

  auto replaced = send("POST", "/api/temperatures", R"([1, 1, 1, "2024-05-01T09:00", 4.5, null])");
  EXPECT_EQ(replaced.body, "Dati aggiornati correttamente");
  auto missing = send("POST", "/api/temperatures", R"([7, 1, 1, "2024-05-01T09:00", 4.5, null])");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Record not found");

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
  EXPECT_EQ(audits("temperature_logs", "DELETE", uid), 1);
  EXPECT_EQ(audits("temperature_logs", "UPDATE", uid), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 0);
}

}  // namespace
