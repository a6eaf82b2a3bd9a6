/*
 * Reads and writes `departments` rows with one SQL statement per call. The reads share a SELECT
 * prefix and a row decoder, each adding its own WHERE or ORDER BY, so the column list and the
 * decoder must change together. Removal only clears `active`, and the reads by id and by code do
 * not look at that flag.
 */
#include "repositories/department_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::department_repository {
namespace {
using models::DbDepartment;

const std::string& select_sql() {
  static const std::string sql = "SELECT " + db::columns<DbDepartment>() + ", created_by FROM departments";
  return sql;
}

// The described columns, then `created_by`.
DbResult<DbDepartment> read_department(const db::Row& r) {
  // `created_by` sits at index 6, right after the six described columns at 0 to 5; describing one
  // more column moves it to 7. The test on `d` keeps a failed decode from being dereferenced and
  // passes its error on.
  auto d = db::decode_row<DbDepartment>(r);
  if (d) d->created_by = r.int64(6);
  return d;
}
}  // namespace

Result<std::vector<DbDepartment>> get_departments(db::Connection& c) {
  static const std::string sql = select_sql() + " ORDER BY name";
  return TRY(c.query(sql, read_department));
}

Result<std::vector<DbDepartment>> get_departments_active(db::Connection& c) {
  static const std::string sql = select_sql() + " WHERE active = 1 ORDER BY name";
  return TRY(c.query(sql, read_department));
}

Result<DbDepartment> get_department_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = select_sql() + " WHERE id = ?";
  auto row = TRY(c.query_optional(sql, read_department, id));
  // A missing id is an error here, while the lookup by code gives an empty optional.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<DbDepartment>> get_department_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = select_sql() + " WHERE code = ?";
  return TRY(c.query_optional(sql, read_department, code));
}

Result<int64_t> create_department(db::Connection& c, const models::CreateDepartment& d, int64_t created_by) {
  TRY(c.execute("INSERT INTO departments (code, name, description, active, created_by) VALUES (?, ?, ?, 1, ?)", d.code,
                d.name, d.description, created_by));
  // SQLite keeps the last rowid per connection, so it must be read on `c` before another insert
  // runs there.
  return c.last_insert_rowid();
}

Result<int64_t> update_department(db::Connection& c, const models::UpdateDepartment& d) {
  return TRY(c.execute("UPDATE departments SET code = ?, name = ?, description = ?, active = ? WHERE id = ?", d.code,
                       d.name, d.description, d.active, d.id));
}

Result<int64_t> deactivate_department(db::Connection& c, int64_t id) {
  return TRY(c.execute("UPDATE departments SET active = 0 WHERE id = ?", id));
}

}  // namespace mirelva::repositories::department_repository
