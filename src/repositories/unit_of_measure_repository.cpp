/*
 * Lists, reads, creates, changes and deletes units of measure, one statement per call. The number
 * of decimal places to store is settled by the caller and passed beside the payload. Only the list
 * filters on `active`; the functions that take an id also reach inactive units.
 */
#include "repositories/unit_of_measure_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::unit_of_measure_repository {
namespace {
using models::DbUnitOfMeasure;
}  // namespace

Result<std::vector<DbUnitOfMeasure>> get_units_of_measure(db::Connection& c) {
  // Units that share a name are ordered by their type.
  static const std::string sql =
      "SELECT " + db::columns<DbUnitOfMeasure>() + " FROM units_of_measure WHERE active = 1 ORDER BY name, unit_type";
  return TRY(c.query(sql, db::decode_row<DbUnitOfMeasure>));
}

Result<DbUnitOfMeasure> get_unit_of_measure_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<DbUnitOfMeasure>() + " FROM units_of_measure WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<DbUnitOfMeasure>, id));
  // A missing unit goes through the database error conversion, so callers get what a failed row
  // read gives rather than a plain not found.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_unit_of_measure(db::Connection& c, const std::string& code, const models::CreateUnitOfMeasure& p,
                                       int64_t decimal_places) {
  // `active` is not in the column list, so a new unit starts with the table's own default.
  TRY(
      c.execute("INSERT INTO units_of_measure (code, name, symbol, unit_type, base_unit_id, conversion_factor, "
                "decimal_places) VALUES (?, ?, ?, ?, ?, ?, ?)",
                code, p.name, p.symbol, p.unit_type, p.base_unit_id, p.conversion_factor, decimal_places));
  return c.last_insert_rowid();
}

Result<int64_t> update_unit_of_measure(db::Connection& c, const models::UpdateUnitOfMeasure& p,
                                       int64_t decimal_places) {
  // Gives the matched rows, 0 when no unit has the id; SQLite also counts a row whose values stay
  // the same.
  return TRY(c.execute(
      "UPDATE units_of_measure SET code = ?, name = ?, symbol = ?, unit_type = ?, "
      "base_unit_id = ?, conversion_factor = ?, decimal_places = ?, active = ? WHERE id = ?",
      p.code, p.name, p.symbol, p.unit_type, p.base_unit_id, p.conversion_factor, decimal_places, p.active, p.id));
}

Result<void> delete_unit_of_measure(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM units_of_measure WHERE id = ?", id));
  return {};
}

Result<bool> unit_of_measure_exists(db::Connection& c, int64_t id) {
  auto n = TRY(c.query_optional(
      "SELECT 1 FROM units_of_measure WHERE id = ?", [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); },
      id));
  // The presence of a row is the answer; the selected 1 is never looked at.
  return n.has_value();
}

}  // namespace mirelva::repositories::unit_of_measure_repository
