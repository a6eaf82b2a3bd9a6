/*
 * Lists, creates, changes and deletes document categories, keeping their codes unique and refusing
 * to delete one that documents still use. Each write runs its look-ups, its change and any
 * read-back in one immediate transaction, and commits only when all have succeeded. A taken code
 * gets the same answer whether the look-up or the database's unique index finds it.
 */
#include "services/document_category_service.h"

#include <sqlite3.h>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/document_category_repository.h"
#include "util/unicode_text.h"

namespace mirelva::services::document_category_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::document_category_service";
namespace repo = repositories::document_category_repository;

AppError invalid(std::string_view text) { return AppError::validation(std::string(text)); }

// Trimmed copies of the input, which itself stays untouched; the writes must take code and name
// from here.
struct Checked {
  std::string code;
  std::string name;
};

Result<Checked> check(std::string_view code, std::string_view name) {
  Checked c{util::trim_unicode(code), util::trim_unicode(name)};
  if (util::utf8_length(c.code) < 2)
    return std::unexpected(invalid("Il codice della categoria deve essere di almeno 2 caratteri"));
  if (util::utf8_length(c.name) < 2)
    return std::unexpected(invalid("La denominazione della categoria deve essere di almeno 2 caratteri"));
  TRY(text_fields::check_name(c.code, "Codice"));
  TRY(text_fields::check_name(c.name, "Denominazione"));
  return c;
}

// The unique index on the code stands behind the look-up: a write that breaks it is answered as
// the look-up would have been, never with the database's text.
template <class T>
Result<T> code_taken_if_unique_broken(Result<T> r) {
  // This is SQLite's extended code for a unique index alone, so other constraint failures pass
  // through unchanged. The original error is logged first, because the answer no longer carries
  // it.
  if (!r && r.error().kind() == AppError::Kind::Database && r.error().db_error().code == SQLITE_CONSTRAINT_UNIQUE) {
    log_database_error(r.error());
    return std::unexpected(invalid(kCodeTakenText));
  }
  return r;
}

}  // namespace

Result<std::vector<models::DbDocumentCategory>> get_document_categories(db::Pool& pool) {
  // The inner function gathers a failed acquire and a failed query into one result, so both get
  // the same note below.
  auto r = [&]() -> Result<std::vector<models::DbDocumentCategory>> {
    auto c = TRY(pool.acquire());
    return repo::get_document_categories(*c);
  }();
  if (!r) return std::unexpected(r.error().noted(kLog, "Failed to retrieve document categories: {}"));
  return r;
}

Result<std::vector<models::DbDocumentCategory>> get_document_categories_active(db::Pool& pool) {
  auto r = [&]() -> Result<std::vector<models::DbDocumentCategory>> {
    auto c = TRY(pool.acquire());
    return repo::get_document_categories_active(*c);
  }();
  if (!r) return std::unexpected(r.error().noted(kLog, "Failed to retrieve active document categories: {}"));
  return r;
}

Result<models::DbDocumentCategory> create_document_category(db::Pool& pool, const models::CreateDocumentCategory& in) {
  auto v = TRY(check(in.code, in.name));
  // Immediate mode takes the write lock before the look-up, so no other connection can take the
  // code between the look-up and the insert.
  auto tx = TRY(pool.begin_immediate());
  if (TRY(repo::get_document_category_by_code(tx.conn(), v.code))) return std::unexpected(invalid(kCodeTakenText));
  // A missing sort order is passed on as 0.
  int64_t id = TRY(code_taken_if_unique_broken(
      repo::create_document_category(tx.conn(), v.code, v.name, in.description, in.sort_order.value_or(0))));
  auto row = TRY(repo::get_document_category_by_id(tx.conn(), id));
  TRY(tx.commit());
  log::debug(kLog, "Created document category with id={}", id);
  return row;
}

Result<models::DbDocumentCategory> update_document_category(db::Pool& pool, const models::UpdateDocumentCategory& in) {
  auto v = TRY(check(in.code, in.name));
  auto tx = TRY(pool.begin_immediate());
  auto holder = TRY(repo::get_document_category_by_code(tx.conn(), v.code));
  // Finding the category itself is no conflict: an update that keeps its code goes on.
  if (holder && holder->id != in.id) return std::unexpected(invalid(kCodeTakenText));
  // An absent sort order is passed as 0 here as well, so a caller that wants to keep 7 must send
  // 7.
  int64_t changed = TRY(code_taken_if_unique_broken(repo::update_document_category(
      tx.conn(), v.code, v.name, in.description, in.active, in.sort_order.value_or(0), in.id)));
  // No row changed means that the id does not exist; the function returns before the commit.
  if (changed == 0) return std::unexpected(AppError::not_found());
  auto row = TRY(repo::get_document_category_by_id(tx.conn(), in.id));
  TRY(tx.commit());
  log::debug(kLog, "Updated document category with id={}", in.id);
  return row;
}

Result<void> delete_document_category(db::Pool& pool, int64_t id) {
  auto tx = TRY(pool.begin_immediate());
  // Counted under the same write lock as the delete, so no document can join the category in
  // between. An unknown id without documents passes this check and ends as not found on the next
  // line.
  if (TRY(repo::count_documents_by_category(tx.conn(), id)) > 0) return std::unexpected(invalid(kInUseText));
  if (TRY(repo::delete_document_category(tx.conn(), id)) == 0) return std::unexpected(AppError::not_found());
  TRY(tx.commit());
  log::debug(kLog, "Deleted document category with id={}", id);
  return {};
}

}  // namespace mirelva::services::document_category_service
