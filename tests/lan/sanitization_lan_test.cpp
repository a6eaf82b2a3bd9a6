// The sanitization-plan and sanitization-log routes of the LAN API over real HTTPS on loopback:
// POST and PUT create or update by the body's id, whatever the method and the segment; the
// token first, then the path id or the body, then the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Drives the plan and log routes with JSON built by `plan` and `log`, whose id decides what
// happens: 0 creates, the id of a stored record updates it, and another one is refused as not
// found. The tests run as sequences in which later steps count on the ids given to earlier rows,
// so a step added in the middle can shift what follows. They also show where the two kinds differ:
// a deleted plan stays in the list as inactive, while a deleted log is gone together with its
// issues.
struct SanitizationLanTest : TokenLanTest {
  SanitizationLanTest() : TokenLanTest("sanitization-token") {}
  // The name goes into the JSON text as it is, so it must hold no quotes or backslashes. Six
  // fields are sent out of the ten the server's type has, so the others may be left out.
  std::string plan(int64_t id, const std::string& name) {
    return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name +
           R"(", "area": "Sala", "sanitization_type": "weekly", "interval_days": 7, "active": 1})";
  }
  // `issues` is raw JSON and must be a whole array. The performer is the user behind the token, a
  // user that exists.
  std::string log(int64_t id, const std::string& issues = "[]") {
    return R"({"id": )" + std::to_string(id) + R"(, "area": "Cucina", "sanitization_type": "daily",
               "performed_by": )" +
           std::to_string(uid) + R"(, "performed_at": "2024-05-01", "issues": )" + issues + "}";
  }
};

TEST_F(SanitizationLanTest, TheTokenIsCheckedBeforeThePathIdOrTheBody) {
  // The bodies are cut short or not JSON and the segment is no number, so an answer about the
  // token shows that neither was read first.
  for (std::string path : {"/api/sanitization-plans", "/api/sanitization-logs"})
    expect_token_first(
        {{"GET", path, ""}, {"POST", path, "{not json"}, {"PUT", path + "/abc", "[1"}, {"DELETE", path + "/abc", ""}},
        TokenRefusals{.type = kJson});
}

TEST_F(SanitizationLanTest, PlansAreCreatedOrUpdatedByTheBodysId) {
  EXPECT_EQ(get("/api/sanitization-plans").body, "[]");
  // A charset parameter after the media type is accepted; `text/json` at the end of this test is
  // not.
  auto created = send("POST", "/api/sanitization-plans", plan(0, "Sala"), "application/json;charset=UTF-8");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  EXPECT_EQ(json::parse(created.body)["id"], 1);
  EXPECT_EQ(json::parse(created.body)["active"], 1);
  // The segment says 5, but the plan gets the next id, 2.
  auto by_put = send("PUT", "/api/sanitization-plans/5", plan(0, "Bagni"));
  EXPECT_EQ(json::parse(by_put.body)["id"], 2) << "a PUT with id 0 creates";
  auto by_post = send("POST", "/api/sanitization-plans", plan(1, "Sala grande"));
  ASSERT_EQ(by_post.status, 200) << by_post.body;
  EXPECT_EQ(json::parse(by_post.body)["id"], 1) << "a POST with an id updates";
  EXPECT_EQ(json::parse(by_post.body)["name"], "Sala grande");
  auto by_seg = send("PUT", "/api/sanitization-plans/abc", plan(2, "Bagni piano terra"));
  EXPECT_EQ(json::parse(by_seg.body)["name"], "Bagni piano terra") << "the segment is not read";
  // An id that matches nothing is refused; the plan is not created under that id.
  auto unknown = send("POST", "/api/sanitization-plans", plan(7, "Nessuno"));
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "Record not found");
  // A name of spaces alone counts as no name.
  auto invalid = send("POST", "/api/sanitization-plans", plan(0, "  "));
  EXPECT_EQ(invalid.status, 500);
  EXPECT_EQ(invalid.body, "Validation error: Indica un nome per il piano di sanificazione");

  // The segment is parsed as a signed integer: `-0` is read as 0, which no plan has, and `+1` as
  // 1.
  auto gone = del("/api/sanitization-plans/-0");
  EXPECT_EQ(gone.body, "Record not found");
  gone = del("/api/sanitization-plans/+1");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Piano eliminato");
  // Deleting plan 1 again succeeds, because the first delete only made it inactive and the row is
  // still found.
  EXPECT_EQ(del("/api/sanitization-plans/1").body, "Piano eliminato");
  json list = json::parse(get("/api/sanitization-plans").body);
  ASSERT_EQ(list.size(), 2u);
  // The inactive plan 1 is listed after plan 2, which is still active.
  EXPECT_EQ(list[1]["active"], 0);
  // Two creates, two updates and two deletes make 6; the refused requests, for id 7, the blank
  // name and `-0`, add no rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sanitization_plans' AND user_id = " +
                   std::to_string(uid)),
            6);

  // A missing id is not read as 0: it is refused before the service is reached.
  auto no_id = send("POST", "/api/sanitization-plans",
                    R"({"name": "x", "area": "y", "sanitization_type": "daily", "interval_days": 1, "active": 1})");
  EXPECT_EQ(no_id.status, 422);
  EXPECT_EQ(no_id.body, "Failed to deserialize the JSON body into the target type: missing field `id`");
  // The body may also be an array with the fields by position, so the complaint here is about its
  // length and not about its being an array.
  auto short_array = send("POST", "/api/sanitization-plans", R"([0, "x", null, null, "y"])");
  EXPECT_EQ(short_array.status, 422);
  EXPECT_NE(short_array.body.find("invalid length 5, expected struct SanitizationPlanDto with 10 elements"),
            std::string::npos);
  EXPECT_EQ(del("/api/sanitization-plans/1.5").status, 400);
  EXPECT_EQ(send("POST", "/api/sanitization-plans", plan(0, "x"), "text/json").status, 415);
}

