// The quality-control routes of the LAN API over real HTTPS on loopback: the token's owner is the
// inspector and the acting user, confirmations are plain text, failures 500 with their text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using json = nlohmann::ordered_json;

namespace {

// Drives one quality control through its whole life over HTTPS: refused, recorded, read, updated
// and deleted. The fixture seeds one food and one lot of ten, which the request bodies name as lot
// 1. Payloads claim inspector 999, while the stored rows must carry the id of the token's owner.
// The steps of the long test build on each other, and the audit rows are checked against the same
// user.
struct QualityControlLanTest : TokenLanTest {
  QualityControlLanTest() : TokenLanTest("qc-token") {}
  void prepare() override {
    add_owner_food("Forno Rossi", "", "Pane");
    add_lot_of_ten("P1", "internal", "production_output");
  }
  // The inspector argument is a raw piece of JSON with its trailing comma, so an empty string
  // removes the field altogether. The entry is the id of the lot line: 0 when recording, the
  // stored id when updating. The amounts agree: 10 controlled, 7 accepted, 3 affected by the
  // issue.
  static std::string body(int64_t id, const std::string& inspector = R"("inspector_user_id": 999, )",
                          const std::string& outcome = "partially_accepted", int64_t entry = 0) {
    return R"({"id": )" + std::to_string(id) + R"(, "protocol_number": "QC-1", )" + inspector +
           R"("inspection_date": "2026-03-01", "lots": [{"id": )" + std::to_string(entry) +
           R"(, "lot_id": 1, "controlled_quantity": 10, "accepted_quantity": 7, "outcome": ")" + outcome +
           R"(", "issues": [{"id": 0, "issue_type_id": 5, "description": "muffa", "affected_quantity": 3}]}]})";
  }
};

TEST_F(QualityControlLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  // Broken JSON and the unreadable id abc would each give another error if they were looked at
  // before the token.
  expect_token_first({{"GET", "/api/own-foods/qcs", "{"},
                      {"POST", "/api/own-foods/qcs", "{"},
                      {"PUT", "/api/own-foods/qcs", "{"},
                      {"GET", "/api/own-foods/qcs/abc", "{"},
                      {"DELETE", "/api/own-foods/qcs/abc", "{"}},
                     TokenRefusals{.type = kJson});
}

TEST_F(QualityControlLanTest, RecordReadUpdateAndDeleteAsTheTokensOwner) {
  // The field is required even though its value is then replaced by the token's owner.
  auto bare = send("POST", "/api/own-foods/qcs", body(0, ""));
  EXPECT_EQ(bare.status, 422);
  EXPECT_NE(bare.body.find("missing field `inspector_user_id`"), std::string::npos) << bare.body;

  auto made = send("POST", "/api/own-foods/qcs", body(0));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.header("content-type"), kText);
  EXPECT_EQ(made.body, "Controllo qualità QC-1 registrato con successo.");
  EXPECT_EQ(scalar("SELECT inspector_user_id FROM quality_controls WHERE id = 1"), uid);

  auto one = get("/api/own-foods/qcs/1");
  ASSERT_EQ(one.status, 200);
  json d = json::parse(one.body);
  EXPECT_EQ(d["inspector_user_id"], uid);
  EXPECT_EQ(d["inspector_name"], "Mario Rossi");
  // Checked on the raw text, because after parsing 10 and 10.0 compare equal.
  EXPECT_NE(one.body.find("\"controlled_quantity\":10.0"), std::string::npos) << one.body;
  EXPECT_EQ(d["lots"][0]["issues"][0]["issue_type_name"], "");
  auto list = get("/api/own-foods/qcs");
  ASSERT_EQ(list.status, 200);
  // An ordered_json compares its keys in order, so the list entry must match the single read in
  // field order too.
  EXPECT_EQ(json::parse(list.body)[0], d);

  auto missing = get("/api/own-foods/qcs/9");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Validation error: Controllo qualità non trovato.");
  // Id 0 is refused by validation, whereas the unknown id 9 gets as far as the database and fails
  // there.
  auto zero = send("PUT", "/api/own-foods/qcs", body(0));
  EXPECT_EQ(zero.status, 500);
  EXPECT_EQ(zero.body, "Validation error: ID del controllo non valido per l'aggiornamento.");
  auto nowhere = send("PUT", "/api/own-foods/qcs", body(9));
  EXPECT_EQ(nowhere.status, 500);
  EXPECT_EQ(nowhere.body, "Database error");

  // Puts another inspector in the row first; otherwise the check after the update would pass even
  // if the update left the column alone.
  exec("UPDATE quality_controls SET inspector_user_id = 12345 WHERE id = 1");
  auto updated = send("PUT", "/api/own-foods/qcs", body(1, R"("inspector_user_id": 999, )", "partially_accepted", 1));
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.header("content-type"), kText);
  EXPECT_EQ(updated.body, "Controllo qualità QC-1 aggiornato con successo.");
  EXPECT_EQ(scalar("SELECT inspector_user_id FROM quality_controls WHERE id = 1"), uid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'quality_controls' AND operation = 'UPDATE' "
                   "AND user_id = " +
                   std::to_string(uid)),
            1);

  auto deleted = del("/api/own-foods/qcs/1");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.header("content-type"), kText);
  EXPECT_EQ(deleted.body, "Controllo qualità QC-1 eliminato con successo.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'quality_controls' AND operation = 'DELETE' "
                   "AND record_id = 1 AND user_id = " +
                   std::to_string(uid)),
            1);
  // The row is already gone, so a repeated delete is an error and not a silent success.
  auto again = del("/api/own-foods/qcs/1");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, "Database error");
}

}  // namespace
