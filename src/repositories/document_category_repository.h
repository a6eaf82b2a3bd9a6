// SQL of the `document_categories` table. Every operation runs on the connection it is given: a
// pooled connection, or the connection of the caller's open transaction (tx.conn()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/document_models.h"

namespace mirelva::repositories::document_category_repository {

// Inserts an active category; gives the new id. A code already held breaks the unique index: a
// Database error whose code is SQLite's unique-constraint code.
Result<int64_t> create_document_category(db::Connection& c, const std::string& code, const std::string& name,
                                         const std::optional<std::string>& description, int64_t sort_order);
// The category `id`; no row is the database's row-not-found error.
Result<models::DbDocumentCategory> get_document_category_by_id(db::Connection& c, int64_t id);
// The category holding `code` exactly, active or not.
Result<std::optional<models::DbDocumentCategory>> get_document_category_by_code(db::Connection& c,
                                                                                const std::string& code);
// Gives the number of matched rows.
Result<int64_t> update_document_category(db::Connection& c, const std::string& code, const std::string& name,
                                         const std::optional<std::string>& description, int64_t active,
                                         int64_t sort_order, int64_t id);
// All categories, by `sort_order`, then `name`.
Result<std::vector<models::DbDocumentCategory>> get_document_categories(db::Connection& c);
// The active categories, same order.
Result<std::vector<models::DbDocumentCategory>> get_document_categories_active(db::Connection& c);
// Documents naming the category, inactive ones included.
Result<int64_t> count_documents_by_category(db::Connection& c, int64_t id);
// Sets `active` to 0; gives the number of matched rows (an inactive row counts).
Result<int64_t> delete_document_category(db::Connection& c, int64_t id);

// The id and name of every category, active or not (the names the document register shows).
struct CategoryName {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(CategoryName, id, name);
Result<std::vector<CategoryName>> get_category_names(db::Connection& c);

}  // namespace mirelva::repositories::document_category_repository
