// Goods receiving: receiving a delivery with its acceptance control, the deliveries list, the
// removal of a lot from a delivery, the update of a delivery and the rejected-lots register (the
// lists in receiving_delivery_views.cpp, the writes in receiving_delivery_service.cpp).
//
// Every write acts as the given user (the logged-in user or the owner of a LAN token): author of
// every row and inspector of the acceptance control, whatever the payload says. Quantities and
// outcome of every line are checked before anything is written:
//   received > 0, controlled >= 0;
//   "accepted": accepted = received; "partially_accepted": 0 < accepted < received;
//   "rejected": accepted = 0.
// A line needs a rejected-lots register row exactly when received > accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::services::receiving_delivery_service {

inline constexpr std::string_view kSavedText = "I dati sono stati salvati correttamente";
inline constexpr std::string_view kLotRemovedText = "Carico relativo al lotto eliminato correttamente.";
inline constexpr std::string_view kRejectedLotDeletedText = "Lotto rifiutato eliminato.";
inline constexpr std::string_view kNoItemsText =
    "Sembra che non siano stati inviati dati da inserire. L'operazione è stata annullata!";
inline constexpr std::string_view kUnitMismatchText =
    "Attenzione: l'unità di misura dell'alimento non è coerente con quella già presente. L'operazione è stata "
    "annullata!";
inline constexpr std::string_view kNotInDeliveryText =
    "Il lotto indicato non appartiene a questa consegna. L'operazione è stata annullata!";
inline constexpr std::string_view kUsedInProductionText =
    "Il lotto non può essere eliminato perché è stato utilizzato in almeno una preparazione. L'operazione è stata "
    "annullata!";
inline constexpr std::string_view kRemovedUsedInProductionText =
    "Almeno un lotto tra quelli rimossi non può essere cancellato perché è stato utilizzato in almeno una "
    "preparazione. L'operazione è stata annullata!";
inline constexpr std::string_view kHasOtherRecordsText =
    "Il lotto non può essere eliminato perché ha già altre registrazioni (vendite, scarti, richiami, controlli "
    "qualità o altri movimenti). L'operazione è stata annullata!";
inline constexpr std::string_view kRemovedHasOtherRecordsText =
    "Almeno un lotto tra quelli rimossi non può essere cancellato perché ha già altre registrazioni (vendite, "
    "scarti, richiami, controlli qualità o altri movimenti). L'operazione è stata annullata!";

// Records a delivery in one transaction: document, control, and per line the food, the lot with
// its 'incoming' movement, the document line, the control result and any register row. A
// delivery whose every line is rejected leaves only the foods and the register rows.
Result<void> receive_delivery(db::Pool& pool, models::DeliveryDto delivery, Acting by);

// Every delivery with its document, control and one element per document line that has a lot;
// each element carries its own control result (quantities, outcome, typed issue).
Result<std::vector<models::DeliveryDto>> get_deliveries(db::Pool& pool);
// One page of that list, in its order: at most `limit` deliveries (1 ... kMaxDeliveriesPerPage,
// required) after the first `offset` (0 or more, 0 when absent). Validation for a missing limit or
// a limit or offset out of range.
inline constexpr int64_t kMaxDeliveriesPerPage = 1000;
// At most `limit` deliveries of that list that follow the delivery `after` (from the first when
// null), read in one short read of their own: the list read a page at a time.
Result<std::vector<models::DeliveryDto>> get_deliveries_after(db::Pool& pool, const models::DeliveryDto* after,
                                                              int64_t limit);
Result<std::vector<models::DeliveryDto>> get_deliveries_page(db::Pool& pool, std::optional<int64_t> offset,
                                                             std::optional<int64_t> limit);

// Takes a lot out of a delivery (its lines, its 'incoming' movement of the document, its control
// results and register rows), and the lot itself when nothing else holds it. Refused when the
// lot is not on the delivery, fed a production, or has other records (sales, waste, recalls,
// quality controls, ...).
Result<void> delete_lot_from_delivery(db::Pool& pool, int64_t delivery_document_id, int64_t lot_id, Acting by);

// Rewrites a stored delivery to match the payload: document and control; lots the payload no
// longer lists are removed as above; kept lines are corrected in place (their movement keeps its
// date); lines with lot id 0 are received as new. Saving a listed delivery unchanged changes
// nothing.
Result<void> update_delivery(db::Pool& pool, models::DeliveryDto delivery, Acting by);

// The register, newest first, equal times by descending id.
Result<std::vector<models::DbLotRejected>> get_rejected_lots(db::Pool& pool);
// At most `limit` rows of the register that follow the row `after` (from the first when null):
// the register read a page at a time.
Result<std::vector<models::DbLotRejected>> get_rejected_lots_page(db::Pool& pool, const models::DbLotRejected* after,
                                                                  int64_t limit);
// Deletes one register row with its audit row.
Result<void> delete_rejected_lot(db::Pool& pool, int64_t id, Acting by);

// ---- the steps of a line, on the caller's transaction
// The control result of a line (the first issue's type and category when it names one).
Result<models::DeliveryControlIssue> build_control_issue(db::Connection& c, std::optional<int64_t> lot_id,
                                                         const models::LotDto& line, int64_t control_id);
// The line's food: the id sent when above 0 (the food is left as it is), else the food with the
// same GTIN refreshed from the payload, else a new food.
Result<int64_t> upsert_food_by_gtin(db::Connection& c, const models::LotDto& line, Acting by);
// The lot of the line's food, supplier and number, or a new one; books the line's 'incoming'
// movement on it.
Result<int64_t> find_or_create_lot(db::Connection& c, const models::LotDto& line, int64_t food_id,
                                   int64_t delivery_document_id, Acting by);

}  // namespace mirelva::services::receiving_delivery_service
