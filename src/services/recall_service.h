// Recalls: opened from a quality control or on chosen lots (quarantine, block, or withdrawal of
// the stock), deleted, and lots reopened; the descendants preview. The page commands and the LAN
// routes call the same functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/lot_models.h"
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

// Opens a recall on the lot of a quality-control entry that was not accepted. Checks, in order, on
// a pooled connection: the entry, its outcome, its lot, the consequence, the reason (trimmed of
// Unicode white space), the consequence's status row. In one transaction: the walk from the lot,
// the recall (type 1), and per reached lot, as for a lot consequence, its status with a history
// row, its link and, for 'recalled', the write-off of its positive stock; then the audit row
// (recalls, INSERT). Gives "Richiamo {code} applicato: {n} lotti coinvolti." and " Stock rimosso:
// {total} unità." when stock was written off.
Result<std::string> create_recall(db::Pool& pool, const models::NewRecallDto& data, Acting by);

// Deletes a recall and undoes it: a lot no other recall holds gets its withdrawal back and, unless
// active, the status 'active' with a history row "Cancellazione richiamo"; a lot another recall
// still holds keeps its status, and its withdrawal passes to the newest of those recalls. Then
// the links, the recall and the audit row (recalls, DELETE), in one transaction. An unknown id is
// NotFound. Gives "Richiamo {id} eliminato.".
Result<std::string> delete_recall(db::Pool& pool, int64_t recall_id, Acting by);

// Returns a quarantined or blocked lot to 'active' together with every lot made from it that is
// itself quarantined or blocked (lots in other statuses are passed over, not what was made from
// them); each gets a history row with the trimmed reason and an audit row (lots, UPDATE), and
// leaves every recall that held it; a recall left without lots is deleted with an audit row
// (recalls, DELETE). The checks and the walk run on the pool first; the writes in one
// transaction. Gives "Lotto {number} riattivato con successo." with " ({n} lotti, inclusi i
// collegati)" before the full stop when more than one lot was reopened.
Result<std::string> reopen_lot(db::Pool& pool, Acting by, int64_t lot_id, std::string_view reason);

// ---- reads: no transaction, nothing written
// Every recall, newest opening first (then higher id), with its type's name and its lots.
Result<std::vector<models::RecallListItem>> get_recalls(db::Pool& pool);
// What a recall of the lot would reach: the lot and every lot made from it, in walk order, each
// with its stock and what was sold of it. A missing lot or food row fails (Database).
Result<models::RecallPreview> preview_recall(db::Pool& pool, int64_t lot_id);
// The customers to notify of a recall, by name in byte order; [] for an unknown recall.
Result<std::vector<models::RecallCustomer>> get_recall_customers(db::Pool& pool, int64_t recall_id);
// The lots that can be reopened: quarantined and blocked, by food name, then lot number.
Result<std::vector<models::BlockedLot>> get_blocked_lots(db::Pool& pool);
// Every lot status, by id.
Result<std::vector<models::DbLotStatus>> get_lot_statuses(db::Pool& pool);

}  // namespace mirelva::services::recall_service
