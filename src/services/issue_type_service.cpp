#include "services/issue_type_service.h"

#include "core/log.h"
#include "repositories/issue_type_repository.h"
#include "util/unicode_text.h"

namespace mirelva::services::issue_type_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::issue_type_service";
constexpr std::string_view kCodeInUse = "Codice tipo già in uso. Scegli un codice diverso.";
namespace repo = repositories::issue_type_repository;

Result<repo::IssueTypeWrite> check(int64_t category_id, const std::string& code, const std::string& name,
                                   const std::optional<std::string>& description,
                                   const std::optional<std::string>& severity) {
  repo::IssueTypeWrite w{category_id, util::trim_unicode(code), util::trim_unicode(name), description, severity};
  if (util::utf8_length(w.code) < 2)
    return std::unexpected(AppError::validation("Il codice del tipo deve essere di almeno 2 caratteri"));
  if (util::utf8_length(w.name) < 2)
    return std::unexpected(AppError::validation("La denominazione del tipo deve essere di almeno 2 caratteri"));
  if (category_id < 1) return std::unexpected(AppError::validation("Seleziona una categoria per il tipo di problema"));
  return w;
}
}  // namespace

Result<std::vector<models::DbIssueType>> get_issue_types(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_issue_types(*c);
}

Result<models::DbIssueType> create_issue_type(db::Pool& pool, int64_t user_id, const models::CreateIssueType& p) {
  auto w = TRY(check(p.issue_category_id, p.code, p.name, p.description, p.severity_default));
  int64_t id;
  {
    auto tx = TRY_DB(pool.begin_immediate());
    if (TRY(repo::get_issue_type_by_code(tx.conn(), w.code)))
      return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    id = TRY(repo::create_issue_type(tx.conn(), w, user_id));
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_type_by_id(*c, static_cast<int32_t>(id)));
  log::debug(kLog, "Created issue type with id={}", id);
  return row;
}

Result<models::DbIssueType> update_issue_type(db::Pool& pool, int64_t user_id, const models::UpdateIssueType& p) {
  auto w = TRY(check(p.issue_category_id, p.code, p.name, p.description, p.severity_default));
  {
    auto tx = TRY_DB(pool.begin_immediate());
    auto holder = TRY(repo::get_issue_type_by_code(tx.conn(), w.code));
    if (holder && holder->id != p.id) return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    int64_t changed = TRY(repo::update_issue_type(tx.conn(), p.id, w, p.active, user_id));
    if (changed == 0) return std::unexpected(AppError::not_found());
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_type_by_id(*c, p.id));
  log::debug(kLog, "Updated issue type with id={}", p.id);
  return row;
}

Result<void> delete_issue_type(db::Pool& pool, int32_t id) {
  auto c = TRY_DB(pool.acquire());
  if (TRY(repo::deactivate_issue_type(*c, id)) == 0) return std::unexpected(AppError::not_found());
  log::debug(kLog, "Deleted issue type with id={}", id);
  return {};
}

}  // namespace mirelva::services::issue_type_service
