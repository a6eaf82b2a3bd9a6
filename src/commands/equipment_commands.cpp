// Page commands of the equipment. Writes act as the logged-in user; failures answer
// {"message": text}, and the commands write no log line of their own.
#include "commands/dispatcher.h"
#include "models/equipment_models.h"
#include "services/equipment_service.h"

namespace mirelva::commands::equipment_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::equipment_commands";
namespace {
namespace service = services::equipment_service;
}  // namespace

Reply get_equipment(Call& c) { return c.reply(service::get_equipment(c.pool())); }

Reply create_equipment(Call& c, Acting by, models::CreateEquipment equipment) {
  return c.reply(service::create_equipment(c.pool(), by, std::move(equipment)));
}

Reply update_equipment(Call& c, Acting by, models::UpdateEquipment equipment) {
  return c.reply(service::update_equipment(c.pool(), by, std::move(equipment)));
}

Reply delete_equipment(Call& c, Acting by, int64_t equipment_id) {
  return c.reply(service::delete_equipment(c.pool(), by, equipment_id));
}

MIRELVA_REGISTER_COMMAND(get_equipment);
MIRELVA_REGISTER_COMMAND(create_equipment);
MIRELVA_REGISTER_COMMAND(update_equipment);
MIRELVA_REGISTER_COMMAND(delete_equipment);

}  // namespace mirelva::commands::equipment_commands
