/*
 * Stores the control of a delivery document and, beneath it, the results for its lots. The control
 * is inserted first, because its returned id is the delivery_control_id that the results carry.
 * Results are then read or deleted by control and lot together, or changed one at a time by their
 * own id. No function opens a transaction, so replacing a set of results in one piece depends on
 * the connection the caller passes.
 */
#include "repositories/delivery_control_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::delivery_control_repository {

Result<int64_t> create_delivery_control(db::Connection& c, const NewDeliveryControl& ctl) {
  TRY(c.execute(
      "INSERT INTO delivery_controls (delivery_document_id, protocol_number, inspector_user_id, inspection_date, "
      "notes) VALUES (?, ?, ?, ?, ?)",
      ctl.delivery_document_id, ctl.protocol_number, ctl.inspector_user_id, ctl.inspection_date, ctl.notes));
  return c.last_insert_rowid();
}

// ctl.delivery_document_id is not written: a control stays with the document it was created for,
// whatever the struct holds. A result of 0 means that no control has this id.
Result<int64_t> update_delivery_control(db::Connection& c, int64_t id, const NewDeliveryControl& ctl) {
  return TRY(c.execute(
      "UPDATE delivery_controls SET protocol_number = ?, inspector_user_id = ?, inspection_date = ?, notes = ? "
      "WHERE id = ?",
      ctl.protocol_number, ctl.inspector_user_id, ctl.inspection_date, ctl.notes, id));
}

Result<std::optional<models::DbDeliveryControl>> get_delivery_controls_by_document(db::Connection& c,
                                                                                   int64_t delivery_document_id) {
  // There is no ORDER BY, so the row picked is only certain while a document has a single control.
  static const std::string sql =
      "SELECT " + db::columns<models::DbDeliveryControl>() + " FROM delivery_controls WHERE delivery_document_id = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::DbDeliveryControl>, delivery_document_id));
}

// The eleven values are bound in the order of the column list. The three quantities are stored as
// given; that accepted and rejected add up to controlled is not checked here.
Result<int64_t> create_delivery_control_issue(db::Connection& c, const models::DeliveryControlIssue& i,
                                              int64_t created_by) {
  TRY(
      c.execute("INSERT INTO delivery_control_issues (delivery_control_id, lot_id, issue_category_id, issue_type_id, "
                "controlled_quantity, accepted_quantity, rejected_quantity, outcome, description, corrective_action, "
                "created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                i.delivery_control_id, i.lot_id, i.issue_category_id, i.issue_type_id, i.controlled_quantity,
                i.accepted_quantity, i.rejected_quantity, i.outcome, i.description, i.corrective_action, created_by));
  return c.last_insert_rowid();
}

Result<std::vector<models::DbDeliveryControlIssue>> get_control_issues_of_lot(db::Connection& c,
                                                                              int64_t delivery_control_id,
                                                                              int64_t lot_id) {
  // A result whose lot_id is NULL matches no lot number, so it does not appear here. The id order
  // gives repeated reads the same sequence.
  static const std::string sql = "SELECT " + db::columns<models::DbDeliveryControlIssue>() +
                                 " FROM delivery_control_issues WHERE delivery_control_id = ? AND lot_id = ?"
                                 " ORDER BY id";
  return TRY(c.query(sql, db::decode_row<models::DbDeliveryControlIssue>, delivery_control_id, lot_id));
}

// lot_id is among the rewritten columns, so a result can move to another lot, but
// delivery_control_id is not: the one in `i` is ignored and the result stays under its control.
Result<int64_t> update_control_issue(db::Connection& c, int64_t id, const models::DeliveryControlIssue& i) {
  return TRY(
      c.execute("UPDATE delivery_control_issues SET lot_id = ?, issue_category_id = ?, issue_type_id = ?, "
                "controlled_quantity = ?, accepted_quantity = ?, rejected_quantity = ?, outcome = ?, description = ?, "
                "corrective_action = ? WHERE id = ?",
                i.lot_id, i.issue_category_id, i.issue_type_id, i.controlled_quantity, i.accepted_quantity,
                i.rejected_quantity, i.outcome, i.description, i.corrective_action, id));
}

// The number of deleted rows is dropped, so an id that names no result also succeeds.
Result<void> delete_control_issue(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM delivery_control_issues WHERE id = ?", id));
  return {};
}

Result<void> delete_control_issues_of_lot(db::Connection& c, int64_t delivery_control_id, int64_t lot_id) {
  TRY(c.execute("DELETE FROM delivery_control_issues WHERE delivery_control_id = ? AND lot_id = ?", delivery_control_id,
                lot_id));
  return {};
}

}  // namespace mirelva::repositories::delivery_control_repository
