// Page commands of tracing and of its pickers. A failure is answered as {"message": text}; a
// database failure logs only its own "Errore database" line.
#include "commands/dispatcher.h"
#include "services/traceability_service.h"

namespace mirelva::commands::traceability_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::traceability_commands";
namespace {
namespace service = services::traceability_service;
}  // namespace

Reply trace_backward(Call& c, int64_t lot_id) { return c.reply(service::trace_backward(c.pool(), lot_id)); }

// The trace comes as JSON text, answered as it is.
Reply trace_forward(Call& c, int64_t lot_id) {
  auto text = service::trace_forward(c.pool(), lot_id);
  if (!text) return c.reply(text);
  return std::move(*text);
}

Reply get_traceable_suppliers(Call& c) { return c.reply(service::get_traceable_suppliers(c.pool())); }

Reply get_supplier_lots(Call& c, int64_t supplier_id) {
  return c.reply(service::get_supplier_lots(c.pool(), supplier_id));
}

Reply get_internal_lots(Call& c) { return c.reply(service::get_internal_lots(c.pool())); }

MIRELVA_REGISTER_COMMAND(trace_backward);
MIRELVA_REGISTER_COMMAND(trace_forward);
MIRELVA_REGISTER_COMMAND(get_traceable_suppliers);
MIRELVA_REGISTER_COMMAND(get_supplier_lots);
MIRELVA_REGISTER_COMMAND(get_internal_lots);

}  // namespace mirelva::commands::traceability_commands
