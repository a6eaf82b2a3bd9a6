#include "services/placement_service.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>

#include "core/log.h"
#include "repositories/placement_repository.h"
#include "services/paging.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::services::placement_service {
namespace {
namespace repo = repositories::placement_repository;

AppError invalid(std::string text) { return AppError::validation(std::move(text)); }

// Quantities are compared with a margin for the rounding of their sums.
constexpr double kTolerance = 1e-9;
}  // namespace

Result<int64_t> set_lot_storage(db::Pool& pool, const std::vector<models::LotStorage>& list) {
  if (list.empty()) return 0;
  // An element with unit 0 and quantity 0 names its lot and places nothing: the lot's open
  // placements that the list does not keep are removed, all of them when it is the lot's only
  // element. This is how a page takes a lot out of every unit.
  const auto names_only = [](const models::LotStorage& e) { return e.storage_unit_id == 0 && e.quantity == 0; };
  for (const auto& e : list)
    if (!names_only(e) && (!std::isfinite(e.quantity) || e.quantity <= 0))
      return std::unexpected(invalid("La quantità da allocare deve essere maggiore di zero"));

  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();

  // Lots in the order the list first names them, each with the positions of its elements.
  std::vector<int64_t> lots;
  std::map<int64_t, std::vector<std::size_t>> elements;
  std::set<int64_t> units;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& pos = elements[list[i].lot_id];
    if (pos.empty()) lots.push_back(list[i].lot_id);
    pos.push_back(i);
    if (!names_only(list[i])) units.insert(list[i].storage_unit_id);
  }
  for (int64_t unit : units)
    if (!TRY(repo::storage_unit_exists(c, unit)))
      return std::unexpected(invalid(fmt::format("Unità di conservazione inesistente (id {})", unit)));
  for (int64_t lot_id : lots) {
    auto lot = TRY(repo::get_lot_to_place(c, lot_id));
    if (!lot) return std::unexpected(invalid(fmt::format("Lotto inesistente (id {})", lot_id)));
    if (lot->lot_type != "incoming")
      return std::unexpected(invalid(fmt::format("Il lotto {} non è un lotto ricevuto", lot->number)));
    double sum = 0;
    for (std::size_t i : elements[lot_id]) sum += list[i].quantity;
    if (sum > lot->received_quantity + kTolerance * std::max(1.0, std::abs(lot->received_quantity)))
      return std::unexpected(
          invalid(fmt::format("Il lotto {}: la quantità allocata ({}) supera la quantità ricevuta ({})", lot->number,
                              sum, lot->received_quantity)));
  }

  // Each element's placement: an open one kept as it is, or a new one.
  std::vector<int64_t> row_of(list.size(), 0);
  for (int64_t lot_id : lots) {
    auto open = TRY(repo::get_open_placements(c, lot_id));
    std::vector<bool> kept(open.size(), false);
    for (std::size_t i : elements[lot_id]) {
      if (names_only(list[i])) continue;
      for (std::size_t k = 0; k < open.size(); ++k) {
        if (!kept[k] && open[k].storage_unit_id == list[i].storage_unit_id && open[k].quantity == list[i].quantity) {
          kept[k] = true;
          row_of[i] = open[k].id;
          break;
        }
      }
    }
    for (std::size_t k = 0; k < open.size(); ++k)
      if (!kept[k]) TRY(repo::delete_placement(c, open[k].id));
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (row_of[i] != 0 || names_only(list[i])) continue;
    row_of[i] =
        TRY(repo::insert_lot_storage(c, list[i].lot_id, list[i].storage_unit_id, list[i].quantity, util::now_local()));
  }
  TRY(tx.commit());
  return row_of.back();
}

Result<std::vector<models::LotWithStorageDto>> get_lot_storage(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_lots_with_storage(*c);
}

Result<models::TextPage<models::LotStorageKey>> get_lot_storage_after(db::Pool& pool,
                                                                      const models::LotStorageKey* after,
                                                                      int64_t lots) {
  // One short read: the page's lots and their placements come from the same moment.
  auto tx = TRY(pool.begin());
  return repo::get_lots_with_storage_after(tx.conn(), after, lots);
}

Result<std::vector<models::LotWithStorageDto>> get_lot_storage_page(db::Pool& pool, std::optional<int64_t> offset,
                                                                    std::optional<int64_t> limit,
                                                                    std::string_view search) {
  TRY(check_page(offset, limit, kMaxGroupsPerPage, "quanti gruppi di lotti", "gruppi"));
  const std::string text = util::trim_unicode(search);
  // One read transaction, so that the groups and their rows come from the same moment.
  auto tx = TRY(pool.begin());
  auto groups = TRY(repo::find_lot_groups(tx.conn(), text, offset.value_or(0), *limit));
  return repo::get_lots_with_storage_of_groups(tx.conn(), groups);
}

Result<models::JsonText> get_lot_storage_by_storage_id(db::Pool& pool, int64_t unit_id) {
  auto c = TRY(pool.acquire());
  return repo::get_lots_with_storage_by_unit(*c, unit_id);
}

}  // namespace mirelva::services::placement_service
