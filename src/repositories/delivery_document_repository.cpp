/*
 * Writes and lists delivery documents and counts them by month for a chart. The insert and the
 * update bind the same six fields in the same order, the update adding the id for its WHERE, so a
 * new column has to go into both.
 */
#include "repositories/delivery_document_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::delivery_document_repository {

Result<int64_t> create_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d) {
  TRY(c.execute(
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, carrier_id, received_date, notes) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      d.document_number, d.document_date, d.sender_id, d.carrier_id, d.received_date, d.notes));
  return c.last_insert_rowid();
}

Result<int64_t> update_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d) {
  return TRY(
      c.execute("UPDATE delivery_documents SET document_number = ?, document_date = ?, sender_id = ?, carrier_id = ?, "
                "received_date = ?, notes = ? WHERE id = ?",
                d.document_number, d.document_date, d.sender_id, d.carrier_id, d.received_date, d.notes, d.id));
}

// Text order is also date order as long as the dates are stored year first; documents of the same
// date come in no fixed order.
Result<std::vector<models::DbDeliveryDocument>> get_delivery_documents(db::Connection& c) {
  static const std::string sql =
      "SELECT " + db::columns<models::DbDeliveryDocument>() + " FROM delivery_documents ORDER BY document_date";
  return TRY(c.query(sql, db::decode_row<models::DbDeliveryDocument>));
}

Result<std::vector<models::ChartPoint>> count_delivery_documents_per_month(db::Connection& c,
                                                                           const std::string& start) {
  // The start date cuts by day, not by month: from "2024-03-10" on, a document of "2024-03-05" is
  // left out while one of "2024-03-15" counts under "2024-03", so the first month can be partial.
  return TRY(c.query(
      "SELECT strftime('%Y-%m', document_date) AS label, COUNT(*) AS value FROM delivery_documents "
      "WHERE document_date IS NOT NULL AND document_date <> '' AND document_date >= ? GROUP BY label ORDER BY label",
      db::decode_row<models::ChartPoint>, start));
}

}  // namespace mirelva::repositories::delivery_document_repository
