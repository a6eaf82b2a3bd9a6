/*
 * Stores received and internally produced lots, changes their status, deletes them, and answers
 * the stock questions asked about them. Stock is not a column of the lot row: the queries splice
 * in SQL fragments from inventory_repository, and the awaiting-storage count reads the balance
 * rows instead. Each write is a single statement and no transaction is opened here, so steps that
 * belong together, such as a status change and its history row, need one from the caller. A
 * missing expiration date may be stored as an empty string, which the queries must treat like
 * NULL.
 */
#include "repositories/lot_repository.h"

#include "db/rows.h"
#include "repositories/inventory_repository.h"
#include "util/uuid.h"

namespace mirelva::repositories::lot_repository {
namespace {
// Reads the first column only, so a statement decoded with it must select its integer there.
DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }
}  // namespace

Result<models::DbLot> get_lot_by_id(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbLot>() + " FROM lots WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<models::DbLot>, lot_id));
  // A missing lot is an error here; `find_lot_by_id` runs the same query and gives an empty
  // optional instead, for callers to whom absence is a normal answer.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<models::DbLot>> find_lot_by_id(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbLot>() + " FROM lots WHERE id = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::DbLot>, lot_id));
}

Result<std::vector<int64_t>> get_lot_ids_by_delivery_document(db::Connection& c, int64_t delivery_document_id) {
  // Document lines without a lot are skipped, since their NULL could not be read as an id. A lot
  // named on two lines comes back twice, and no order is promised.
  return TRY(c.query("SELECT lot_id FROM delivery_document_items WHERE delivery_document_id = ? AND lot_id IS NOT NULL",
                     first_int, delivery_document_id));
}

Result<int64_t> count_lot_production_uses(db::Connection& c, int64_t lot_id) {
  // Counts ingredient rows, not batches: a lot listed twice in one batch counts 2.
  auto n = TRY(
      c.query_optional("SELECT COUNT(*) FROM production_batch_ingredients WHERE source_lot_id = ?", first_int, lot_id));
  return n.value_or(0);
}

Result<int64_t> count_lot_storage(db::Connection& c, int64_t lot_id) {
  auto n = TRY(c.query_optional("SELECT count(id) FROM lot_storage WHERE lot_id = ?", first_int, lot_id));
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
  // The inner join drops lots without movements, and HAVING drops those used up. The caller gets
  // NULL for an empty expiration date, but the sort runs on the stored column, so lots without a
  // date come before dated ones. A past date does not exclude a lot; its status decides.
  return TRY(c.query(sql, inventory_repository::decode_available_lot, food_id));
}

Result<int64_t> create_internal_lot(db::Connection& c, const InternalLot& l) {
  // The caller brings the uuid and the status, unlike `create_lot`, which makes the uuid itself
  // and writes a fixed status.
  TRY(c.execute(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
      "unit_of_measure_id, created_by, notes, status_id) VALUES (?, ?, ?, ?, 'internal', ?, ?, ?, ?, NULL, ?)",
      l.lot_uuid, l.supplier_id, l.number, l.food_id, l.production_date, l.expiration_date, l.unit_of_measure_id,
      l.created_by, l.status_id));
  return c.last_insert_rowid();
}

Result<bool> internal_lot_number_exists(db::Connection& c, const std::string& number) {
  // Only whether a row comes back matters, not its value. Received lots are left out, so a
  // supplier's lot with the same number does not make an internal number count as taken.
  auto n =
      TRY(c.query_optional("SELECT 1 FROM lots WHERE number = ? AND lot_type = 'internal' LIMIT 1", first_int, number));
  return n.has_value();
}

Result<void> delete_lot_storage_by_lot(db::Connection& c, int64_t lot_id) {
  TRY(c.execute("DELETE FROM lot_storage WHERE lot_id = ?", lot_id));
  return {};
}

