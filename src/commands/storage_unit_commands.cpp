// Page commands of the storage units and the storage types. Every write acts as the logged-in
// user.
#include "commands/dispatcher.h"
#include "models/storage_models.h"
#include "services/storage_unit_service.h"

namespace mirelva::commands::storage_unit_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::storage_unit_commands";
namespace {
namespace service = services::storage_unit_service;
}  // namespace

// Reads take no Acting; the writes below do, and pass it right after the pool.
Reply get_storage_units(Call& c) {
  return c.reply(service::get_storage_units(c.pool()), "Failed to load get_storage_units: {}");
}

// The unit is written by the logged-in user, whatever `created_by` the page sends.
Reply save_storage_unit(Call& c, Acting by, models::StorageUnitFromFEDto data) {
  // The id and the storage types go in as arguments of their own beside the whole payload, so a
  // change in how the page sends either one has to be followed here.
  return c.reply(service::save_storage_unit(c.pool(), by, data.id, data, data.storage_types),
                 "Failed to save_storage_unit: {}");
}

Reply delete_storage_unit(Call& c, Acting by, int64_t id) {
  return c.reply(service::delete_storage_unit(c.pool(), by, id), "Failed to delete_storage_unit: {}");
}

Reply get_all_storage_types(Call& c) {
  return c.reply(service::get_all_storage_types(c.pool()), "Failed to load get_all_storage_types: {}");
}

// Only the name is taken out of the payload: a field added to the DTO does not reach the service
// until it is passed here too.
Reply create_storage_type(Call& c, Acting by, models::CreateStorageTypeDto data) {
  return c.reply(service::create_storage_type(c.pool(), by, data.name), "Failed to create_storage_type: {}");
}

// As in creation, the payload is unpacked here; the id picks the type and the name is its new
// value.
Reply update_storage_type(Call& c, Acting by, models::UpdateStorageTypeDto data) {
  return c.reply(service::update_storage_type(c.pool(), by, data.id, data.name), "Failed to update_storage_type: {}");
}

// The id is that of a storage type, not of a unit as in delete_storage_unit. Both are int64_t, so
// calling the wrong one of the two services would still compile.
Reply delete_storage_type(Call& c, Acting by, int64_t id) {
  return c.reply(service::delete_storage_type(c.pool(), by, id), "Failed to delete_storage_type: {}");
}

MIRELVA_REGISTER_COMMAND(get_storage_units);
MIRELVA_REGISTER_COMMAND(save_storage_unit);
MIRELVA_REGISTER_COMMAND(delete_storage_unit);
MIRELVA_REGISTER_COMMAND(get_all_storage_types);
MIRELVA_REGISTER_COMMAND(create_storage_type);
MIRELVA_REGISTER_COMMAND(update_storage_type);
MIRELVA_REGISTER_COMMAND(delete_storage_type);

}  // namespace mirelva::commands::storage_unit_commands
