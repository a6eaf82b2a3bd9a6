// SQL of the recall records (`recalls`, `recall_lots`, `recall_types`) and the walk over the lot
// graph. Every operation runs on the connection it is given: a pooled connection, or the
// connection of the caller's open transaction (tx.conn()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/recall_models.h"

namespace mirelva::repositories::recall_repository {

// The deepest level the lot-graph walks follow. The system's own writes never close a cycle;
// the bound ends a walk over links that do, and no real chain comes near it.
inline constexpr int kMaxWalkDepth = 100;

// The recursive table `descr(lot_id, depth)` of the descendant walk, seeded with the lot bound to
// its one placeholder: the lot at depth 0, then the output lot of each batch that consumed a
// reached lot and the parent of each composition link whose component is a reached lot, one
// level deeper, down to kMaxWalkDepth. Begins with "WITH RECURSIVE"; a statement appends
// ", more AS (...)" or its SELECT over `descr`.
const std::string& descendant_walk_cte();

// The walk: each reached lot once at its smallest depth, the lot itself first at depth 0 (also
// when no lot has that id), then by depth and lot id.
Result<std::vector<models::LotDepth>> get_descendant_lots(db::Connection& c, int64_t lot_id);
// The walked lots without the lot itself, in walk order, with their number and food name, in one
// statement; a walked lot without its `lots` or `foods` row fails like a missing row (Database).
Result<std::vector<models::DescendantLot>> get_descendant_previews(db::Connection& c, int64_t lot_id);

// Inserts a recall; gives its id. Values are stored unchanged; absent notes are NULL.
Result<int64_t> create_recall(db::Connection& c, std::string_view recall_code, int64_t recall_type,
                              std::string_view opened_at, std::string_view reason, int64_t authority_notified,
                              const std::optional<std::string>& notes);
// Links a lot to a recall; an existing link stays and is no error.
Result<void> create_recall_lot(db::Connection& c, int64_t recall_id, int64_t lot_id);
Result<void> delete_recall_lots(db::Connection& c, int64_t recall_id);
// Deletes the recall row only; its links go first.
Result<void> delete_recall(db::Connection& c, int64_t recall_id);
// The lots linked to a recall, in no particular order.
Result<std::vector<int64_t>> get_recall_lot_ids(db::Connection& c, int64_t recall_id);
// Whether a recall row has that id.
Result<bool> recall_exists(db::Connection& c, int64_t recall_id);
// The links of the lot to recalls other than `recall_id`.
Result<int64_t> count_other_recalls_of_lot(db::Connection& c, int64_t lot_id, int64_t recall_id);
// The highest id of a recall other than `recall_id` that holds the lot; none when no other does.
Result<std::optional<int64_t>> get_latest_other_recall_of_lot(db::Connection& c, int64_t lot_id, int64_t recall_id);
// The recalls that hold the lot, in no particular order.
Result<std::vector<int64_t>> get_lot_recall_ids(db::Connection& c, int64_t lot_id);
// Removes one link; a missing link is no error.
Result<void> delete_recall_lot(db::Connection& c, int64_t recall_id, int64_t lot_id);
Result<int64_t> count_recall_lots(db::Connection& c, int64_t recall_id);
// ---- reads of the recall pages
// Every recall whose type has a row, newest opening first, then higher id; `lots` left empty.
Result<std::vector<models::RecallListItem>> get_recalls(db::Connection& c);
// The lots of a recall that have a lot and a food row, by lot id.
Result<std::vector<models::RecallListLot>> get_recall_lots(db::Connection& c, int64_t recall_id);
// The preview of a recall of the lot, in one statement: the walked lots in walk order with their
// number, food, stock and sales; totals and the root's fields filled. A walked lot without its
// `lots` or `foods` row fails like a missing row (Database), the root included.
Result<models::RecallPreview> get_recall_preview(db::Connection& c, int64_t lot_id);
// The customers who bought lots of the recall, each once with the quantity of those lots sold to
// it, by legal name in byte order (a missing name reads ""); a sale whose customer has no row is
// not counted.
Result<std::vector<models::RecallCustomer>> get_recall_customers(db::Connection& c, int64_t recall_id);
// The quarantined and blocked lots that have a food row, by food name, then lot number.
Result<std::vector<models::BlockedLot>> get_blocked_lots(db::Connection& c);

// The id of a recall type code; none when no type has it.
Result<std::optional<int64_t>> get_recall_type_id_by_code(db::Connection& c, std::string_view code);

}  // namespace mirelva::repositories::recall_repository
