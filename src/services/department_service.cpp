/*
 * Checks department input and hands each operation to the shared record_write helpers, which
 * receive the repository calls as callbacks. Create and update first trim and validate their own
 * copy of the input, then look the code up and write inside the callback, on the connection it is
 * given. Deletion only deactivates the row, so its code remains taken.
 */
#include "services/department_service.h"

#include "core/text_fields.h"
#include "repositories/department_repository.h"
#include "services/record_write.h"
#include "util/unicode_text.h"

namespace mirelva::services::department_service {
namespace {
namespace repo = repositories::department_repository;

constexpr record_write::Subject kDepartments{"departments", "mirelva_lib::services::department_service", "department"};
constexpr std::string_view kCodeTaken = "Codice reparto già in uso. Scegli un codice diverso.";

// Trims code and name in place and checks them, in this order.
Result<void> validate(models::CreateDepartment& d) {
  d.code = util::trim_unicode(d.code);
  d.name = util::trim_unicode(d.name);
  // Length is measured after trimming, so a code of one letter between spaces is refused.
  if (util::utf8_length(d.code) < 2)
    return std::unexpected(AppError::validation("Il codice del reparto deve essere di almeno 2 caratteri"));
  if (util::utf8_length(d.name) < 2)
    return std::unexpected(AppError::validation("La denominazione del reparto deve essere di almeno 2 caratteri"));
  TRY(text_fields::check_name(d.code, "Codice"));
  TRY(text_fields::check_name(d.name, "Denominazione"));
  return {};
}

// Codes stay taken by deleted departments too; `own` is the department being changed.
Result<void> check_code_free(db::Connection& c, const std::string& code, std::optional<int64_t> own) {
  auto holder = TRY(repo::get_department_by_code(c, code));
  // An empty own differs from every id, so on create any holder refuses the code. On update with
  // own 5, holder 5 passes and holder 7 is refused.
  if (holder && holder->id != own) return std::unexpected(AppError::validation(std::string(kCodeTaken)));
  return {};
}
}  // namespace

Result<std::vector<models::DbDepartment>> get_departments(db::Pool& pool) {
  return record_write::list(pool, kDepartments, "departments", repo::get_departments);
}

Result<std::vector<models::DbDepartment>> get_departments_active(db::Pool& pool) {
  return record_write::list(pool, kDepartments, "active departments", repo::get_departments_active);
}

Result<models::DbDepartment> create_department(db::Pool& pool, Acting by, models::CreateDepartment d) {
  // Runs before record_write, so bad input never reaches the database. It trims d in place, and
  // the callback sees the trimmed text because it captures d by reference.
  TRY(validate(d));
  return record_write::create(
      pool, by, kDepartments,
      [&](db::Connection& c) -> Result<int64_t> {
        TRY(check_code_free(c, d.code, std::nullopt));
        return repo::create_department(c, d, by.id);
      },
      repo::get_department_by_id);
}

Result<models::DbDepartment> update_department(db::Pool& pool, Acting by, models::UpdateDepartment d) {
  TRY(validate(d));
  return record_write::update(
      pool, by, kDepartments, d.id,
      [&](db::Connection& c) -> Result<int64_t> {
        // Passing the department's own id lets it be saved with its code unchanged.
        TRY(check_code_free(c, d.code, d.id));
        return repo::update_department(c, d);
      },
      repo::get_department_by_id);
}

Result<void> delete_department(db::Pool& pool, Acting by, int64_t id) {
  return record_write::remove(pool, by, kDepartments, id,
                              [&](db::Connection& c) { return repo::deactivate_department(c, id); });
}

}  // namespace mirelva::services::department_service
