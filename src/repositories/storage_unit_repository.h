// SQL of the storage units, their links to storage types, and the storage types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/storage_models.h"

namespace mirelva::repositories::storage_unit_repository {

// One link of a unit to a type, with the type's name.
struct UnitTypeLink {
  int64_t storage_id = 0;
  int64_t type_id = 0;
  std::string type_name;
};
MIRELVA_PAYLOAD(UnitTypeLink, storage_id, type_id, type_name);

// A unit id with the name of one type linked to it.
struct UnitTypeName {
  int64_t storage_id = 0;
  std::string type_name;
};
MIRELVA_PAYLOAD(UnitTypeName, storage_id, type_name);

// ---- storage units
// All units, ascending by name.
Result<std::vector<models::DbStorageUnit>> get_all_storage_units(db::Connection& c);
// Every link whose type row exists, ascending by type name.
Result<std::vector<UnitTypeLink>> get_all_storage_unit_types(db::Connection& c);
// Every link whose type row exists, as (unit id, type name), ascending by type name.
Result<std::vector<UnitTypeName>> get_unit_type_names(db::Connection& c);
// The first unit whose code equals `code` exactly.
Result<std::optional<models::DbStorageUnit>> get_storage_unit_by_code(db::Connection& c, const std::string& code);
// Inserts an active unit; gives the new id.
Result<int64_t> create_storage_unit(db::Connection& c, const models::StorageUnitData& rec, int64_t created_by);
// Sets code, name, place and range of the unit `id`; gives the number of changed rows.
Result<int64_t> update_storage_unit(db::Connection& c, int64_t id, const models::StorageUnitData& rec);
Result<void> delete_storage_unit_types(db::Connection& c, int64_t unit_id);
Result<void> add_storage_unit_type(db::Connection& c, int64_t unit_id, int64_t type_id);
Result<void> delete_storage_unit(db::Connection& c, int64_t id);
// Placements (open or closed) and temperature readings that name the unit.
Result<int64_t> count_storage_unit_uses(db::Connection& c, int64_t unit_id);

// ---- storage types
// All types, ascending by name (case-sensitive order).
Result<std::vector<models::DbStorageType>> get_all_storage_types(db::Connection& c);
Result<std::optional<models::DbStorageType>> get_storage_type_by_name(db::Connection& c, const std::string& name);
// The type `id`; no row is the database's row-not-found error.
Result<models::DbStorageType> get_storage_type_by_id(db::Connection& c, int64_t id);
Result<int64_t> create_storage_type(db::Connection& c, const std::string& name);
// Gives the number of changed rows.
Result<int64_t> update_storage_type(db::Connection& c, int64_t id, const std::string& name);
// Gives the number of deleted rows.
Result<int64_t> delete_storage_type(db::Connection& c, int64_t id);
// Links of units to the type.
Result<int64_t> count_storage_type_links(db::Connection& c, int64_t type_id);

}  // namespace mirelva::repositories::storage_unit_repository
