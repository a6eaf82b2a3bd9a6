// SQL of the placements of lots in storage units (`lot_storage`) and of the two placement views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/placement_models.h"

namespace mirelva::repositories::placement_repository {

// An open placement of a lot.
struct OpenPlacement {
  int64_t id = 0;
  int64_t storage_unit_id = 0;
  double quantity = 0;
};
MIRELVA_PAYLOAD(OpenPlacement, id, storage_unit_id, quantity);

// What a placement needs to know of a lot: its number, its type and the sum of the quantities
// of its `incoming` movements.
struct LotToPlace {
  std::string number;
  std::string lot_type;
  double received_quantity = 0;
};
MIRELVA_PAYLOAD(LotToPlace, number, lot_type, received_quantity);

// A lot group: the received lots that share food, supplier and lot number.
struct LotGroupKey {
  int64_t food_id = 0;
  std::optional<int64_t> supplier_id;
  std::string number;
};

// Inserts an open placement; gives its id.
Result<int64_t> insert_lot_storage(db::Connection& c, int64_t lot_id, int64_t storage_unit_id, double quantity,
                                   const std::string& start_date);
// The placement `id`, open or closed; none when there is none.
Result<std::optional<models::LotStorage>> find_lot_storage_by_id(db::Connection& c, int64_t id);
// The placement `id`, open or closed; NotFound when there is none.
Result<models::LotStorage> get_lot_storage_by_id(db::Connection& c, int64_t id);
// Sets the end date of the placement `id`.
Result<void> close_lot_storage(db::Connection& c, const std::string& end_date, int64_t id);
// Clears the end date of the placement `id`.
Result<void> reopen_lot_storage(db::Connection& c, int64_t id);
// Received lots with each `incoming` movement and each open placement (see LotWithStorageDto).
Result<std::vector<models::LotWithStorageDto>> get_lots_with_storage(db::Connection& c);
// The lot groups of the received lots in the order of their first lot by expiry (lots of one
// expiry in the order they were recorded), skipping `offset` groups and giving at most `count`;
// with a search text, only groups with a lot whose number, expiry, food name or supplier name
// holds it (letters A-Z in either case).
Result<std::vector<LotGroupKey>> find_lot_groups(db::Connection& c, const std::string& search, int64_t offset,
                                                 int64_t count);
// The rows of get_lots_with_storage for every lot of the given groups, group by group in the
// given order.
Result<std::vector<models::LotWithStorageDto>> get_lots_with_storage_of_groups(db::Connection& c,
                                                                               const std::vector<LotGroupKey>& groups);
// The same rows restricted to the open placements in one unit.
Result<std::vector<models::LotWithStorageDto>> get_lots_with_storage_by_unit(db::Connection& c, int64_t unit_id);

// The open placements of a lot, in id order.
Result<std::vector<OpenPlacement>> get_open_placements(db::Connection& c, int64_t lot_id);
Result<void> delete_placement(db::Connection& c, int64_t id);
// None when no lot has that id.
Result<std::optional<LotToPlace>> get_lot_to_place(db::Connection& c, int64_t lot_id);
Result<bool> storage_unit_exists(db::Connection& c, int64_t unit_id);

}  // namespace mirelva::repositories::placement_repository
