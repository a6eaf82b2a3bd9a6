// SQL of the placements of lots in storage units (`lot_storage`) and of the two placement views.
//
// What a unit holds of a lot. A placement records what was put in a unit; the lot is then used,
// sold, wasted or recalled without the placement being told. So what an open placement holds is
// read against the lot's stock (the signed sum of its movements, never taken below 0): the stock
// is spread over the lot's open placements from the newest (highest id) to the oldest, each
// holding its own quantity or what is left of the stock, whichever is less. What a lot loses is
// thus taken from its oldest placements first, the open placements of a lot together never hold
// more than its stock, and a transfer (which closes a placement and opens a newer one with what it
// held) or a write-off leaves what the other placements hold as it was. What is left of the stock
// beyond what the placements hold is not yet put into storage. held_placements_sql is that rule;
// every view of a unit's contents reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/json_writer.h"
#include "models/list_page.h"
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

// The open placements with what each holds (see above): columns id, lot_id, storage_unit_id,
// quantity, start_date, held. `lot_filter`, when given, is an SQL condition on `p` (the
// placement) that keeps the lots it names; it must keep every open placement of a lot or none.
std::string held_placements_sql(std::string_view lot_filter);
// What the open placement `id` holds; none when it is not open.
Result<std::optional<double>> held_quantity(db::Connection& c, int64_t id);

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
// One page of get_lots_with_storage: the rows of the next `lots` received lots after the key
// `after` (from the first when null), and of every other lot of the last one's key, written as
// JSON text; the page's key is that of its last row.
Result<models::TextPage<models::LotStorageKey>> get_lots_with_storage_after(db::Connection& c,
                                                                            const models::LotStorageKey* after,
                                                                            int64_t lots);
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
// One row per open placement in one unit that holds something, with everything that brought its
// lot in (received or produced) summed, as the JSON array of LotWithStorageDto.
Result<models::JsonText> get_lots_with_storage_by_unit(db::Connection& c, int64_t unit_id);

// The open placements of a lot, in id order.
Result<std::vector<OpenPlacement>> get_open_placements(db::Connection& c, int64_t lot_id);
Result<void> delete_placement(db::Connection& c, int64_t id);
// None when no lot has that id.
Result<std::optional<LotToPlace>> get_lot_to_place(db::Connection& c, int64_t lot_id);
Result<bool> storage_unit_exists(db::Connection& c, int64_t unit_id);

}  // namespace mirelva::repositories::placement_repository
