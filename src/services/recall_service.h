// Recalls opened on chosen lots: the descendants preview and the lot consequences (quarantine,
// block, or recall with withdrawal of the stock). The page commands and the LAN routes call the
// same functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/recall_models.h"

namespace mirelva::services::recall_service {

// A reason as the recall services store it: without Unicode white space at either end.
std::string trim_reason(std::string_view reason);

// The lots made from the lot, directly or through other lots, in walk order (depth, then id),
// without the lot itself; a lot id with no row gives []. A walked lot whose lot or food row is
// missing fails the call (Database).
Result<std::vector<models::DescendantLot>> get_lot_descendants_preview(db::Pool& pool, int64_t lot_id);

// Checks, in order: lots chosen, a known consequence, a reason that is not blank, the
// consequence's status row. The treated lots are the chosen ones at their first place (a
// repeated id counts once), then, with include_descendants, the descendants of each in walk order
// that are not listed yet; the status and the walks are read on a pooled connection before the
// transaction. In one transaction: the 'supplier' recall type, the recall (code and opening time
// from one clock reading), and per treated lot its new status with a history row (a lot already
// 'recalled' keeps that status under a quarantine or a block), its recall link and, for
// 'recalled', the withdrawal of its positive stock; then the audit row (recalls, INSERT).
// Gives "Richiamo {code} applicato a {n} lotti." and " Stock rimosso: {total} unità." when stock
// was withdrawn.
Result<std::string> apply_lot_consequence(db::Pool& pool, const models::ApplyConsequenceDto& data, Acting by);

}  // namespace mirelva::services::recall_service
