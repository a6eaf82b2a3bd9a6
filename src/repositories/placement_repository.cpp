#include "repositories/placement_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::placement_repository {
namespace {

using models::LotWithStorageDto;

// Sum of a lot's open placements.
constexpr std::string_view kAllocated =
    "(SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL)";

std::string view_sql(bool by_unit) {
  const std::string allocated =
      by_unit ? "CAST(COALESCE(CAST(" + std::string(kAllocated) + " AS REAL), 0.0) AS REAL)"
              : "COALESCE(" + std::string(kAllocated) + ", 0.0)";
  const std::string to_allocate = by_unit
                                      ? "CAST(im.quantity - COALESCE(CAST(" + std::string(kAllocated) +
                                            " AS REAL), 0.0) AS REAL)"
                                      : "im.quantity - COALESCE(" + std::string(kAllocated) + ", 0.0)";
  return "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin, "
         "f.name AS food_name, im.unit_of_measure_id, im.quantity AS received_quantity, " +
         allocated + " AS allocated_quantity, " + to_allocate +
         " AS quantity_to_allocate, ls.id AS lot_storage_id, ls.quantity AS stored_quantity, ls.start_date, "
         "ls.end_date, su.id AS storage_unit_id, su.code, su.name AS storage_name, "
         "(SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut "
         "JOIN storage_types st ON st.id = sut.storage_type WHERE sut.storage_id = su.id) AS storage_type, "
         "su.min_temperature, su.max_temperature "
         "FROM lots l "
         "JOIN foods f ON f.id = l.food_id "
         "JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming' "
         "LEFT JOIN lot_storage ls ON ls.lot_id = l.id AND ls.end_date IS NULL "
         "LEFT JOIN storage_units su ON su.id = ls.storage_unit_id "
         "WHERE l.lot_type = 'incoming'" +
         // The placement's own unit is named as well (the same rows: su.id = ? already requires
         // it), so that the planner starts from the unit's open placements, not from every lot.
         std::string(by_unit ? " AND ls.storage_unit_id = ?1 AND su.id = ?1" : "") +
         " ORDER BY l.expiration_date, f.name, l.number, su.name";
}

}  // namespace

Result<int64_t> insert_lot_storage(db::Connection& c, int64_t lot_id, int64_t storage_unit_id, double quantity,
                                   const std::string& start_date) {
  TRY_DB(c.execute("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, ?, ?, ?)",
                   lot_id, storage_unit_id, quantity, start_date));
  return c.last_insert_rowid();
}

Result<std::optional<models::LotStorage>> find_lot_storage_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<models::LotStorage>() + " FROM lot_storage WHERE id = ?";
  return TRY_DB(c.query_optional(sql, db::decode_row<models::LotStorage>, id));
}

Result<models::LotStorage> get_lot_storage_by_id(db::Connection& c, int64_t id) {
  auto row = TRY(find_lot_storage_by_id(c, id));
  if (!row) return std::unexpected(AppError::not_found());
  return std::move(*row);
}

Result<void> close_lot_storage(db::Connection& c, const std::string& end_date, int64_t id) {
  TRY_DB(c.execute("UPDATE lot_storage SET end_date = ? WHERE id = ?", end_date, id));
  return {};
}

Result<void> reopen_lot_storage(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("UPDATE lot_storage SET end_date = NULL WHERE id = ?", id));
  return {};
}

Result<std::vector<LotWithStorageDto>> get_lots_with_storage(db::Connection& c) {
  static const std::string sql = view_sql(false);
  return TRY_DB(c.query(sql, db::decode_row<LotWithStorageDto>));
}

Result<std::vector<LotWithStorageDto>> get_lots_with_storage_by_unit(db::Connection& c, int64_t unit_id) {
  static const std::string sql = view_sql(true);
  return TRY_DB(c.query(sql, db::decode_row<LotWithStorageDto>, unit_id));
}

Result<std::vector<OpenPlacement>> get_open_placements(db::Connection& c, int64_t lot_id) {
  return TRY_DB(c.query("SELECT id, storage_unit_id, quantity FROM lot_storage "
                        "WHERE lot_id = ? AND end_date IS NULL ORDER BY id",
                        db::decode_row<OpenPlacement>, lot_id));
}

Result<void> delete_placement(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("DELETE FROM lot_storage WHERE id = ?", id));
  return {};
}

Result<std::optional<LotToPlace>> get_lot_to_place(db::Connection& c, int64_t lot_id) {
  return TRY_DB(c.query_optional(
      "SELECT l.number, l.lot_type, COALESCE((SELECT SUM(im.quantity) FROM inventory_movements im "
      "WHERE im.lot_id = l.id AND im.movement_type = 'incoming'), 0.0) FROM lots l WHERE l.id = ?",
      db::decode_row<LotToPlace>, lot_id));
}

Result<bool> storage_unit_exists(db::Connection& c, int64_t unit_id) {
  auto n = TRY_DB(c.query_optional(
      "SELECT COUNT(*) FROM storage_units WHERE id = ?", [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); },
      unit_id));
  return n.value_or(0) > 0;
}

}  // namespace mirelva::repositories::placement_repository
