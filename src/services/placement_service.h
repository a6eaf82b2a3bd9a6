// Placements of lots in storage units: the replacement of the open placements of lots, and the
// two views of received lots with what is placed of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/json_writer.h"
#include "models/list_page.h"
#include "models/placement_models.h"

namespace mirelva::services::placement_service {

inline constexpr std::string_view kAllocatedText = "Lotto allocato correttamente.";

// The list is the complete set of open placements of every lot it names. Before anything is
// written, every element must have a quantity above zero, a received lot and an existing unit,
// and the elements of one lot together must not exceed the lot's received quantity (Validation
// otherwise, nothing changed). Then, in one transaction, each named lot keeps its open
// placements that an element asks for again (same unit and quantity: their start time stays),
// loses its other open placements, and gains a placement stamped now for every element left.
// Closed placements are history and stay. Gives the id of the placement that holds the list's
// last element; 0 for an empty list, which changes nothing.
Result<int64_t> set_lot_storage(db::Pool& pool, const std::vector<models::LotStorage>& list);
Result<std::vector<models::LotWithStorageDto>> get_lot_storage(db::Pool& pool);
// The rows of get_lot_storage a page at a time: those of the next `lots` received lots after the
// key `after` (from the first when null), with the other lots of the last one's key, as JSON text.
Result<models::TextPage<models::LotStorageKey>> get_lot_storage_after(db::Pool& pool,
                                                                      const models::LotStorageKey* after, int64_t lots);
// One page of the lot groups of get_lot_storage: the rows of every lot of at most `limit` groups
// (1 ... kMaxGroupsPerPage, required) after the first `offset` (0 or more, 0 when absent), groups
// in the order of their first lot by expiry (lots of one expiry in the order they were recorded).
// A search text (trimmed; empty for none) keeps the groups with a lot whose number, expiry, food
// name or supplier name holds it, letters A-Z in either case. Validation for a missing limit or a
// limit or offset out of range.
inline constexpr int64_t kMaxGroupsPerPage = 1000;
Result<std::vector<models::LotWithStorageDto>> get_lot_storage_page(db::Pool& pool, std::optional<int64_t> offset,
                                                                    std::optional<int64_t> limit,
                                                                    std::string_view search);
Result<models::JsonText> get_lot_storage_by_storage_id(db::Pool& pool, int64_t unit_id);

}  // namespace mirelva::services::placement_service
