/*
 * Keeps the `document_categories` table and counts the documents that point at a category. Full
 * reads take their column list from the description of `DbDocumentCategory` and decode with the
 * same description, so the SELECT and the struct stay in step. Deleting clears `active` and leaves
 * the row, so documents that name the category still find it.
 */
#include "repositories/document_category_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::document_category_repository {

using models::DbDocumentCategory;

Result<int64_t> create_document_category(db::Connection& c, const std::string& code, const std::string& name,
                                         const std::optional<std::string>& description, int64_t sort_order) {
  // `active` is the literal 1 and takes no bound value, so `sort_order` fills the fourth and last
  // placeholder.
  TRY(c.execute("INSERT INTO document_categories (code, name, description, active, sort_order) VALUES (?, ?, ?, 1, ?)",
                code, name, description, sort_order));
  return c.last_insert_rowid();
}

Result<DbDocumentCategory> get_document_category_by_id(db::Connection& c, int64_t id) {
  static const std::string sql =
      "SELECT " + db::columns<DbDocumentCategory>() + " FROM document_categories WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<DbDocumentCategory>, id));
  // An empty optional means the query ran and matched nothing; a failed query has already returned
  // through TRY.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<DbDocumentCategory>> get_document_category_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql =
      "SELECT " + db::columns<DbDocumentCategory>() + " FROM document_categories WHERE code = ?";
  return TRY(c.query_optional(sql, db::decode_row<DbDocumentCategory>, code));
}

Result<int64_t> update_document_category(db::Connection& c, const std::string& code, const std::string& name,
                                         const std::optional<std::string>& description, int64_t active,
                                         int64_t sort_order, int64_t id) {
  // Placeholders bind by position, so the arguments follow the SET list and `id` comes last.
  // `active` is among them, which lets this call bring a deleted category back.
  return TRY(c.execute(
      "UPDATE document_categories SET code = ?, name = ?, description = ?, active = ?, sort_order = ? WHERE id = ?",
      code, name, description, active, sort_order, id));
}

Result<std::vector<DbDocumentCategory>> get_document_categories(db::Connection& c) {
  static const std::string sql =
      "SELECT " + db::columns<DbDocumentCategory>() + " FROM document_categories ORDER BY sort_order, name";
  return TRY(c.query(sql, db::decode_row<DbDocumentCategory>));
}

Result<std::vector<DbDocumentCategory>> get_document_categories_active(db::Connection& c) {
  // The order must stay equal to that of the full list: `name` decides between categories sharing
  // a `sort_order`.
  static const std::string sql = "SELECT " + db::columns<DbDocumentCategory>() +
                                 " FROM document_categories WHERE active = 1 ORDER BY sort_order, name";
  return TRY(c.query(sql, db::decode_row<DbDocumentCategory>));
}

Result<int64_t> count_documents_by_category(db::Connection& c, int64_t id) {
  // The documents' own `active` is not tested, so a category used only by inactive documents still
  // counts as used.
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) AS cnt FROM documents WHERE category_id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, id));
  return n.value_or(0);
}

Result<int64_t> delete_document_category(db::Connection& c, int64_t id) {
  // A result of 0 means that no row has the id, not that the category was already inactive.
  return TRY(c.execute("UPDATE document_categories SET active = 0 WHERE id = ?", id));
}

Result<std::vector<CategoryName>> get_category_names(db::Connection& c) {
  return TRY(c.query("SELECT id, name FROM document_categories", db::decode_row<CategoryName>));
}

}  // namespace mirelva::repositories::document_category_repository
