#include "repositories/lots_rejected_repository.h"

#include <limits>

#include "db/rows.h"
#include "repositories/issue_type_repository.h"

namespace mirelva::repositories::lots_rejected_repository {

Result<void> create_lot_rejected(db::Connection& c, std::optional<int64_t> delivery_document_id,
                                 const models::LotDto& line, const std::string& document_number,
                                 const std::string& document_date, const std::optional<std::string>& protocol_number,
                                 int64_t created_by) {
  if (line.issues.empty() || !line.issues.front().issue_type_id || *line.issues.front().issue_type_id == 0)
    return std::unexpected(AppError::validation(std::string(kIssueTypeNeeded)));
  const auto& issue = line.issues.front();
  const int64_t type_id = *issue.issue_type_id;
  // An id that does not fit the lookup's 32 bits names no row; it is never cut down to one.
  if (type_id < std::numeric_limits<int32_t>::min() || type_id > std::numeric_limits<int32_t>::max())
    return std::unexpected(from_db_error(db::row_not_found()));
  auto type = TRY(issue_type_repository::get_issue_type_by_id(c, static_cast<int32_t>(type_id)));
  const std::optional<int64_t> lot_id = line.lot_id > 0 ? std::optional<int64_t>(line.lot_id) : std::nullopt;
  TRY(c.execute(
      "INSERT INTO lots_rejected (delivery_document_id, delivery_document_number, delivery_document_date, lot_id, "
      "supplier_id, supplier_food_barcode, supplier_food_name, supplier_lot_number, received_quantity, "
      "rejected_quantity, unit_of_measure_id, issue_category_id, issue_type_id, description, protocol_number, "
      "created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      delivery_document_id, document_number, document_date, lot_id, line.supplier_id, line.food.gtin, line.food.name,
      line.lot_number, line.received_quantity, line.received_quantity - line.accepted_quantity, line.unit_of_measure_id,
      type.issue_category_id, type_id, issue.description, protocol_number, created_by));
  return {};
}

Result<std::vector<models::DbLotRejected>> get_lots_rejected_by_document(db::Connection& c,
                                                                         int64_t delivery_document_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbLotRejected>() +
                                 " FROM lots_rejected WHERE delivery_document_id = ? ORDER BY id";
  return TRY(c.query(sql, db::decode_row<models::DbLotRejected>, delivery_document_id));
}

// Equal times by descending id: the order of the time's index read backwards, whose entries end
// with the id.
Result<std::vector<models::DbLotRejected>> get_rejected_lots(db::Connection& c) {
  static const std::string sql =
      "SELECT " + db::columns<models::DbLotRejected>() + " FROM lots_rejected ORDER BY created_at DESC, id DESC";
  return TRY(c.query(sql, db::decode_row<models::DbLotRejected>));
}

Result<std::vector<models::DbLotRejected>> get_rejected_lots_after(db::Connection& c, const std::string* after_created,
                                                                   int64_t after_id, int64_t limit) {
  static const std::string first = "SELECT " + db::columns<models::DbLotRejected>() +
                                   " FROM lots_rejected ORDER BY created_at DESC, id DESC LIMIT ?1";
  static const std::string next = "SELECT " + db::columns<models::DbLotRejected>() +
                                  " FROM lots_rejected WHERE created_at <= ?1 AND (created_at < ?1 OR id < ?2)"
                                  " ORDER BY created_at DESC, id DESC LIMIT ?3";
  if (!after_created) return TRY(c.query(first, db::decode_row<models::DbLotRejected>, limit));
  return TRY(c.query(next, db::decode_row<models::DbLotRejected>, *after_created, after_id, limit));
}

Result<void> delete_lot_rejected(db::Connection& c, int64_t id) {
  auto n = TRY(c.execute("DELETE FROM lots_rejected WHERE id = ?", id));
  if (n == 0) return std::unexpected(AppError::not_found());
  return {};
}

}  // namespace mirelva::repositories::lots_rejected_repository
