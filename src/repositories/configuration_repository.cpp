/*
 * Keeps settings as text under a key. Both writers replace a conflicting row as a whole instead of
 * updating it, so a key takes the data_type of whichever writer stored it last.
 */
#include "repositories/configuration_repository.h"

namespace mirelva::repositories::configuration_repository {
namespace {
// updated_at is not named here, so a replaced row gets that column's default and loses its earlier
// stamp.
constexpr std::string_view kSetSql =
    "INSERT OR REPLACE INTO configurations (key, value, data_type) VALUES (?, ?, 'integer')";
}

Result<void> set_configuration_value(db::Connection& c, const std::string& key, const std::string& value) {
  TRY(c.execute(kSetSql, key, value));
  return {};
}

Result<void> save_string_configuration(db::Connection& c, const std::string& key, const std::string& value) {
  TRY(
      c.execute("INSERT OR REPLACE INTO configurations (key, value, data_type, updated_at) "
                "VALUES (?, ?, 'string', datetime('now', 'localtime'))",
                key, value));
  return {};
}

Result<std::optional<std::string>> get_configuration_value(db::Connection& c, const std::string& key) {
  // Two optionals are nested: the outer one is empty without a row, the inner one when the value
  // is NULL. The caller sees both cases as none.
  auto row = TRY(c.query_optional(
      "SELECT value FROM configurations WHERE key = ?",
      [](const db::Row& r) -> DbResult<std::optional<std::string>> { return r.opt_text(0); }, key));
  if (!row) return std::optional<std::string>{};
  return *row;
}

// Without ORDER BY the order of the rows is not guaranteed.
Result<std::vector<DbConfiguration>> get_configurations(db::Connection& c) {
  return TRY(c.query("SELECT key, value, data_type, updated_at FROM configurations",
                     [](const db::Row& r) -> DbResult<DbConfiguration> {
                       return DbConfiguration{r.text(0), r.text(1), r.text(2), r.text(3)};
                     }));
}

}  // namespace mirelva::repositories::configuration_repository
