// SQL of the `companies` table and of the owner-company read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/company_models.h"

namespace mirelva::repositories::company_repository {

// All rows, ascending by legal name.
Result<std::vector<models::DbCompany>> get_companies(db::Connection& c);
// Rows of one type (compared exactly), ascending by legal name.
Result<std::vector<models::DbCompany>> get_companies_by_type(db::Connection& c, const std::string& company_type);
// At most `limit` rows (of one type when `company_type` is given) that follow (`after_name`,
// `after_id`) in the order of legal name, then id: the order of the two lists above, read a
// page at a time.
Result<std::vector<models::DbCompany>> get_companies_after(db::Connection& c,
                                                           const std::optional<std::string>& company_type,
                                                           const std::string& after_name, int64_t after_id,
                                                           int64_t limit);
// The one insert of the table: `created_at` from the column default, `updated_at` now. Gives
// the new row id.
Result<int64_t> create_company(db::Connection& c, const models::CompanyData& rec, int64_t created_by);
// The one update: every data column and `updated_at`; an id naming no row changes nothing.
Result<void> update_company(db::Connection& c, const models::DtoCompany& rec);
Result<void> delete_company(db::Connection& c, int64_t id);
// Number of companies whose VAT number equals `vat` once both are trimmed.
Result<int64_t> count_companies_by_vat(db::Connection& c, const std::string& vat);
// The row named by the configuration key `company_id`, with `gs1_prefix` and
// `company_category`; none when the key is missing or names no row.
Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Connection& c);
// The stored type of the company `id`; none when there is no such row.
Result<std::optional<std::string>> get_company_type(db::Connection& c, int64_t id);
// The legal name of the lowest-id 'internal' company whose legal name is neither NULL nor
// empty; none when there is no such company. The configured owner is not consulted.
Result<std::optional<std::string>> get_internal_company_name(db::Connection& c);

}  // namespace mirelva::repositories::company_repository
