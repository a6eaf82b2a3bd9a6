#include "repositories/document_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::document_repository {

using models::DbDocument;

Result<int64_t> insert_document(db::Connection& c, const models::CreateDocument& d, int64_t created_by) {
  TRY_DB(
      c.execute("INSERT INTO documents (category_id, title, description, file_name, file_path, file_size, mime_type, "
                "issue_date, expiry_date, issuer_name, reference_table, reference_id, active, created_by) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
                d.category_id, d.title, d.description, d.file_name, d.file_path, d.file_size, d.mime_type, d.issue_date,
                d.expiry_date, d.issuer_name, d.reference_table, d.reference_id, created_by));
  return c.last_insert_rowid();
}

Result<int64_t> update_document(db::Connection& c, const models::UpdateDocument& d, int64_t updated_by) {
  return TRY_DB(
      c.execute("UPDATE documents SET category_id = ?, title = ?, description = ?, file_name = ?, file_path = ?, "
                "file_size = ?, mime_type = ?, issue_date = ?, expiry_date = ?, issuer_name = ?, reference_table = ?, "
                "reference_id = ?, active = ?, updated_at = CURRENT_TIMESTAMP, updated_by = ? WHERE id = ?",
                d.category_id, d.title, d.description, d.file_name, d.file_path, d.file_size, d.mime_type, d.issue_date,
                d.expiry_date, d.issuer_name, d.reference_table, d.reference_id, d.active, updated_by, d.id));
}

Result<int64_t> set_document_inactive(db::Connection& c, int64_t id) {
  return TRY_DB(c.execute("UPDATE documents SET active = 0 WHERE id = ?", id));
}

Result<DbDocument> get_document_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<DbDocument>() + " FROM documents WHERE id = ?";
  auto row = TRY_DB(c.query_optional(sql, db::decode_row<DbDocument>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<std::string>> get_document_path(db::Connection& c, int64_t id) {
  return TRY_DB(c.query_optional(
      "SELECT file_path FROM documents WHERE id = ?",
      [](const db::Row& r) -> DbResult<std::string> { return r.text(0); }, id));
}

Result<std::vector<DbDocument>> get_active_documents(db::Connection& c) {
  static const std::string sql =
      "SELECT " + db::columns<DbDocument>("d") + " FROM documents d WHERE d.active = 1 ORDER BY d.created_at DESC";
  return TRY_DB(c.query(sql, db::decode_row<DbDocument>));
}

// The three reads below take the other subjects' tables as they stand; a lot's status is the
// code of its `lot_status` row.
Result<std::vector<NcOption>> get_nc_options(db::Connection& c) {
  return TRY_DB(c.query(
      "SELECT dci.id AS id, COALESCE(dci.description, '') AS description, dc.protocol_number AS protocol_number "
      "FROM delivery_control_issues dci INNER JOIN delivery_controls dc ON dc.id = dci.delivery_control_id "
      "WHERE dci.issue_type_id IS NOT NULL ORDER BY dc.protocol_number, dci.id",
      db::decode_row<NcOption>));
}

Result<std::vector<LotOption>> get_active_lot_options(db::Connection& c) {
  return TRY_DB(
      c.query("SELECT l.id, l.number AS lot_number, f.name AS food_name FROM lots l "
              "INNER JOIN foods f ON f.id = l.food_id "
              "INNER JOIN lot_status ls ON ls.id = l.status_id AND ls.code = 'active' ORDER BY l.number",
              db::decode_row<LotOption>));
}

Result<std::vector<LotOption>> get_referenced_lot_options(db::Connection& c) {
  return TRY_DB(
      c.query("SELECT l.id, l.number AS lot_number, f.name AS food_name FROM lots l "
              "INNER JOIN foods f ON f.id = l.food_id WHERE l.id IN (SELECT reference_id FROM documents "
              "WHERE active = 1 AND reference_table = 'lots' AND reference_id IS NOT NULL) ORDER BY l.id",
              db::decode_row<LotOption>));
}

Result<std::vector<IncidentOption>> get_open_incident_options(db::Connection& c) {
  return TRY_DB(
      c.query("SELECT id, description FROM temperature_incidents WHERE resolved_at IS NULL OR resolved_at = '' "
              "ORDER BY detected_at DESC",
              db::decode_row<IncidentOption>));
}

Result<ExpiringDocuments> count_expiring_documents(db::Connection& c, const std::string& today,
                                                   const std::string& horizon) {
  auto row = TRY_DB(c.query_optional(
      "SELECT COALESCE(SUM(CASE WHEN expiry_date < ? THEN 1 ELSE 0 END), 0) AS expired, "
      "COALESCE(SUM(CASE WHEN expiry_date >= ? AND expiry_date <= ? THEN 1 ELSE 0 END), 0) AS upcoming "
      "FROM documents WHERE active = 1 AND expiry_date IS NOT NULL AND expiry_date <> ''",
      [](const db::Row& r) -> DbResult<ExpiringDocuments> {
        return ExpiringDocuments{TRY(r.get<int64_t>("expired")), TRY(r.get<int64_t>("upcoming"))};
      },
      today, today, horizon));
  return row.value_or(ExpiringDocuments{});
}

}  // namespace mirelva::repositories::document_repository
