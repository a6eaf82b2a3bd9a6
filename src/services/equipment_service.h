// Rules and transactions of the equipment. Writes check code, name and type, run in one
// immediate transaction with the code look-up and one audit row for the acting user, and answer
// the item read back on that transaction.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/equipment_models.h"

namespace mirelva::services::equipment_service {

// The nine equipment types, in the order the page lists them.
inline constexpr std::string_view kEquipmentTypes[] = {"oven",  "mixer",     "slicer", "grinder", "cooker",
                                                       "fryer", "packaging", "scale",  "other"};

// Every item in name order, deleted ones included.
Result<std::vector<models::EquipmentWithDepartment>> get_equipment(db::Pool& pool);
// Code and name are stored trimmed, everything else as received.
Result<models::EquipmentWithDepartment> create_equipment(db::Pool& pool, Acting by, models::CreateEquipment equipment);
Result<models::EquipmentWithDepartment> update_equipment(db::Pool& pool, Acting by, models::UpdateEquipment equipment);
// Soft delete: `active` becomes 0; repeating it succeeds and is audited again.
Result<void> delete_equipment(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::equipment_service