Result<std::vector<models::ProducedFoodSummary>> get_production_warehouse(db::Connection& c) {
  // Each lot's stock is summed once (materialized), then the lots are grouped by food.
  static const std::string sql =
      "WITH s AS MATERIALIZED (SELECT l.food_id, NULLIF(l.expiration_date, '') AS expiry, " +
      inventory_repository::lot_stock_of("l.id") +
      " AS stock FROM lots l WHERE l.lot_type = 'internal') "
      "SELECT f.id AS food_id, f.gtin, f.name AS food_name, f.default_unit_of_measure_id AS unit_of_measure_id, "
      "um.symbol AS um_symbol, fc.name AS food_category, COUNT(*) AS lots_count, "
      "CAST(COALESCE(SUM(s.stock), 0.0) AS REAL) AS total_quantity, "
      "MIN(CASE WHEN s.stock > 0 THEN s.expiry END) AS next_expiration "
      "FROM s JOIN foods f ON f.id = s.food_id "
      "LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id "
      "LEFT JOIN food_categories fc ON fc.id = f.category_id "
      "GROUP BY f.id ORDER BY f.name, f.id";
  // Used-up lots still count in `lots_count` but not in `next_expiration`: their CASE gives NULL,
  // which MIN ignores. With one lot at stock 0 expiring tomorrow and one at stock 5 expiring next
  // week, the food shows 2 lots, a total of 5 and next week's date.
  return TRY(c.query(sql, db::decode_row<models::ProducedFoodSummary>));
}

Result<std::vector<models::ProductionWarehouseLot>> get_production_warehouse_lots(db::Connection& c, int64_t food_id) {
  // The recall link is an EXISTS: a join would count the lot's movements once per link.
  static const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, "
      "ROUND(" +
      inventory_repository::lot_stock_of("l.id") +
      ", 2) AS available, um.symbol AS um_symbol, "
      "EXISTS (SELECT 1 FROM recall_lots rl WHERE rl.lot_id = l.id) AS recalled, "
      "COALESCE(l.status_id, 0) AS status_id, ls.code AS status_code "
      "FROM lots l LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id "
      "LEFT JOIN lot_status ls ON ls.id = l.status_id "
      "WHERE l.food_id = ? AND l.lot_type = 'internal' "
      "ORDER BY NULLIF(l.expiration_date, '') IS NULL, NULLIF(l.expiration_date, ''), l.number";
  // The first sort key is 0 for a dated lot and 1 for one without a date, so undated lots go last.
  // Lots with no stock stay in the list, and a lot without a status shows status id 0.
  return TRY(c.query(sql, db::decode_row<models::ProductionWarehouseLot>, food_id));
}

Result<std::vector<models::ProductionQcLot>> get_production_qc_lots(db::Connection& c, int64_t food_id) {
  static const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, NULLIF(l.expiration_date, '') AS expiration_date, "
      "CAST(ROUND(COALESCE((SELECT SUM(im.quantity) FROM inventory_movements im WHERE im.lot_id = l.id "
      "AND im.movement_type = 'production_output'), 0.0), 2) AS REAL) AS produced, um.symbol AS um_symbol "
      "FROM lots l LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id "
      "WHERE l.food_id = ? AND l.lot_type = 'internal' "
      "ORDER BY NULLIF(l.expiration_date, '') IS NULL, NULLIF(l.expiration_date, ''), l.number";
  // `produced` adds up the production output alone, so later use or sale of the lot does not lower
  // it; a lot with no such movement gives 0.
  return TRY(c.query(sql, db::decode_row<models::ProductionQcLot>, food_id));
}

Result<void> delete_lot(db::Connection& c, int64_t lot_id) {
  // Names the lot row alone. Where foreign keys are enforced, rows that still point to the lot can
  // make this fail, so its storage rows are best removed first with `delete_lot_storage_by_lot`.
  TRY(c.execute("DELETE FROM lots WHERE id = ?", lot_id));
  return {};
}

