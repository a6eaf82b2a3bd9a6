// Page commands of goods receiving: receipt, list, removal of a lot, update, rejected-lots
// register.
#include "commands/dispatcher.h"
#include "models/delivery_models.h"
#include "services/receiving_delivery_service.h"

namespace mirelva::commands::receiving_delivery_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::receiving_delivery_commands";
namespace {
namespace service = services::receiving_delivery_service;

// A write that answers a fixed sentence on success.
Result<std::string> saying(Result<void> r, std::string_view text) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::string(text);
}
}  // namespace

Reply receive_delivery(Call& c, Acting by, models::DeliveryDto data) {
  return c.reply(saying(service::receive_delivery(c.pool(), std::move(data), by), service::kSavedText),
                 "Failed to execute receive_delivery(): {}");
}

// Without keys every delivery; with `limit` one page of them (`offset`), newest first, so that years
// of deliveries are read a page at a time.
Reply get_deliveries(Call& c, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  if (!offset && !limit) return c.reply(service::get_deliveries(c.pool()), "Failed to get_deliveries: {}");
  return c.reply(service::get_deliveries_page(c.pool(), offset, limit), "Failed to get_deliveries: {}");
}

Reply delete_lot_from_delivery(Call& c, Acting by, int64_t delivery_document_id, int64_t lot_id) {
  return c.reply(
      saying(service::delete_lot_from_delivery(c.pool(), delivery_document_id, lot_id, by), service::kLotRemovedText),
      "Failed to execute delete_lot_from_delivery(): {}");
}

Reply update_delivery(Call& c, Acting by, models::DeliveryDto data) {
  return c.reply(saying(service::update_delivery(c.pool(), std::move(data), by), service::kSavedText),
                 "Failed to execute update_delivery(): {}");
}

Reply get_rejected_lots(Call& c) {
  return c.reply(service::get_rejected_lots(c.pool()), "Failed to get_rejected_lots: {}");
}

Reply delete_rejected_lot(Call& c, Acting by, int64_t id) {
  return c.reply(saying(service::delete_rejected_lot(c.pool(), id, by), service::kRejectedLotDeletedText),
                 "Failed to delete_rejected_lot: {}");
}

MIRELVA_REGISTER_COMMAND(receive_delivery);
MIRELVA_REGISTER_COMMAND(get_deliveries);
MIRELVA_REGISTER_COMMAND(delete_lot_from_delivery);
MIRELVA_REGISTER_COMMAND(update_delivery);
MIRELVA_REGISTER_COMMAND(get_rejected_lots);
MIRELVA_REGISTER_COMMAND(delete_rejected_lot);

}  // namespace mirelva::commands::receiving_delivery_commands
