// Storage types and storage units: the rows as read, the unit as listed with its types, and the
// payloads of the page commands and of the LAN routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// A `storage_types` row; also the element of a listed unit's `storage_types`.
struct DbStorageType {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(DbStorageType, id, name);

// The argument of `create_storage_type` and the body of POST and PUT /api/storage-types.
struct CreateStorageTypeDto {
  std::string name;
};
MIRELVA_PAYLOAD(CreateStorageTypeDto, name);

// The argument of `update_storage_type`.
struct UpdateStorageTypeDto {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(UpdateStorageTypeDto, id, name);

// What a unit is: its code, name, place and allowed temperature range.
struct StorageUnitData {
  std::string code;
  std::string name;
  std::optional<std::string> room_location;
  std::optional<double> min_temperature;
  std::optional<double> max_temperature;
};
MIRELVA_PAYLOAD(StorageUnitData, code, name, room_location, min_temperature, max_temperature);

// A `storage_units` row, its columns in table order.
struct DbStorageUnit : StorageUnitData {
  int64_t id = 0;
  int64_t active = 0;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbStorageUnit, id, (StorageUnitData), active, created_by);

// A unit as listed, with its types in type-name order.
struct StorageUnitWithTypes : StorageUnitData {
  int64_t id = 0;
  std::vector<DbStorageType> storage_types;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(StorageUnitWithTypes, id, (StorageUnitData), storage_types, created_by);

// The argument of `save_storage_unit`: id 0 creates a unit. `created_by` is read but never
// trusted: the unit is written by the logged-in user.
struct StorageUnitFromFEDto : StorageUnitData {
  int64_t id = 0;
  std::vector<int64_t> storage_types;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(StorageUnitFromFEDto, id, (StorageUnitData), storage_types, created_by);

// The body of POST /api/storage-units and PUT /api/storage-units/{id}; a missing
// `storage_types` is an empty list.
struct StorageUnitPayload : StorageUnitData {
  std::optional<std::vector<int64_t>> storage_types;
};
MIRELVA_PAYLOAD(StorageUnitPayload, (StorageUnitData), storage_types);

}  // namespace mirelva::models
