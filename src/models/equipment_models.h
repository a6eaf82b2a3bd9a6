// Equipment: the create payload, the update payload built on it, the item as answered with its
// department's name, and the full row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// The argument of `create_equipment` and the body of POST /api/equipment.
struct CreateEquipment {
  std::string code;
  std::string name;
  std::string equipment_type;
  std::optional<int64_t> department_id;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  std::optional<std::string> location;
  std::optional<std::string> purchase_date;
  std::optional<int64_t> maintenance_interval_days;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(CreateEquipment, code, name, equipment_type, department_id, brand, model, serial_number, location,
                purchase_date, maintenance_interval_days, notes);

// The argument of `update_equipment` and the body of PUT /api/equipment/{id}: the item to change
// is the one `id` names.
struct UpdateEquipment : CreateEquipment {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateEquipment, id, (CreateEquipment), active);

// An item as answered: its columns with the name of its department (null when the id names no
// department).
struct EquipmentWithDepartment : CreateEquipment {
  int64_t id = 0;
  std::optional<std::string> department_name;
  int64_t active = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(EquipmentWithDepartment, id, code, name, equipment_type, department_id, department_name, brand, model,
                serial_number, location, purchase_date, maintenance_interval_days, notes, active, created_at);

// The row every equipment query reads: the answer's columns, then who created and last changed
// the item (never answered).
struct DbEquipment : EquipmentWithDepartment {
  int64_t created_by = 0;
  std::optional<std::string> updated_at;
  std::optional<int64_t> updated_by;
};
MIRELVA_PAYLOAD(DbEquipment, (EquipmentWithDepartment), created_by, updated_at, updated_by);

}  // namespace mirelva::models