Result<std::optional<models::DbLot>> find_lot_by_food_supplier_number(db::Connection& c, int64_t food_id,
                                                                      int64_t supplier_id, const std::string& number) {
  // The lot type is not part of the match, so an internal lot with the same food, supplier and
  // number is found too.
  static const std::string sql =
      "SELECT " + db::columns<models::DbLot>() + " FROM lots WHERE food_id = ? AND supplier_id = ? AND number = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::DbLot>, food_id, supplier_id, number));
}

Result<int64_t> create_lot(db::Connection& c, const models::LotDto& line, int64_t food_id, Acting by) {
  // A missing expiration date is stored as an empty string, which is why queries here use NULLIF
  // or compare with ''. Type and status are literals, so twelve values are bound for fourteen
  // columns.
  TRY(c.execute(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
      "unit_of_measure_id, temp_detected, temp_expected_min, temp_expected_max, status_id, created_by, notes) "
      "VALUES (?, ?, ?, ?, 'incoming', ?, COALESCE(?, ''), ?, ?, ?, ?, 1, ?, ?)",
      util::uuid_v4(), line.supplier_id, line.lot_number, food_id, line.production_date, line.expiration_date,
      line.unit_of_measure_id, line.temp_detected, line.temp_expected_min, line.temp_expected_max, by.id, line.notes));
  return c.last_insert_rowid();
}

Result<void> update_received_lot(db::Connection& c, int64_t lot_id, const models::LotDto& line) {
  // Food, type, status and notes stay as they were. An id that matches no row still ends in
  // success, as the number of changed rows is dropped.
  TRY(
      c.execute("UPDATE lots SET supplier_id = ?, number = ?, production_date = ?, expiration_date = COALESCE(?, ''), "
                "unit_of_measure_id = ?, temp_detected = ?, temp_expected_min = ?, temp_expected_max = ? WHERE id = ?",
                line.supplier_id, line.lot_number, line.production_date, line.expiration_date, line.unit_of_measure_id,
                line.temp_detected, line.temp_expected_min, line.temp_expected_max, lot_id));
  return {};
}

Result<int64_t> count_lot_other_records(db::Connection& c, int64_t lot_id) {
  // `?1` is bound once and shared by all the subqueries. Incoming movements, storage placements
  // and delivery document lines are not counted. A use recorded both as a movement and as an
  // ingredient row adds 2, so the total is best read as zero or not zero.
  auto n = TRY(c.query_optional(
      "SELECT (SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ?1 AND movement_type <> 'incoming') "
      "+ (SELECT COUNT(*) FROM sale_items WHERE lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM recall_lots WHERE lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM quality_control_lots WHERE lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM production_batch_ingredients WHERE source_lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM production_batches WHERE output_lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM lot_components WHERE parent_lot_id = ?1 OR component_lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM temperature_incident_lots WHERE lot_id = ?1) "
      "+ (SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ?1)",
      first_int, lot_id));
  return n.value_or(0);
}

Result<std::vector<models::DbLotStatus>> get_lot_statuses(db::Connection& c) {
  return TRY(c.query("SELECT id, code, description FROM lot_status ORDER BY id", db::decode_row<models::DbLotStatus>));
}

Result<std::optional<int64_t>> get_lot_status_id_by_code(db::Connection& c, std::string_view code) {
  // An unknown code gives an empty optional, not an error.
  return TRY(c.query_optional("SELECT id FROM lot_status WHERE code = ? LIMIT 1", first_int, code));
}

Result<void> update_lot_status(db::Connection& c, int64_t lot_id, int64_t status_id) {
  // This overwrites the old status and writes no history, so a caller that records the change must
  // read the old status beforehand and pass it to `create_lot_status_history`.
  TRY(c.execute("UPDATE lots SET status_id = ? WHERE id = ?", status_id, lot_id));
  return {};
}

