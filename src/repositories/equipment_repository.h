// SQL of the equipment. Every read is one select of the item's columns with its department's
// name (LEFT JOIN: an id that names no department gives a null name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/equipment_models.h"

namespace mirelva::repositories::equipment_repository {

// Every item, deleted ones included, ascending by name (byte order).
Result<std::vector<models::DbEquipment>> get_all_equipment(db::Connection& c);
// The item `id`; no row is the database's row-not-found error.
Result<models::DbEquipment> get_equipment_by_id(db::Connection& c, int64_t id);
// The item holding `code` exactly, active or not.
Result<std::optional<models::DbEquipment>> get_equipment_by_code(db::Connection& c, const std::string& code);
// Inserts an active item; gives the new id.
Result<int64_t> create_equipment(db::Connection& c, const models::CreateEquipment& e, int64_t created_by);
// Sets every column of the payload on the item `e.id`, stamped with the database's current time
// and `updated_by`; gives the rows changed.
Result<int64_t> update_equipment(db::Connection& c, const models::UpdateEquipment& e, int64_t updated_by);
// Sets `active` to 0; gives the rows changed (a deleted item counts as changed).
Result<int64_t> deactivate_equipment(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::equipment_repository
