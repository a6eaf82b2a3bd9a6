/*
 * Supplies the delivery list as flat row sets: document lines with their lot, food and control,
 * the allergens of foods, and the control results of lots. The full list reads each set whole. A
 * page takes two steps: first the ids of the documents to show, by offset or from just past a
 * known document, then the lines and results of those ids, passed as one JSON array. Full and
 * paged statements are put together from the same text, so their columns and order agree. Small
 * lookups on companies, units, foods and issue types complete it.
 */
#include "repositories/delivery_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::delivery_repository {
namespace {

// One row per document line, with the document's data repeated on each. The inner joins drop lines
// without a lot and documents without a control, while the LEFT JOIN keeps a lot that has no
// status. An absent carrier becomes 0. Several columns share names such as id and notes, so their
// position is what tells them apart: keep the order in step with DeliveryListRow.
const std::string kRowsColumns =
    "SELECT dd.id, dd.document_number, dd.document_date, dd.sender_id, COALESCE(dd.carrier_id, 0), "
    "dd.received_date, dd.notes, ddi.quantity, l.id, l.supplier_id, l.number, l.production_date, "
    "l.expiration_date, l.unit_of_measure_id, l.temp_detected, l.temp_expected_min, l.temp_expected_max, l.notes, "
    "f.id, f.gtin, f.name, f.default_unit_of_measure_id, f.category_id, f.producer_id, f.country, f.description, "
    "f.shelf_life_days, f.storage_min_temp, f.storage_max_temp, dc.id, dc.protocol_number, dc.inspector_user_id, "
    "dc.inspection_date, dc.notes, ls.code "
    "FROM delivery_documents dd "
    "JOIN delivery_document_items ddi ON ddi.delivery_document_id = dd.id "
    "JOIN lots l ON l.id = ddi.lot_id "
    "LEFT JOIN lot_status ls ON ls.id = l.status_id "
    "JOIN foods f ON f.id = l.food_id "
    "JOIN delivery_controls dc ON dc.delivery_document_id = dd.id ";
// Ending on the document id and then the line id keeps the lines of one document next to each
// other, even when several documents share a received date.
const std::string kRowsOrder = "ORDER BY dd.received_date DESC, dd.id DESC, ddi.id";
// Constants of one source file are initialised in the order they are written, so the parts must
// stay above the statements that join them.
const std::string kRowsSql = kRowsColumns + kRowsOrder;
// The same rows for the documents of the JSON array ?1.
const std::string kPageRowsSql = kRowsColumns + "WHERE dd.id IN (SELECT value FROM json_each(?1)) " + kRowsOrder;

// The documents the list shows (a control and a line with a lot and its food), newest first.
const std::string kShownDocuments =
    "SELECT dd.id FROM delivery_documents dd "
    "WHERE EXISTS (SELECT 1 FROM delivery_controls dc WHERE dc.delivery_document_id = dd.id) "
    "AND EXISTS (SELECT 1 FROM delivery_document_items ddi JOIN lots l ON l.id = ddi.lot_id "
    "JOIN foods f ON f.id = l.food_id WHERE ddi.delivery_document_id = dd.id) ";
// The id settles equal received dates; without it, pages could repeat or skip documents.
const std::string kDocumentOrder = "ORDER BY dd.received_date DESC, dd.id DESC";
const std::string kPageSql = kShownDocuments + kDocumentOrder + " LIMIT ?1 OFFSET ?2";
// The same from the first, or from just past a document (its received date and id).
const std::string kFirstIdsSql = kShownDocuments + kDocumentOrder + " LIMIT ?1";
// After ("2024-05-10", 40) come document 39 of that day and all earlier days, but not document 41
// of that day. The first condition already follows from the second and gives SQLite a simple bound
// to search an index by. The text starts with AND because kShownDocuments ends inside its WHERE.
const std::string kIdsAfterSql = kShownDocuments +
                                 "AND dd.received_date <= ?1 AND (dd.received_date < ?1 OR dd.id < ?2) " +
                                 kDocumentOrder + " LIMIT ?3";

const std::string kAllergensSql =
    "SELECT fa.food_id, a.id, a.name, a.category, a.note FROM food_allergens fa JOIN allergens a ON a.id = "
    "fa.allergen_id";

// Results without a lot are left out. The text ends inside a WHERE, so what is appended must begin
// with AND or ORDER BY.
const std::string kResultsColumns =
    "SELECT delivery_control_id, lot_id, id, issue_type_id, description, rejected_quantity, corrective_action, "
    "controlled_quantity, accepted_quantity, outcome FROM delivery_control_issues WHERE lot_id IS NOT NULL ";
const std::string kResultsSql = kResultsColumns + "ORDER BY id";
// The same results for the controls of the documents of the JSON array ?1.
const std::string kPageResultsSql = kResultsColumns +
                                    "AND delivery_control_id IN (SELECT dc.id FROM delivery_controls dc "
                                    "WHERE dc.delivery_document_id IN (SELECT value FROM json_each(?1))) ORDER BY id";

// Finding a row is the whole answer, so its column is not read.
DbResult<bool> exists(const db::Row&) { return true; }

}  // namespace

