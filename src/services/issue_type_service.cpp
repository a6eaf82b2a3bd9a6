/*
 * Plugs the issue types into the same CodedCatalogue template that serves the issue categories,
 * adding the rule that a type must name a category. The public functions only forward to
 * Catalogue; what is particular to issue types sits in the IssueTypes struct.
 */
#include "services/issue_type_service.h"

#include "repositories/issue_type_repository.h"
#include "services/coded_catalogue.h"

namespace mirelva::services::issue_type_service {
namespace {
namespace repo = repositories::issue_type_repository;

// The template reaches these members by name, so they mirror those of IssueCategories; a member
// renamed in one struct alone would no longer fit the shared template.
struct IssueTypes {
  using Row = models::DbIssueType;
  using Create = models::CreateIssueType;
  using Update = models::UpdateIssueType;
  static constexpr std::string_view kLog = "mirelva_lib::services::issue_type_service";
  static constexpr std::string_view kNoun = "issue type";
  static constexpr std::string_view kCodeTooShort = "Il codice del tipo deve essere di almeno 2 caratteri";
  static constexpr std::string_view kNameTooShort = "La denominazione del tipo deve essere di almeno 2 caratteri";
  static constexpr std::string_view kCodeInUse = "Codice tipo già in uso. Scegli un codice diverso.";
  // These six bind the catalogue to the issue type repository, and their signatures have to suit
  // the template's calls.
  static constexpr auto all = repo::get_issue_types;
  static constexpr auto by_code = repo::get_issue_type_by_code;
  static constexpr auto by_id = repo::get_issue_type_by_id;
  static constexpr auto insert = repo::create_issue_type;
  static constexpr auto rewrite = repo::update_issue_type;
  static constexpr auto deactivate = repo::deactivate_issue_type;

  // A type belongs to a category.
  static Result<void> check(const Create& r) {
    // Refuses 0 and negative ids, while 1 passes. Whether a category with that id exists is not
    // looked up here.
    if (r.issue_category_id < 1)
      return std::unexpected(AppError::validation("Seleziona una categoria per il tipo di problema"));
    return {};
  }
};
using Catalogue = CodedCatalogue<IssueTypes>;
}  // namespace

Result<std::vector<models::DbIssueType>> get_issue_types(db::Pool& pool) { return Catalogue::list(pool); }

Result<models::DbIssueType> create_issue_type(db::Pool& pool, Acting by, const models::CreateIssueType& p) {
  return Catalogue::create(pool, by, p);
}

Result<models::DbIssueType> update_issue_type(db::Pool& pool, Acting by, const models::UpdateIssueType& p) {
  return Catalogue::update(pool, by, p);
}

// As with the categories, removal is given the id but no acting user.
Result<void> delete_issue_type(db::Pool& pool, int32_t id) { return Catalogue::remove(pool, id); }

}  // namespace mirelva::services::issue_type_service
