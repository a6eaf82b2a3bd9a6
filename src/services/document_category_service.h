// Rules of the document categories. No audit row and no acting user: categories are shared
// settings. Each write runs its checks, the write and the read-back in one transaction.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/document_models.h"

namespace mirelva::services::document_category_service {

inline constexpr std::string_view kCodeTakenText = "Codice categoria già in uso. Scegli un codice diverso.";
inline constexpr std::string_view kInUseText = "Impossibile eliminare: la categoria è associata a uno o più documenti.";

// All categories, by `sort_order`, then `name`.
Result<std::vector<models::DbDocumentCategory>> get_document_categories(db::Pool& pool);
// The active categories, same order.
Result<std::vector<models::DbDocumentCategory>> get_document_categories_active(db::Pool& pool);
// Code and name trimmed and at least 2 characters each (the code checked first); a code held by
// any category, inactive ones included, is refused.
Result<models::DbDocumentCategory> create_document_category(db::Pool& pool, const models::CreateDocumentCategory& c);
// As create; the category's own code passes. The code is checked before the row is looked for.
Result<models::DbDocumentCategory> update_document_category(db::Pool& pool, const models::UpdateDocumentCategory& c);
// Sets the category inactive (again for an inactive one); refused while any document, inactive
// ones included, names it.
Result<void> delete_document_category(db::Pool& pool, int64_t id);

}  // namespace mirelva::services::document_category_service
