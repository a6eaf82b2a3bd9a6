/*
 * Stores document rows and lists the records a document may refer to. Writes bind the payload's
 * fields by position, and removal only clears `active`. The option lists come in two forms, whole
 * and paged. A page resumes after the key of the last row already seen instead of skipping a
 * count, so each paged statement needs its order and its key comparison to agree. Both paged forms
 * pass through one helper that binds the key and splits each row into option and key.
 */
#include "repositories/document_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::document_repository {

using models::DbDocument;

Result<int64_t> insert_document(db::Connection& c, const models::CreateDocument& d, int64_t created_by) {
  // Twelve payload values come first, then the literal 1 for `active`, then `created_by`; a new
  // column needs its place in all three lists.
  TRY(
      c.execute("INSERT INTO documents (category_id, title, description, file_name, file_path, file_size, mime_type, "
                "issue_date, expiry_date, issuer_name, reference_table, reference_id, active, created_by) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
                d.category_id, d.title, d.description, d.file_name, d.file_path, d.file_size, d.mime_type, d.issue_date,
                d.expiry_date, d.issuer_name, d.reference_table, d.reference_id, created_by));
  return c.last_insert_rowid();
}

Result<int64_t> update_document(db::Connection& c, const models::UpdateDocument& d, int64_t updated_by) {
  // The creation columns are not in the SET list and keep their values. `updated_by` and `d.id`
  // fill the last two placeholders, after `active`.
  return TRY(
      c.execute("UPDATE documents SET category_id = ?, title = ?, description = ?, file_name = ?, file_path = ?, "
                "file_size = ?, mime_type = ?, issue_date = ?, expiry_date = ?, issuer_name = ?, reference_table = ?, "
                "reference_id = ?, active = ?, updated_at = CURRENT_TIMESTAMP, updated_by = ? WHERE id = ?",
                d.category_id, d.title, d.description, d.file_name, d.file_path, d.file_size, d.mime_type, d.issue_date,
                d.expiry_date, d.issuer_name, d.reference_table, d.reference_id, d.active, updated_by, d.id));
}

Result<int64_t> set_document_inactive(db::Connection& c, int64_t id) {
  return TRY(c.execute("UPDATE documents SET active = 0 WHERE id = ?", id));
}

Result<DbDocument> get_document_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<DbDocument>() + " FROM documents WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<DbDocument>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<std::string>> get_document_path(db::Connection& c, int64_t id) {
  // Only the path is read, so the caller needs no full row decode; a missing row is an empty
  // optional here, not an error.
  return TRY(c.query_optional(
      "SELECT file_path FROM documents WHERE id = ?",
      [](const db::Row& r) -> DbResult<std::string> { return r.text(0); }, id));
}

Result<std::vector<DbDocument>> get_active_documents(db::Connection& c) {
  static const std::string sql =
      "SELECT " + db::columns<DbDocument>("d") + " FROM documents d WHERE d.active = 1 ORDER BY d.created_at DESC";
  return TRY(c.query(sql, db::decode_row<DbDocument>));
}

// The three reads below take the other subjects' tables as they stand; a lot's status is the
// code of its `lot_status` row.
namespace {
// Ends after a complete WHERE clause, so only an ORDER BY or a further AND may be appended.
const std::string kNcOptions =
    "SELECT dci.id AS id, COALESCE(dci.description, '') AS description, dc.protocol_number AS protocol_number "
    "FROM delivery_control_issues dci INNER JOIN delivery_controls dc ON dc.id = dci.delivery_control_id "
    "WHERE dci.issue_type_id IS NOT NULL ";
const std::string kNcOrder = "ORDER BY dc.protocol_number, dci.id";
// Lots of one number by id.
const std::string kLotOptions =
    "SELECT l.id, l.number AS lot_number, f.name AS food_name FROM lots l "
    "INNER JOIN foods f ON f.id = l.food_id "
    "INNER JOIN lot_status ls ON ls.id = l.status_id AND ls.code = 'active' ";
// The id settles the order of lots sharing a number; the paged read relies on this to neither
// repeat nor lose one of them.
const std::string kLotOrder = "ORDER BY l.number, l.id";
// Incidents detected at the same time, newest id first.
const std::string kIncidentOptions =
    "SELECT id, description FROM temperature_incidents WHERE (resolved_at IS NULL OR resolved_at = '') ";
const std::string kIncidentOrder = "ORDER BY detected_at DESC, id DESC";

// Rows of a page: the option in its first columns, then the key's text and id.
template <class T>
Result<std::vector<KeyedOption<T>>> keyed(db::Connection& c, const std::string& sql, const OptionKey* after,
                                          int64_t limit) {
  // The key is taken from the end of the row, so options of different widths share this code: a
  // lot row has 5 columns and its key at 3 and 4, an incident row has 4 and its key at 2 and 3.
  auto decode = [](const db::Row& r) -> DbResult<KeyedOption<T>> {
    KeyedOption<T> out;
    out.option = TRY(db::decode_row<T>(r));
    const int n = r.size();
    out.key.text = r.text(n - 2);
    out.key.id = r.int64(n - 1);
    return out;
  };
  // A first-page statement uses only `?3`, but SQLite counts parameters up to the highest number,
  // so there are still three to bind; the two nulls fill `?1` and `?2`.
  if (!after) return TRY(c.query(sql, decode, nullptr, nullptr, limit));
  return TRY(c.query(sql, decode, after->text, after->id, limit));
}
}  // namespace

