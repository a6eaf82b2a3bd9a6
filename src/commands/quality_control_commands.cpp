// Page commands of quality controls. Writes act as the logged-in user, who is also the inspector.
#include "commands/dispatcher.h"
#include "models/quality_control_models.h"
#include "services/quality_control_service.h"

namespace mirelva::commands::quality_control_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::quality_control_commands";
namespace {
namespace service = services::quality_control_service;
}  // namespace

Reply create_qc(Call& c, Acting by, models::InternalQcDto data) {
  return c.reply(service::create_qc(c.pool(), std::move(data), by), "create_qc error: {}");
}

Reply update_qc(Call& c, Acting by, models::InternalQcDto data) {
  return c.reply(service::update_qc(c.pool(), std::move(data), by), "update_qc error: {}");
}

Reply delete_qc(Call& c, Acting by, int64_t qc_id) {
  return c.reply(service::delete_qc(c.pool(), qc_id, by), "delete_qc error: {}");
}

// Without keys every control; with `limit` one page of them (`offset`), newest first, so that years
// of controls open a page at a time.
Reply get_qcs(Call& c, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  auto text = !offset && !limit ? service::get_qcs(c.pool()) : service::get_qcs_page(c.pool(), offset, limit);
  if (!text) return c.reply(text, "get_qcs error: {}");
  return std::move(*text);
}

Reply get_qc_by_id(Call& c, int64_t qc_id) {
  return c.reply(service::get_qc_by_id(c.pool(), qc_id), "get_qc_by_id error: {}");
}

MIRELVA_REGISTER_COMMAND(create_qc);
MIRELVA_REGISTER_COMMAND(update_qc);
MIRELVA_REGISTER_COMMAND(delete_qc);
MIRELVA_REGISTER_COMMAND(get_qcs);
MIRELVA_REGISTER_COMMAND(get_qc_by_id);

}  // namespace mirelva::commands::quality_control_commands