TEST_F(SanitizationLanTest, LogsAreCreatedOrUpdatedByTheBodysId) {
  EXPECT_EQ(get("/api/sanitization-logs").body, "[]");
  // The issue type must exist before a log refers to it; its name comes back in the answer as
  // `issue_type_name`.
  exec("INSERT INTO issue_categories (id, code, name) VALUES (1, 'IG', 'Igiene')");
  exec("INSERT INTO issue_types (id, issue_category_id, code, name) VALUES (7, 1, 'SP', 'Sporco')");
  const std::string two = R"([{"issue_type_id": 7, "description": "Uno", "resolved": 0},
                              {"issue_type_id": 7, "description": "Due", "resolved": 1}])";
  auto created = send("PUT", "/api/sanitization-logs/5", log(0, two));
  ASSERT_EQ(created.status, 200) << created.body;
  json made = json::parse(created.body);
  EXPECT_EQ(made["id"], 1) << "a PUT with id 0 creates";
  EXPECT_EQ(made["issues"].size(), 2u);
  EXPECT_EQ(made["issues"][0]["issue_type_name"], "Sporco");
  EXPECT_EQ(made.size(), 21u);

  // An update replaces the issues and does not add to them: the first log took issue ids 1 and 2,
  // so the new one gets 3.
  auto updated = send("PUT", "/api/sanitization-logs/abc", log(1, R"([{"issue_type_id": 7, "description": "Tre",
                                                                     "resolved": 0}])"));
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(json::parse(updated.body)["issues"][0]["description"], "Tre");
  EXPECT_EQ(json::parse(updated.body)["issues"][0]["id"], 3);
  // An empty `issues` list therefore removes the last issue too, which the count below confirms.
  EXPECT_EQ(send("POST", "/api/sanitization-logs", log(1)).status, 200) << "a POST with an id updates";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 0);
  // Only 0 stands for a new log; a negative id is looked up like any other and not found.
  auto unknown = send("POST", "/api/sanitization-logs", log(-4));
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "Record not found");
  auto invalid =
      send("POST", "/api/sanitization-logs", log(0, R"([{"issue_type_id": 0, "description": "x", "resolved": 0}])"));
  EXPECT_EQ(invalid.status, 500);
  EXPECT_EQ(invalid.body, "Validation error: Indica il tipo di problema");

  // This log gets id 2: the refused one above took no id, and log 1 has no issues left. The two
  // issues here are then the only ones in the table, so the count of 0 after the delete speaks for
  // log 2 alone.
  send("POST", "/api/sanitization-logs", log(0, two));
  EXPECT_EQ(json::parse(get("/api/sanitization-logs").body).size(), 2u);
  auto gone = del("/api/sanitization-logs/2");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Voce eliminata");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 0) << "the log's issues go with it";
  // Unlike a plan, a log cannot be deleted twice.
  EXPECT_EQ(del("/api/sanitization-logs/2").body, "Record not found");

  const std::string no_id = R"({"area": "Cucina", "sanitization_type": "daily", "performed_by": 1,
                                "performed_at": "2024-05-01", "issues": []})";
  auto refused = send("POST", "/api/sanitization-logs", no_id);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "Failed to deserialize the JSON body into the target type: missing field `id`");
  // `resolved` is a number, 0 or 1 in these bodies, and a JSON boolean is not converted.
  auto resolved_bool =
      send("POST", "/api/sanitization-logs", log(0, R"([{"issue_type_id": 7, "description": "x", "resolved": true}])"));
  EXPECT_EQ(resolved_bool.status, 422);
  // The body is also broken JSON, yet the answer is 413: its size, 10 bytes over 2 MiB, is what
  // counts.
  EXPECT_EQ(send("POST", "/api/sanitization-logs", std::string(2 * 1024 * 1024 + 10, '[')).status, 413);
  EXPECT_EQ(del("/api/sanitization-logs/abc").body, "Invalid URL: Cannot parse `abc` to a `i64`");
}

}  // namespace