Result<std::vector<NcOption>> get_nc_options(db::Connection& c) {
  static const std::string sql = kNcOptions + kNcOrder;
  return TRY(c.query(sql, db::decode_row<NcOption>));
}

Result<std::vector<LotOption>> get_active_lot_options(db::Connection& c) {
  static const std::string sql = kLotOptions + kLotOrder;
  return TRY(c.query(sql, db::decode_row<LotOption>));
}

Result<std::vector<LotOption>> get_referenced_lot_options(db::Connection& c) {
  // `reference_id` is an id in whichever table `reference_table` names, so the filter on 'lots'
  // keeps equal ids of other tables out. IN also gives a lot once when several documents refer to
  // it.
  return TRY(
      c.query("SELECT l.id, l.number AS lot_number, f.name AS food_name FROM lots l "
              "INNER JOIN foods f ON f.id = l.food_id WHERE l.id IN (SELECT reference_id FROM documents "
              "WHERE active = 1 AND reference_table = 'lots' AND reference_id IS NOT NULL) ORDER BY l.id",
              db::decode_row<LotOption>));
}

Result<std::vector<IncidentOption>> get_open_incident_options(db::Connection& c) {
  static const std::string sql = kIncidentOptions + kIncidentOrder;
  return TRY(c.query(sql, db::decode_row<IncidentOption>));
}

Result<std::vector<KeyedOption<NcOption>>> get_nc_options_after(db::Connection& c, const OptionKey* after,
                                                                int64_t limit) {
  // The inner SELECT names the key columns, so that the outer query can filter and sort on
  // `key_text` and `key_id`.
  static const std::string columns =
      "SELECT * FROM (SELECT dci.id AS id, COALESCE(dci.description, '') AS description, dc.protocol_number AS "
      "protocol_number, dc.protocol_number AS key_text, dci.id AS key_id "
      "FROM delivery_control_issues dci INNER JOIN delivery_controls dc ON dc.id = dci.delivery_control_id "
      "WHERE dci.issue_type_id IS NOT NULL) ";
  static const std::string first = columns + "ORDER BY key_text, key_id LIMIT ?3";
  // Row values compare left to right: after ("B", 7), ("B", 9) and ("C", 1) follow, while ("B", 5)
  // does not.
  static const std::string next = columns + "WHERE (key_text, key_id) > (?1, ?2) ORDER BY key_text, key_id LIMIT ?3";
  return keyed<NcOption>(c, after ? next : first, after, limit);
}

Result<std::vector<KeyedOption<LotOption>>> get_active_lot_options_after(db::Connection& c, const OptionKey* after,
                                                                         int64_t limit) {
  // On the lot number's index, which holds the id after the number.
  static const std::string columns =
      "SELECT l.id, l.number AS lot_number, f.name AS food_name, l.number, l.id FROM lots l INDEXED BY idx_lots_number "
      "INNER JOIN foods f ON f.id = l.food_id "
      "INNER JOIN lot_status ls ON ls.id = l.status_id AND ls.code = 'active' ";
  static const std::string first = columns + kLotOrder + " LIMIT ?3";
  // The status test sits in the join, which leaves room for this WHERE. INDEXED BY makes the
  // statement fail to prepare if `idx_lots_number` is missing or cannot be used.
  static const std::string next = columns + "WHERE (l.number, l.id) > (?1, ?2) " + kLotOrder + " LIMIT ?3";
  return keyed<LotOption>(c, after ? next : first, after, limit);
}

Result<std::vector<KeyedOption<IncidentOption>>> get_open_incident_options_after(db::Connection& c,
                                                                                 const OptionKey* after,
                                                                                 int64_t limit) {
  static const std::string columns =
      "SELECT id, description, detected_at, id FROM temperature_incidents WHERE (resolved_at IS NULL OR resolved_at = "
      "'') ";
  static const std::string first = columns + kIncidentOrder + " LIMIT ?3";
  // The order is descending, so the next rows are those with the smaller key: after id 7, an
  // incident detected at the same time with id 5 follows. The base text already has a WHERE, hence
  // AND.
  static const std::string next = columns + "AND (detected_at, id) < (?1, ?2) " + kIncidentOrder + " LIMIT ?3";
  return keyed<IncidentOption>(c, after ? next : first, after, limit);
}

Result<ExpiringDocuments> count_expiring_documents(db::Connection& c, const std::string& today,
                                                   const std::string& horizon) {
  // `today` is bound twice because each SUM has its own test. A document expiring today is
  // upcoming, one expiring on `horizon` is too, and a later one is in neither count. SUM over no
  // rows is NULL, which COALESCE turns into 0.
  auto row = TRY(c.query_optional(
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
