/*
 * Plugs the issue categories into the shared CodedCatalogue template. The IssueCategories struct
 * supplies the row types, texts, repository functions and extra check, and the public functions
 * forward to the resulting Catalogue, so a change to the common behaviour belongs in the template.
 */
#include "services/issue_category_service.h"

#include "repositories/issue_category_repository.h"
#include "services/coded_catalogue.h"

namespace mirelva::services::issue_category_service {
namespace {
namespace repo = repositories::issue_category_repository;

// CodedCatalogue receives nothing but this type and finds its parts by member name, so these names
// must match the ones the template uses.
struct IssueCategories {
  using Row = models::DbIssueCategory;
  using Create = models::CreateIssueCategory;
  using Update = models::UpdateIssueCategory;
  static constexpr std::string_view kLog = "mirelva_lib::services::issue_category_service";
  static constexpr std::string_view kNoun = "issue category";
  // Only the message: editing the number here does not move the limit itself.
  static constexpr std::string_view kCodeTooShort = "Il codice della categoria deve essere di almeno 2 caratteri";
  static constexpr std::string_view kNameTooShort =
      "La denominazione della categoria deve essere di almeno 2 caratteri";
  static constexpr std::string_view kCodeInUse = "Codice categoria già in uso. Scegli un codice diverso.";
  // Repository functions bound at compile time; no object of this struct is needed to call them.
  static constexpr auto all = repo::get_issue_categories;
  static constexpr auto by_code = repo::get_issue_category_by_code;
  static constexpr auto by_id = repo::get_issue_category_by_id;
  static constexpr auto insert = repo::create_issue_category;
  static constexpr auto rewrite = repo::update_issue_category;
  static constexpr auto deactivate = repo::deactivate_issue_category;

  // A category has no rule beyond its code and name.
  static Result<void> check(const Create&) { return {}; }
};
using Catalogue = CodedCatalogue<IssueCategories>;
}  // namespace

Result<std::vector<models::DbIssueCategory>> get_issue_categories(db::Pool& pool) { return Catalogue::list(pool); }

Result<models::DbIssueCategory> create_issue_category(db::Pool& pool, Acting by, const models::CreateIssueCategory& p) {
  return Catalogue::create(pool, by, p);
}

Result<models::DbIssueCategory> update_issue_category(db::Pool& pool, Acting by, const models::UpdateIssueCategory& p) {
  return Catalogue::update(pool, by, p);
}

// Takes no Acting, unlike create and update: only the id is passed on.
Result<void> delete_issue_category(db::Pool& pool, int32_t id) { return Catalogue::remove(pool, id); }

}  // namespace mirelva::services::issue_category_service
