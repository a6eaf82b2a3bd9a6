// The audit log as the tests read it: rows counted by table, operation, user and record, and the
// whole log as one line of "table:record:operation:user" in the order it was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace mirelva::test {

// Which rows of the audit log to count; a field left empty matches every row.
struct AuditRows {
  std::optional<std::string> table = std::nullopt;
  std::optional<std::string> op = std::nullopt;
  std::optional<int64_t> user = std::nullopt;
  std::optional<int64_t> record = std::nullopt;
};

// How many rows of the audit log match `which` (all of them by default).
inline int64_t count_audits(db::Pool& pool, const AuditRows& which = {}) {
  auto c = pool.acquire();
  EXPECT_TRUE(c.has_value());
  if (!c) return -1;
  auto r = (*c)->query_optional(
      "SELECT COUNT(*) FROM audit_logs WHERE (? IS NULL OR table_name = ?) AND (? IS NULL OR operation = ?) "
      "AND (? IS NULL OR user_id = ?) AND (? IS NULL OR record_id = ?)",
      [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); }, which.table, which.table, which.op,
      which.op, which.user, which.user, which.record, which.record);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r && *r ? **r : -1;
}

// Every row of the audit log as "table:record:operation:user", joined by commas, oldest first.
inline std::string audit_trail(db::Pool& pool) {
  auto c = pool.acquire();
  EXPECT_TRUE(c.has_value());
  if (!c) return "";
  auto r = (*c)->query_optional(
      "SELECT group_concat(table_name || ':' || record_id || ':' || operation || ':' || user_id, ',') FROM "
      "(SELECT * FROM audit_logs ORDER BY id)",
      [](const db::Row& row) -> DbResult<std::optional<std::string>> { return row.opt_text(0); });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r && *r && **r ? ***r : "";
}

}  // namespace mirelva::test