Result<void> create_lot_status_history(db::Connection& c, int64_t lot_id, int64_t old_status, int64_t new_status,
                                       Acting by, const std::optional<std::string>& reason) {
  TRY(c.execute(
      "INSERT INTO lot_status_history (lot_id, old_status, new_status, changed_by, reason) VALUES (?, ?, ?, ?, ?)",
      lot_id, old_status, new_status, by.id, reason));
  return {};
}

Result<std::vector<models::AvailableLotDto>> get_saleable_lots_by_food(db::Connection& c, int64_t food_id) {
  static const std::string sql =
      "SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, " + inventory_repository::lot_stock_sum("im") +
      " AS quantity_available, l.unit_of_measure_id, um.symbol AS um_symbol "
      "FROM lots l JOIN inventory_movements im ON im.lot_id = l.id "
      "LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id "
      "WHERE l.food_id = ? AND l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.expiration_date IS NOT NULL "
      "AND l.expiration_date >= date('now', 'localtime') "
      "GROUP BY l.id, l.number, l.expiration_date, l.unit_of_measure_id, um.symbol "
      "HAVING quantity_available > 0 ORDER BY l.expiration_date ASC, l.number ASC";
  // Dates compare as text, which works for year-month-day strings: a lot expiring today, by the
  // server's local time, is still listed, and an empty date sorts below today and drops out.
  // SQLite's LIKE ignores ASCII case by default, so a number starting with a small l passes as
  // well.
  return TRY(c.query(sql, inventory_repository::decode_available_lot, food_id));
}

Result<int64_t> count_lots_needing_action(db::Connection& c) {
  // The statuses first, so the few lots in them are found on their status index; only lots that
  // still hold something need an action.
  static const std::string sql =
      "SELECT COUNT(*) FROM lots l WHERE l.status_id IN (SELECT id FROM lot_status WHERE code NOT IN "
      "('active','expired')) AND " +
      inventory_repository::lot_stock_of("l.id") + " > 0";
  // A lot without a status matches no id in the IN list and is not counted.
  auto n = TRY(c.query_optional(sql, first_int));
  return n.value_or(0);
}

Result<int64_t> count_expiring_lots(db::Connection& c, const std::string& from, const std::string& to) {
  // A lot used up, sold or written off in full no longer expires anywhere.
  static const std::string sql =
      "SELECT COUNT(*) FROM lots l WHERE l.status_id = (SELECT id FROM lot_status WHERE code = 'active') "
      "AND l.expiration_date IS NOT NULL AND l.expiration_date <> '' AND l.expiration_date BETWEEN ? AND ? AND " +
      inventory_repository::lot_stock_of("l.id") + " > 0";
  // BETWEEN includes both ends, so a lot expiring on `from` or on `to` counts; if `from` is after
  // `to`, the count is 0.
  auto n = TRY(c.query_optional(sql, first_int, from, to));
  return n.value_or(0);
}

Result<int64_t> count_lots_awaiting_storage(db::Connection& c) {
  // A received lot awaits storage while its stock is more than its open placements hold together
  // (see placement_repository: they hold their sum, never more than the stock), so a lot received
  // twice and placed whole is done, and so is a lot used up or written off. The balance rows keep
  // what each lot received, its stock and what its open placements hold; the partial index lists
  // exactly the lots that await storage.
  static const std::string sql =
      "SELECT COUNT(*) FROM lot_balances b INDEXED BY idx_lot_balances_awaiting WHERE b.lot_type = 'incoming' "
      "AND b.incoming > 0 AND b.stock > 0 AND ROUND(b.stock - COALESCE(b.placed, 0.0), 6) > 0";
  // INDEXED BY makes SQLite refuse the statement if that index is gone or cannot serve it, and a
  // partial index serves only a WHERE that implies its own condition, so the two must change
  // together. ROUND absorbs floating-point dust: stock 0.30000000000000004 with 0.3 placed leaves
  // 0 and is not counted, while stock 5 with nothing placed is.
  auto n = TRY(c.query_optional(sql, first_int));
  return n.value_or(0);
}

}  // namespace mirelva::repositories::lot_repository
