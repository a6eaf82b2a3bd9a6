// Page commands of recalls: opening, deleting, reopening lots, the lot consequences, the recall
// list, preview and customers, the lots that can be reopened, the lot statuses and the
// descendants preview.
#include "commands/dispatcher.h"
#include "models/recall_models.h"
#include "services/recall_service.h"

namespace mirelva::commands::recall_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::recall_commands";
namespace {
namespace service = services::recall_service;
}  // namespace

// Takes no Acting, unlike apply_lot_consequence below: the service is handed no user on whose
// behalf it could write.
Reply get_lot_descendants_preview(Call& c, int64_t lot_id) {
  return c.reply(service::get_lot_descendants_preview(c.pool(), lot_id), "get_lot_descendants_preview error: {}");
}

// The user reaches the service as an argument of its own, so no field of `data` has to name who
// acts.
Reply apply_lot_consequence(Call& c, Acting by, models::ApplyConsequenceDto data) {
  return c.reply(service::apply_lot_consequence(c.pool(), data, by), "apply_lot_consequence error: {}");
}

Reply create_recall(Call& c, Acting by, models::NewRecallDto data) {
  return c.reply(service::create_recall(c.pool(), data, by), "create_recall error: {}");
}

// `by` goes last here but right after the pool in reopen_lot. Acting is a struct that a bare
// int64_t does not convert to, so mixing up the user and the id fails to compile.
Reply delete_recall(Call& c, Acting by, int64_t recall_id) {
  return c.reply(service::delete_recall(c.pool(), recall_id, by), "delete_recall error: {}");
}

Reply reopen_lot(Call& c, Acting by, int64_t lot_id, std::string reason) {
  return c.reply(service::reopen_lot(c.pool(), by, lot_id, reason), "reopen_lot error: {}");
}

Reply get_recalls(Call& c) { return c.reply(service::get_recalls(c.pool()), "get_recalls error: {}"); }

// Keyed by a lot, while get_recall_customers below is keyed by a recall. Both ids are plain
// int64_t, so the compiler does not notice one given for the other.
Reply preview_recall(Call& c, int64_t lot_id) {
  return c.reply(service::preview_recall(c.pool(), lot_id), "preview_recall error: {}");
}

Reply get_recall_customers(Call& c, int64_t recall_id) {
  return c.reply(service::get_recall_customers(c.pool(), recall_id), "get_recall_customers error: {}");
}

Reply get_blocked_lots(Call& c) { return c.reply(service::get_blocked_lots(c.pool()), "get_blocked_lots error: {}"); }

Reply get_lot_statuses(Call& c) { return c.reply(service::get_lot_statuses(c.pool()), "get_lot_statuses error: {}"); }

// A command needs its line here as well as its definition: without it the function still compiles
// but this list does not register it.
MIRELVA_REGISTER_COMMAND(get_lot_descendants_preview);
MIRELVA_REGISTER_COMMAND(apply_lot_consequence);
MIRELVA_REGISTER_COMMAND(create_recall);
MIRELVA_REGISTER_COMMAND(delete_recall);
MIRELVA_REGISTER_COMMAND(reopen_lot);
MIRELVA_REGISTER_COMMAND(get_recalls);
MIRELVA_REGISTER_COMMAND(preview_recall);
MIRELVA_REGISTER_COMMAND(get_recall_customers);
MIRELVA_REGISTER_COMMAND(get_blocked_lots);
MIRELVA_REGISTER_COMMAND(get_lot_statuses);

}  // namespace mirelva::commands::recall_commands
