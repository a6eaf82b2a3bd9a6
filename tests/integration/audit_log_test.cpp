// The audit writer inside the caller's transaction, and get_audit_logs through the dispatcher.
#include <gtest/gtest.h>

#include "repositories/audit_log_repository.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

using commands::Json;
namespace audit = repositories::audit_log_repository;

// Checks that an audit row lives or dies with the transaction that writes it, that get_audit_logs
// answers the rows as JSON objects with fixed keys, and that database failures come back as
// errors. Rows enter either through record, which commits one transaction per row, or through raw
// SQL when a test needs a chosen time, a NULL or a badly typed column. They are read back through
// the dispatcher, so a check covers both the stored row and its JSON form.
class AuditLog : public DispatcherTest {
 protected:
  Json logs() {
    auto r = call("get_audit_logs");
    // gtest's ASSERT macros return void, so a helper with a result has to use EXPECT. On failure
    // the null Json handed back has size 0, which then fails the callers' size checks.
    EXPECT_TRUE(r) << (r ? "" : r.error().dump());
    return r ? *r : Json();
  }
  // Writes one audit row in its own committed transaction.
  void record(std::string_view table, int64_t id, std::string_view op, int64_t user) {
    auto tx = db.state->pool->begin_immediate();
    // A failed ASSERT leaves only this helper, not the test that called it; the missing row then
    // shows up in that test's row count.
    ASSERT_TRUE(tx);
    ASSERT_TRUE(audit::create_audit_log(*tx, table, id, op, user));
    ASSERT_TRUE(tx->commit());
  }
};

TEST_F(AuditLog, EmptyLogAnswersAnEmptyArray) { EXPECT_EQ(logs(), Json::array()); }

TEST_F(AuditLog, RowCommitsOrRollsBackWithTheCallersWrite) {
  {
    auto tx = db.state->pool->begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->conn().execute("INSERT INTO configurations (key, value) VALUES ('rolled', 'back')"));
    ASSERT_TRUE(audit::create_audit_log(*tx, "sales", 1, "INSERT", 7));
    ASSERT_TRUE(tx->rollback());
  }
  {
    auto tx = db.state->pool->begin_immediate();
    ASSERT_TRUE(tx);
    // The writer gets the transaction's connection here instead of the transaction itself, and the
    // row must still belong to the open transaction.
    ASSERT_TRUE(audit::create_audit_log(tx->conn(), "sales", 2, "INSERT", 7));
    // dropped without commit: rolled back
  }
  EXPECT_EQ(logs(), Json::array());

  // The third write commits, so finding exactly one row, with record_id "3", shows that records 1
  // and 2 left nothing behind.
  record("sales", 3, "INSERT", 7);
  auto rows = logs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["record_id"], "3");
}

TEST_F(AuditLog, InsertUpdateDeleteOfOneRecordGiveThreeRowsInOrder) {
  record("sales", 42, "INSERT", 5);
  record("sales", 42, "UPDATE", 5);
  record("sales", 42, "DELETE", 6);
  auto rows = logs();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> ops;
  for (const auto& r : rows) {
    // Keys in this order; record_id as decimal text; old/new values always null.
    std::vector<std::string> keys;
    // Collecting the keys by iteration makes a missing, extra or moved key fail the comparison.
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "table_name", "record_id", "operation", "old_values", "new_values",
                                              "user_id", "created_at"}));
    EXPECT_TRUE(r["id"].is_number_integer());
    EXPECT_EQ(r["table_name"], "sales");
    EXPECT_EQ(r["record_id"], "42");
    EXPECT_TRUE(r["old_values"].is_null());
    EXPECT_TRUE(r["new_values"].is_null());
    EXPECT_TRUE(r["created_at"].is_string());
    ops.push_back(r["operation"]);
  }
  // Rows written in separate transactions have increasing times.
  EXPECT_LE(rows[0]["created_at"].get<std::string>(), rows[1]["created_at"].get<std::string>());
  // Equal times pass too, so commits that fall within one step of the clock do not break the test.
  EXPECT_LE(rows[1]["created_at"].get<std::string>(), rows[2]["created_at"].get<std::string>());
  EXPECT_EQ(ops, (std::vector<std::string>{"INSERT", "UPDATE", "DELETE"}));
  EXPECT_EQ(rows[2]["user_id"], 6);
}

TEST_F(AuditLog, RowsAreOrderedByTimeAndNullsReadAsTheyShould) {
  // The later time goes in first: this row gets id 1 yet must be answered second, which tells time
  // order from insertion order.
  exec(
      "INSERT INTO audit_logs (table_name, record_id, operation, user_id, created_at) "
      "VALUES ('menus', '9', 'DELETE', NULL, '2024-03-01 10:00:00')");
  exec(
      "INSERT INTO audit_logs (table_name, record_id, operation, user_id, created_at) "
      "VALUES ('lots', '1', 'INSERT', 3, '2023-01-01 10:00:00')");
  auto rows = logs();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["table_name"], "lots");
  EXPECT_EQ(rows[1]["table_name"], "menus");
  EXPECT_TRUE(rows[1]["user_id"].is_null());
  EXPECT_EQ(rows[1].dump(),
            R"({"id":1,"table_name":"menus","record_id":"9","operation":"DELETE","old_values":null,"new_values":null,)"
            R"("user_id":null,"created_at":"2024-03-01 10:00:00"})");
}

TEST_F(AuditLog, RowOfAnotherTypeFailsTheWholeRead) {
  record("sales", 1, "INSERT", 1);
  exec("INSERT INTO audit_logs (table_name, record_id, operation, user_id) VALUES ('sales', 2, 'INSERT', 1)");
  // The column's text affinity turns a number into text, so a value of another type is a blob.
  exec("UPDATE audit_logs SET record_id = x'01' WHERE id = 2");
  // Row 1 is still readable, but the answer is the error alone, not a partial list.
  EXPECT_EQ(call("get_audit_logs"), std::unexpected(Json("Si è verificato un errore di lettura nella base di dati")));
  bool logged = false;
  for (const auto& l : log_lines())
    if (l.find("[mirelva_lib::commands::audit_log_commands][ERROR] Failed to load audit_logs: Database(") !=
        std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);

  // record_id becomes text again so that user_id is the only bad column; 'someone' cannot be
  // converted to a number and stays text.
  exec("UPDATE audit_logs SET record_id = '2', user_id = 'someone' WHERE id = 2");
  EXPECT_EQ(call("get_audit_logs"), std::unexpected(Json("Si è verificato un errore di lettura nella base di dati")));
}

TEST_F(AuditLog, FailedWriteIsReturnedToTheCaller) {
  exec("DROP TABLE audit_logs");
  auto tx = db.state->pool->begin_immediate();
  ASSERT_TRUE(tx);
  auto r = audit::create_audit_log(*tx, "sales", 1, "INSERT", 1);
  // This must stop the test, because calling error() on a result that holds a value is undefined.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace mirelva::test
