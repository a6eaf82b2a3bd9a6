// Page commands of food labels. A failure answers {"message": text}; the only log line is the one
// a database error writes.
#include "commands/dispatcher.h"
#include "models/label_models.h"
#include "services/label_service.h"

namespace mirelva::commands::label_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::label_commands";
namespace {
namespace service = services::label_service;
}  // namespace

// Needs no logged-in user.
Reply get_label_data(Call& c, int64_t lot_id) { return c.reply(service::get_label_data(c.pool(), lot_id)); }

Reply get_label_templates(Call& c, Acting by) { return c.reply(service::get_label_templates(c.pool(), by)); }

MIRELVA_REGISTER_COMMAND(get_label_data);
MIRELVA_REGISTER_COMMAND(get_label_templates);

}  // namespace mirelva::commands::label_commands
