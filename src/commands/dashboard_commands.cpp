// Page commands of the home page's figures. A failure is answered as {"message": text}; a
// database failure logs only its own "Errore database" line.
#include "commands/dispatcher.h"
#include "services/dashboard_service.h"

namespace mirelva::commands::dashboard_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::dashboard_commands";
namespace {
namespace service = services::dashboard_service;
}  // namespace

Reply get_dashboard_kpis(Call& c) { return c.reply(service::get_kpis(c.pool())); }

Reply get_dashboard_alerts(Call& c) { return c.reply(service::get_alerts(c.pool())); }

Reply get_dashboard_charts(Call& c) { return c.reply(service::get_charts(c.pool())); }

MIRELVA_REGISTER_COMMAND(get_dashboard_kpis);
MIRELVA_REGISTER_COMMAND(get_dashboard_alerts);
MIRELVA_REGISTER_COMMAND(get_dashboard_charts);

}  // namespace mirelva::commands::dashboard_commands
