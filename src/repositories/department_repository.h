// SQL of the departments. Every read selects the table's seven columns in table order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/department_models.h"

namespace mirelva::repositories::department_repository {

// Every department, deleted ones included, ascending by name (byte order).
Result<std::vector<models::DbDepartment>> get_departments(db::Connection& c);
// The departments whose `active` is 1, ascending by name.
Result<std::vector<models::DbDepartment>> get_departments_active(db::Connection& c);
// The department `id`; no row is the database's row-not-found error.
Result<models::DbDepartment> get_department_by_id(db::Connection& c, int64_t id);
// The department holding `code` exactly, active or not.
Result<std::optional<models::DbDepartment>> get_department_by_code(db::Connection& c, const std::string& code);
// Inserts an active department; gives the new id.
Result<int64_t> create_department(db::Connection& c, const models::CreateDepartment& d, int64_t created_by);
// Sets code, name, description and active of the department `d.id`; gives the rows changed.
Result<int64_t> update_department(db::Connection& c, const models::UpdateDepartment& d);
// Sets `active` to 0; gives the rows changed (a deleted department counts as changed).
Result<int64_t> deactivate_department(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::department_repository
