#include "services/issue_type_service.h"

#include "core/log.h"
#include "repositories/issue_type_repository.h"
#include "util/unicode_text.h"

namespace mirelva::services::issue_type_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::issue_type_service";
constexpr std::string_view kCodeInUse = "Codice tipo già in uso. Scegli un codice diverso.";
namespace repo = repositories::issue_type_repository;

// The record with its code and name trimmed, or the refusal of a code or name too short or of a
// missing category.
template <class R>
Result<R> checked(const R& rec) {
  R r = rec;
  r.code = util::trim_unicode(r.code);
  r.name = util::trim_unicode(r.name);
  if (util::utf8_length(r.code) < 2)
    return std::unexpected(AppError::validation("Il codice del tipo deve essere di almeno 2 caratteri"));
  if (util::utf8_length(r.name) < 2)
    return std::unexpected(AppError::validation("La denominazione del tipo deve essere di almeno 2 caratteri"));
  if (r.issue_category_id < 1)
    return std::unexpected(AppError::validation("Seleziona una categoria per il tipo di problema"));
  return r;
}
}  // namespace

Result<std::vector<models::DbIssueType>> get_issue_types(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_issue_types(*c);
}

Result<models::DbIssueType> create_issue_type(db::Pool& pool, Acting by, const models::CreateIssueType& p) {
  auto rec = TRY(checked(p));
  int64_t id;
  {
    auto tx = TRY_DB(pool.begin_immediate());
    if (TRY(repo::get_issue_type_by_code(tx.conn(), rec.code)))
      return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    id = TRY(repo::create_issue_type(tx.conn(), rec, by.id));
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_type_by_id(*c, static_cast<int32_t>(id)));
  log::debug(kLog, "Created issue type with id={}", id);
  return row;
}

Result<models::DbIssueType> update_issue_type(db::Pool& pool, Acting by, const models::UpdateIssueType& p) {
  auto rec = TRY(checked(p));
  {
    auto tx = TRY_DB(pool.begin_immediate());
    auto holder = TRY(repo::get_issue_type_by_code(tx.conn(), rec.code));
    if (holder && holder->id != rec.id) return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    if (TRY(repo::update_issue_type(tx.conn(), rec, by.id)) == 0) return std::unexpected(AppError::not_found());
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_type_by_id(*c, rec.id));
  log::debug(kLog, "Updated issue type with id={}", rec.id);
  return row;
}

Result<void> delete_issue_type(db::Pool& pool, int32_t id) {
  auto c = TRY_DB(pool.acquire());
  if (TRY(repo::deactivate_issue_type(*c, id)) == 0) return std::unexpected(AppError::not_found());
  log::debug(kLog, "Deleted issue type with id={}", id);
  return {};
}

}  // namespace mirelva::services::issue_type_service
