#include "repositories/lot_repository.h"

#include "db/rows.h"
#include "repositories/inventory_repository.h"

namespace mirelva::repositories::lot_repository {
namespace {
DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }
}  // namespace

Result<models::DbLot> get_lot_by_id(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbLot>() + " FROM lots WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, db::decode_row<models::DbLot>, lot_id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<models::DbLot>> find_lot_by_id(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbLot>() + " FROM lots WHERE id = ?";
  return TRY_DB(c.query_optional(sql, db::decode_row<models::DbLot>, lot_id));
}

Result<std::vector<int64_t>> get_lot_ids_by_delivery_document(db::Connection& c, int64_t delivery_document_id) {
  return TRY_DB(c.query(
      "SELECT lot_id FROM delivery_document_items WHERE delivery_document_id = ? AND lot_id IS NOT NULL",
      first_int, delivery_document_id));
}

Result<int64_t> count_lot_production_uses(db::Connection& c, int64_t lot_id) {
  auto n = TRY_DB(
      c.query_optional("SELECT COUNT(*) FROM production_batch_ingredients WHERE source_lot_id = ?", first_int, lot_id));
  return n.value_or(0);
}

Result<int64_t> count_lot_storage(db::Connection& c, int64_t lot_id) {
  auto n = TRY_DB(c.query_optional("SELECT count(id) FROM lot_storage WHERE lot_id = ?", first_int, lot_id));
  return n.value_or(0);
}

Result<std::vector<models::AvailableLotDto>> get_available_lots_by_food(db::Connection& c, int64_t food_id) {
  // The status through its id, so that the lots are found by (food, status) on their index.
  static const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, " +
      inventory_repository::lot_stock_sum("im") +
      " AS quantity_available, l.unit_of_measure_id AS unit_of_measure_id, um.symbol AS um_symbol "
      "FROM lots l JOIN inventory_movements im ON im.lot_id = l.id "
      "LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id "
      "WHERE l.food_id = ? AND l.status_id = (SELECT id FROM lot_status WHERE code = 'active') "
      "GROUP BY l.id HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC";
  return TRY_DB(c.query(sql, inventory_repository::decode_available_lot, food_id));
}

Result<int64_t> create_internal_lot(db::Connection& c, const InternalLot& l) {
  TRY_DB(c.execute(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
      "unit_of_measure_id, created_by, notes, status_id) VALUES (?, ?, ?, ?, 'internal', ?, ?, ?, ?, NULL, ?)",
      l.lot_uuid, l.supplier_id, l.number, l.food_id, l.production_date, l.expiration_date, l.unit_of_measure_id,
      l.created_by, l.status_id));
  return c.last_insert_rowid();
}

Result<bool> internal_lot_number_exists(db::Connection& c, const std::string& number) {
  auto n = TRY_DB(c.query_optional("SELECT 1 FROM lots WHERE number = ? AND lot_type = 'internal' LIMIT 1", first_int,
                                   number));
  return n.has_value();
}

Result<void> delete_lot_storage_by_lot(db::Connection& c, int64_t lot_id) {
  TRY_DB(c.execute("DELETE FROM lot_storage WHERE lot_id = ?", lot_id));
  return {};
}

Result<void> delete_lot(db::Connection& c, int64_t lot_id) {
  TRY_DB(c.execute("DELETE FROM lots WHERE id = ?", lot_id));
  return {};
}

Result<std::optional<int64_t>> get_lot_status_id_by_code(db::Connection& c, std::string_view code) {
  return TRY_DB(c.query_optional("SELECT id FROM lot_status WHERE code = ? LIMIT 1", first_int, code));
}

Result<void> update_lot_status(db::Connection& c, int64_t lot_id, int64_t status_id) {
  TRY_DB(c.execute("UPDATE lots SET status_id = ? WHERE id = ?", status_id, lot_id));
  return {};
}

Result<void> create_lot_status_history(db::Connection& c, int64_t lot_id, int64_t old_status, int64_t new_status,
                                       Acting by, const std::optional<std::string>& reason) {
  TRY_DB(c.execute(
      "INSERT INTO lot_status_history (lot_id, old_status, new_status, changed_by, reason) VALUES (?, ?, ?, ?, ?)",
      lot_id, old_status, new_status, by.id, reason));
  return {};
}

Result<std::vector<models::AvailableLotDto>> get_saleable_lots_by_food(db::Connection& c, int64_t food_id) {
  static const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, " +
      inventory_repository::lot_stock_sum("im") +
      " AS quantity_available, l.unit_of_measure_id, um.symbol AS um_symbol "
      "FROM lots l JOIN inventory_movements im ON im.lot_id = l.id "
      "LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id "
      "WHERE l.food_id = ? AND l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.expiration_date IS NOT NULL "
      "AND l.expiration_date >= date('now', 'localtime') "
      "GROUP BY l.id, l.number, l.expiration_date, l.unit_of_measure_id, um.symbol "
      "HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC";
  return TRY_DB(c.query(sql, inventory_repository::decode_available_lot, food_id));
}

}  // namespace mirelva::repositories::lot_repository
