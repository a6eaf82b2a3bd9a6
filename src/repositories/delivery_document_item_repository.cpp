/*
 * Maintains the lines that tie a delivery document to its lots. A line is created from a LotDto,
 * found again through its document and lot, and then rewritten or deleted by its own id; one
 * delete takes all lines of a document and lot at once. The count by lot looks across documents,
 * which tells a caller whether a lot is still in use after a line has gone.
 */
#include "repositories/delivery_document_item_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::delivery_document_item_repository {

// An empty lot_id is stored as NULL. Such a line is not matched by the functions here that search
// by lot, so the returned id is the way to reach it later.
Result<int64_t> create_delivery_document_item(db::Connection& c, int64_t delivery_document_id,
                                              std::optional<int64_t> lot_id, const models::LotDto& line) {
  TRY(c.execute(
      "INSERT INTO delivery_document_items (delivery_document_id, lot_id, quantity, unit_of_measure_id, notes) "
      "VALUES (?, ?, ?, ?, ?)",
      delivery_document_id, lot_id, line.received_quantity, line.unit_of_measure_id, line.notes));
  return c.last_insert_rowid();
}

Result<std::vector<models::DeliveryItemRow>> get_items_of_lot(db::Connection& c, int64_t delivery_document_id,
                                                              int64_t lot_id) {
  // The select list is written by hand and must be kept in step with DeliveryItemRow.
  return TRY(
      c.query("SELECT id, quantity, unit_of_measure_id, notes FROM delivery_document_items "
              "WHERE delivery_document_id = ? AND lot_id = ? ORDER BY id",
              db::decode_row<models::DeliveryItemRow>, delivery_document_id, lot_id));
}

// The document and the lot of the line are left alone; moving a line to another lot takes a delete
// and a new insert.
Result<void> update_delivery_document_item(db::Connection& c, int64_t id, const models::LotDto& line) {
  TRY(c.execute("UPDATE delivery_document_items SET quantity = ?, unit_of_measure_id = ?, notes = ? WHERE id = ?",
                line.received_quantity, line.unit_of_measure_id, line.notes, id));
  return {};
}

Result<void> delete_delivery_document_item_by_id(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM delivery_document_items WHERE id = ?", id));
  return {};
}

Result<int64_t> count_items_of_lot(db::Connection& c, int64_t lot_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM delivery_document_items WHERE lot_id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, lot_id));
  return n.value_or(0);
}

Result<void> delete_delivery_document_item(db::Connection& c, int64_t delivery_document_id, int64_t lot_id) {
  TRY(c.execute("DELETE FROM delivery_document_items WHERE delivery_document_id = ? AND lot_id = ?",
                delivery_document_id, lot_id));
  return {};
}

}  // namespace mirelva::repositories::delivery_document_item_repository
