// Rules and transactions of the departments. Writes check code and name, run in one immediate
// transaction with the code look-up and one audit row for the acting user, and answer the row
// read back on that transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/department_models.h"

namespace mirelva::services::department_service {

Result<std::vector<models::DbDepartment>> get_departments(db::Pool& pool);
Result<std::vector<models::DbDepartment>> get_departments_active(db::Pool& pool);
// Code and name are stored trimmed, the description as received.
Result<models::DbDepartment> create_department(db::Pool& pool, Acting by, models::CreateDepartment department);
Result<models::DbDepartment> update_department(db::Pool& pool, Acting by, models::UpdateDepartment department);
// Soft delete: `active` becomes 0; repeating it succeeds and is audited again.
Result<void> delete_department(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::department_service
