// Rules and transactions of the storage units and the storage types. Every write runs in one
// transaction with its checks and adds one audit row for the acting user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/storage_models.h"

namespace mirelva::services::storage_unit_service {

inline constexpr std::string_view kUnitInsertedText = "Dispositivo inserito correttamente";
inline constexpr std::string_view kUnitUpdatedText = "Dispositivo aggiornato correttamente";
inline constexpr std::string_view kUnitDeletedText = "Dispositivo eliminato correttamente";
inline constexpr std::string_view kUnitInUseText = "Unità di conservazione in uso: impossibile eliminarla";
inline constexpr std::string_view kTypeLinkedText =
    "Impossibile eliminare: la tipologia è associata a uno o più dispositivi di conservazione.";

// ---- storage units
// Units in name order, each with its types in type-name order (two queries).
Result<std::vector<models::StorageUnitWithTypes>> get_storage_units(db::Pool& pool);
// Creates the unit when `id` is 0, otherwise changes the unit `id` (NotFound when there is
// none), and replaces its links by `types`. Code and name are stored trimmed; a missing
// temperature is stored as NULL. The unit is created and audited as `by`.
Result<std::string> save_storage_unit(db::Pool& pool, Acting by, int64_t id, const models::StorageUnitData& rec,
                                      const std::vector<int64_t>& types);
// Deletes the unit and its links; refused (kUnitInUseText) while placements or temperature
// readings name it.
Result<std::string> delete_storage_unit(db::Pool& pool, Acting by, int64_t id);

// ---- storage types
Result<std::vector<models::DbStorageType>> get_all_storage_types(db::Pool& pool);
Result<models::DbStorageType> create_storage_type(db::Pool& pool, Acting by, const std::string& name);
Result<models::DbStorageType> update_storage_type(db::Pool& pool, Acting by, int64_t id, const std::string& name);
// Refused (kTypeLinkedText) while a unit is linked to the type.
Result<void> delete_storage_type(db::Pool& pool, Acting by, int64_t id);

}  // namespace mirelva::services::storage_unit_service
