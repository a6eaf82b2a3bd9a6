// Departments: the create payload, the update payload built on it, and the row as answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// The argument of `create_department` and the body of POST /api/departments.
struct CreateDepartment {
  std::string code;
  std::string name;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(CreateDepartment, code, name, description);

// The argument of `update_department` and the body of PUT /api/departments/{id}: the record to
// change is the one `id` names.
struct UpdateDepartment : CreateDepartment {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateDepartment, id, (CreateDepartment), active);

// A `departments` row. The described fields are the answer, in column order; `created_by`, the
// table's last column, is read by hand after them and never answered.
struct DbDepartment : CreateDepartment {
  int64_t id = 0;
  int64_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbDepartment, id, (CreateDepartment), active, created_at);

}  // namespace mirelva::models
