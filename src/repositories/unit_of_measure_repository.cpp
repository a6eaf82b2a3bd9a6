#include "repositories/unit_of_measure_repository.h"

#include "repositories/registry_rows.h"

namespace mirelva::repositories::unit_of_measure_repository {
namespace {
namespace rr = registry_rows;
using models::DbUnitOfMeasure;

constexpr std::string_view kColumns =
    "id, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places, active, created_at";

DbResult<DbUnitOfMeasure> decode(const db::Row& r) {
  DbUnitOfMeasure u;
  u.id = r.int64(0);
  u.code = TRY(rr::text(r, 1));
  u.name = TRY(rr::text(r, 2));
  u.symbol = TRY(rr::text(r, 3));
  u.unit_type = TRY(rr::text(r, 4));
  u.base_unit_id = r.opt_int64(5);
  u.conversion_factor = r.opt_real(6);
  u.decimal_places = r.int64(7);
  u.active = r.int64(8);
  u.created_at = TRY(rr::text(r, 9));
  return u;
}
}  // namespace

Result<std::vector<DbUnitOfMeasure>> get_units_of_measure(db::Connection& c) {
  static const std::string sql =
      "SELECT " + std::string(kColumns) + " FROM units_of_measure WHERE active = 1 ORDER BY name, unit_type";
  return TRY_DB(c.query(sql, decode));
}

Result<DbUnitOfMeasure> get_unit_of_measure_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + std::string(kColumns) + " FROM units_of_measure WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, decode, id));
  if (!row) return std::unexpected(from_db_error(rr::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_unit_of_measure(db::Connection& c, const std::string& code, const models::CreateUnitOfMeasure& p,
                                       int64_t decimal_places) {
  TRY_DB(
      c.execute("INSERT INTO units_of_measure (code, name, symbol, unit_type, base_unit_id, conversion_factor, "
                "decimal_places) VALUES (?, ?, ?, ?, ?, ?, ?)",
                code, p.name, p.symbol, p.unit_type, p.base_unit_id, p.conversion_factor, decimal_places));
  return c.last_insert_rowid();
}

Result<int64_t> update_unit_of_measure(db::Connection& c, const models::UpdateUnitOfMeasure& p,
                                       int64_t decimal_places) {
  return TRY_DB(c.execute(
      "UPDATE units_of_measure SET code = ?, name = ?, symbol = ?, unit_type = ?, "
      "base_unit_id = ?, conversion_factor = ?, decimal_places = ?, active = ? WHERE id = ?",
      p.code, p.name, p.symbol, p.unit_type, p.base_unit_id, p.conversion_factor, decimal_places, p.active, p.id));
}

Result<void> delete_unit_of_measure(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("DELETE FROM units_of_measure WHERE id = ?", id));
  return {};
}

}  // namespace mirelva::repositories::unit_of_measure_repository
