// SQL shared by the tables of coded entries (issue categories and issue types): every row by
// name, one row by trimmed code or by id, and the soft delete. `T` names the row type (`Row`)
// and the table (`kTable`, a constant of ours, never outside input).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "db/rows.h"

namespace mirelva::repositories {

template <class T>
struct CodedTable {
  using Row = typename T::Row;

  // Every row, active or not, ordered by name.
  static Result<std::vector<Row>> all(db::Connection& c) {
    static const std::string sql = select() + " ORDER BY name";
    return TRY(c.query(sql, db::decode_row<Row>));
  }

  // The row whose code equals `code` once the stored code is trimmed; inactive rows included.
  static Result<std::optional<Row>> by_code(db::Connection& c, const std::string& code) {
    static const std::string sql = select() + " WHERE trim(code, char(32, 9, 10, 11, 12, 13)) = ? ORDER BY id LIMIT 1";
    return TRY(c.query_optional(sql, db::decode_row<Row>, code));
  }

  // One row, active or not; no row is the database's row-not-found error.
  static Result<Row> by_id(db::Connection& c, int32_t id) {
    static const std::string sql = select() + " WHERE id = ?";
    auto row = TRY(c.query_optional(sql, db::decode_row<Row>, static_cast<int64_t>(id)));
    if (!row) return std::unexpected(from_db_error(db::row_not_found()));
    return std::move(*row);
  }

  // Sets `active` to 0; gives the number of changed rows.
  static Result<int64_t> deactivate(db::Connection& c, int32_t id) {
    static const std::string sql = "UPDATE " + std::string(T::kTable) + " SET active = 0 WHERE id = ?";
    return TRY(c.execute(sql, static_cast<int64_t>(id)));
  }

 private:
  static std::string select() { return "SELECT " + db::columns<Row>() + " FROM " + std::string(T::kTable); }
};

}  // namespace mirelva::repositories
