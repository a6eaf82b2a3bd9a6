// SQL of `delivery_document_items`: the lot lines of the transport documents.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::delivery_document_item_repository {

// Inserts a line: the line's received quantity, unit and notes; no lot for a line refused in
// full. Gives the new id.
Result<int64_t> create_delivery_document_item(db::Connection& c, int64_t delivery_document_id,
                                              std::optional<int64_t> lot_id, const models::LotDto& line);
// The document's lines of one lot, in id order.
Result<std::vector<models::DeliveryItemRow>> get_items_of_lot(db::Connection& c, int64_t delivery_document_id,
                                                              int64_t lot_id);
// Rewrites a line's received quantity, unit and notes from `line`.
Result<void> update_delivery_document_item(db::Connection& c, int64_t id, const models::LotDto& line);
Result<void> delete_delivery_document_item_by_id(db::Connection& c, int64_t id);
// Lines of every document that carry the lot.
Result<int64_t> count_items_of_lot(db::Connection& c, int64_t lot_id);
// Every line of the document with that lot; succeeds when none matched.
Result<void> delete_delivery_document_item(db::Connection& c, int64_t delivery_document_id, int64_t lot_id);

}  // namespace mirelva::repositories::delivery_document_item_repository
