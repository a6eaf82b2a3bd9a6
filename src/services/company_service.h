// Rules and transactions of the company registry, the owner company and the bulk import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/company_models.h"
#include "models/user_models.h"

namespace mirelva::services::company_service {

inline constexpr std::string_view kSavedText = "Dati salvati correttamente";
inline constexpr std::string_view kDeletedText = "I dati sono stati cancellati";
inline constexpr std::string_view kOwnerSavedText = "Dati inseriti correttamente";
inline constexpr std::string_view kOwnerOnlyText = "Solo il titolare può salvare i dati aziendali";

Result<std::vector<models::DbCompany>> get_companies(db::Pool& pool);
Result<std::vector<models::DbCompany>> get_companies_by_type(db::Pool& pool, const std::string& company_type);
// A page of the list above (of one type when `company_type` is given): at most `limit` companies
// after `after` in the list's order, from the first when `after` is null. Each page is its own
// short read.
Result<std::vector<models::DbCompany>> get_companies_page(db::Pool& pool,
                                                          const std::optional<std::string>& company_type,
                                                          const models::DbCompany* after, int64_t limit);
inline constexpr std::string_view kInternalType = "internal";

// The new row id in decimal digits; the row is created by `by`. A company of type `internal`
// is created by the owner only (kOwnerOnlyText); changing a company to or from that type too.
Result<std::string> insert_company(db::Pool& pool, Acting by, const models::CompanyData& rec);
// `by` is the user who asks (the logged-in user, or the owner of the LAN token). Any user may
// change or delete other companies; the owner company's row is reserved to the owner
// (kOwnerOnlyText), checked in the transaction of the write.
Result<std::string> update_company(db::Pool& pool, Acting by, const models::DtoCompany& rec);
Result<std::string> delete_company(db::Pool& pool, Acting by, int64_t id);

// Inserts, in one transaction, every record whose VAT number has at least 11 characters and is
// not held yet (trimmed comparison, earlier records of the same import included); the others
// are skipped with a message. Every inserted row is created by `by`. Gives the summary.
Result<std::string> import_producers(db::Pool& pool, Acting by, const std::vector<models::DbCompany>& records);

Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Pool& pool);
Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Connection& c);
// The id of the owner company as stored now (the row `company_id` names), if there is one: what
// the productions, from the pages and from the LAN, are made for.
Result<std::optional<int64_t>> owner_company_id(db::Pool& pool);

// The owner-company writes are reserved to the owner: `by` must be an active user whose role is
// owner in the database (kOwnerOnlyText otherwise), checked in the transaction of the write.
// Inserts the owner's row created by `by` and points `company_id` at it; writes `gs1_prefix`
// when given and `company_category` always. Gives the new row id.
Result<int64_t> insert_owner_company(db::Pool& pool, Acting by, const models::OwnerDtoCompany& rec);
// Updates the row `rec.id` and writes `gs1_prefix` (empty when absent) and `company_category`.
Result<void> update_owner_company(db::Pool& pool, Acting by, const models::OwnerDtoCompany& rec);

}  // namespace mirelva::services::company_service