Result<std::vector<models::DeliveryListRow>> get_delivery_rows(db::Connection& c) {
  return TRY(c.query(kRowsSql, db::decode_row<models::DeliveryListRow>));
}

Result<std::vector<int64_t>> get_delivery_page_ids(db::Connection& c, int64_t offset, int64_t limit) {
  // The statement numbers the limit ?1 and the offset ?2, the reverse of this function's
  // parameters.
  return TRY(c.query(
      kPageSql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, limit, offset));
}

Result<std::vector<int64_t>> get_delivery_ids_after(db::Connection& c, const std::string* after_received,
                                                    int64_t after_id, int64_t limit) {
  const auto id = [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); };
  // A null after_received asks for the first page, and after_id is then ignored.
  if (!after_received) return TRY(c.query(kFirstIdsSql, id, limit));
  return TRY(c.query(kIdsAfterSql, id, *after_received, after_id, limit));
}

Result<std::vector<models::DeliveryListRow>> get_delivery_rows_of(db::Connection& c,
                                                                  const std::vector<int64_t>& document_ids) {
  // The rows follow kRowsOrder, not the order of document_ids, and an id given twice does not
  // double its rows, since IN only tests membership.
  return TRY(c.query(kPageRowsSql, db::decode_row<models::DeliveryListRow>, db::id_array(document_ids)));
}

// The ids are those of documents, not of controls; the statement finds the controls itself.
Result<std::vector<models::DeliveryResultRow>> get_control_result_rows_of(db::Connection& c,
                                                                          const std::vector<int64_t>& document_ids) {
  return TRY(c.query(kPageResultsSql, db::decode_row<models::DeliveryResultRow>, db::id_array(document_ids)));
}

Result<std::vector<models::FoodAllergenRow>> get_food_allergen_rows(db::Connection& c) {
  return TRY(c.query(kAllergensSql, db::decode_row<models::FoodAllergenRow>));
}

Result<std::vector<models::DeliveryResultRow>> get_control_result_rows(db::Connection& c) {
  return TRY(c.query(kResultsSql, db::decode_row<models::DeliveryResultRow>));
}

// Gives the very texts that the three full-list reads run; the paged statements are not among
// them.
std::vector<std::string> list_statements() { return {kRowsSql, kAllergensSql, kResultsSql}; }

Result<std::optional<std::string>> get_company_type(db::Connection& c, int64_t id) {
  return TRY(c.query_optional(
      "SELECT company_type FROM companies WHERE id = ?",
      [](const db::Row& r) -> DbResult<std::string> { return r.text(0); }, id));
}

// A failed query leaves through TRY as an error, so false means that the lookup ran and found no
// row. The two checks below work the same way.
Result<bool> unit_of_measure_exists(db::Connection& c, int64_t id) {
  auto v = TRY(c.query_optional("SELECT 1 FROM units_of_measure WHERE id = ?", exists, id));
  return v.has_value();
}

Result<bool> food_exists(db::Connection& c, int64_t id) {
  auto v = TRY(c.query_optional("SELECT 1 FROM foods WHERE id = ?", exists, id));
  return v.has_value();
}

Result<bool> issue_type_exists(db::Connection& c, int64_t id) {
  auto v = TRY(c.query_optional("SELECT 1 FROM issue_types WHERE id = ?", exists, id));
  return v.has_value();
}

}  // namespace mirelva::repositories::delivery_repository
