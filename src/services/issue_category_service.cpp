#include "services/issue_category_service.h"

#include "core/log.h"
#include "repositories/issue_category_repository.h"
#include "util/unicode_text.h"

namespace mirelva::services::issue_category_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::issue_category_service";
constexpr std::string_view kCodeInUse = "Codice categoria già in uso. Scegli un codice diverso.";
namespace repo = repositories::issue_category_repository;

struct Checked {
  std::string code;
  std::string name;
};

Result<Checked> check(const std::string& code, const std::string& name) {
  Checked c{util::trim_unicode(code), util::trim_unicode(name)};
  if (util::utf8_length(c.code) < 2)
    return std::unexpected(AppError::validation("Il codice della categoria deve essere di almeno 2 caratteri"));
  if (util::utf8_length(c.name) < 2)
    return std::unexpected(AppError::validation("La denominazione della categoria deve essere di almeno 2 caratteri"));
  return c;
}
}  // namespace

Result<std::vector<models::DbIssueCategory>> get_issue_categories(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_issue_categories(*c);
}

Result<models::DbIssueCategory> create_issue_category(db::Pool& pool, int64_t user_id,
                                                      const models::CreateIssueCategory& p) {
  auto v = TRY(check(p.code, p.name));
  int64_t id;
  {
    auto tx = TRY_DB(pool.begin_immediate());
    if (TRY(repo::get_issue_category_by_code(tx.conn(), v.code)))
      return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    id = TRY(repo::create_issue_category(tx.conn(), v.code, v.name, p.description, user_id));
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_category_by_id(*c, static_cast<int32_t>(id)));
  log::debug(kLog, "Created issue category with id={}", id);
  return row;
}

Result<models::DbIssueCategory> update_issue_category(db::Pool& pool, int64_t user_id,
                                                      const models::UpdateIssueCategory& p) {
  auto v = TRY(check(p.code, p.name));
  {
    auto tx = TRY_DB(pool.begin_immediate());
    auto holder = TRY(repo::get_issue_category_by_code(tx.conn(), v.code));
    if (holder && holder->id != p.id) return std::unexpected(AppError::validation(std::string(kCodeInUse)));
    int64_t changed =
        TRY(repo::update_issue_category(tx.conn(), p.id, v.code, v.name, p.description, p.active, user_id));
    if (changed == 0) return std::unexpected(AppError::not_found());
    TRY_DB(tx.commit());
  }
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_issue_category_by_id(*c, p.id));
  log::debug(kLog, "Updated issue category with id={}", p.id);
  return row;
}

Result<void> delete_issue_category(db::Pool& pool, int32_t id) {
  auto c = TRY_DB(pool.acquire());
  if (TRY(repo::deactivate_issue_category(*c, id)) == 0) return std::unexpected(AppError::not_found());
  log::debug(kLog, "Deleted issue category with id={}", id);
  return {};
}

}  // namespace mirelva::services::issue_category_service
