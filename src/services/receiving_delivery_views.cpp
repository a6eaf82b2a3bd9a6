// The deliveries as the pages and the LAN list them, and the register of refused lots.
#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "repositories/delivery_repository.h"
#include "repositories/lots_rejected_repository.h"
#include "services/paging.h"
#include "services/receiving_delivery_service.h"

namespace mirelva::services::receiving_delivery_service {
namespace {

namespace deliveries = repositories::delivery_repository;
namespace rejected = repositories::lots_rejected_repository;

// The deliveries put together from the three reads (rows in the list's order).
std::vector<models::DeliveryDto> assemble(std::vector<models::DeliveryListRow> rows,
                                          std::vector<models::FoodAllergenRow> allergen_rows,
                                          const std::vector<models::DeliveryResultRow>& result_rows) {
  // Allergens are grouped by food id once, so each delivery line finds its food's list with a
  // single lookup. The rows may cover foods that are on none of the listed deliveries; their
  // groups are simply never looked up.
  std::unordered_map<int64_t, std::vector<models::AllergenDto>> allergens;
  for (auto& a : allergen_rows) allergens[a.food_id].push_back(std::move(static_cast<models::AllergenDto&>(a)));
  // The results sorted by (control, lot, id); the n-th line of a lot on a delivery takes the n-th
  // result of that control and lot, so each result taken is marked.
  std::vector<const models::DeliveryResultRow*> results;
  // Only pointers are sorted, so `result_rows` stays untouched. It must outlive them, which holds
  // because nothing here leaves the function.
  results.reserve(result_rows.size());
  for (const auto& r : result_rows) results.push_back(&r);
  // The id is the last key so that results sharing a control and lot are handed out in ascending
  // id order.
  const auto key_less = [](const models::DeliveryResultRow* a, const models::DeliveryResultRow* b) {
    return std::tie(a->delivery_control_id, a->lot_id, a->id) < std::tie(b->delivery_control_id, b->lot_id, b->id);
  };
  std::sort(results.begin(), results.end(), key_less);
  // Flags run parallel to the sorted order, so `results` must not be reordered or extended from
  // here on.
  std::vector<bool> taken(results.size());
  // Finds the first result of the control and lot, then walks past those already taken. With
  // results 20 and 21 for control 5 and lot 9, the first line of that lot gets 20, the second 21
  // and a third gets null.
  const auto take_result = [&](int64_t control_id, int64_t lot_id) -> const models::DeliveryResultRow* {
    auto i = std::lower_bound(results.begin(), results.end(), std::pair{control_id, lot_id},
                              [](const models::DeliveryResultRow* r, const std::pair<int64_t, int64_t>& k) {
                                // Compares just the first two sort keys, which agrees with the
                                // sorted order and lands on the lowest id of the group.
                                return std::pair{r->delivery_control_id, r->lot_id} < k;
                              });
    for (; i != results.end() && (*i)->delivery_control_id == control_id && (*i)->lot_id == lot_id; ++i) {
      const auto n = static_cast<std::size_t>(i - results.begin());
      if (!taken[n]) {
        taken[n] = true;
        return *i;
      }
    }
    return nullptr;
  };

  // A delivery's rows come one after another; the map only serves rows that do not.
  std::vector<models::DeliveryDto> out;
  // Maps a delivery id to its index in `out`. Indexes are kept rather than pointers because `out`
  // may reallocate as it grows.
  std::unordered_map<int64_t, std::size_t> position;
  int64_t last_delivery = 0;
  std::size_t last_position = 0;
  for (auto& row : rows) {
    bool added = false;
    // The `out.empty()` test makes the first row register its delivery even if its id equals the
    // initial 0 of `last_delivery`. For rows of deliveries 7, 7, 9, 7 the last row finds 7 already
    // at index 0 and adds its line there, with no second header.
    if (out.empty() || row.delivery_id != last_delivery) {
      // `out.size()` is the index the new delivery will get, so the `emplace_back` below has to
      // follow before anything else is added.
      auto [it, fresh] = position.try_emplace(row.delivery_id, out.size());
      added = fresh;
      last_delivery = row.delivery_id;
      last_position = it->second;
    }
    // Document and control are filled from the delivery's first row alone; later rows contribute
    // only their line.
    if (added) {
      auto& d = out.emplace_back();
      d.document = {.id = row.delivery_id,
                    .document_number = std::move(row.document_number),
                    .document_date = std::move(row.document_date),
                    .sender_id = row.sender_id,
                    .carrier_id = row.carrier_id,
                    .received_date = std::move(row.received_date),
                    .notes = std::move(row.delivery_notes)};
      static_cast<models::InspectionData&>(d.control) = {.id = row.delivery_control_id,
                                                         .protocol_number = std::move(row.protocol_number),
                                                         .inspector_user_id = row.inspector_user_id,
                                                         .inspection_date = std::move(row.inspection_date),
                                                         .notes = std::move(row.delivery_control_notes)};
    }
    auto& d = out[last_position];
    const models::DeliveryResultRow* res = take_result(row.delivery_control_id, row.lot_id);
    LotDto& l = d.items.emplace_back();
    l.lot_id = row.lot_id;
    l.food.id = row.food_id;
    static_cast<models::FoodDescription&>(l.food) = std::move(static_cast<models::FoodDescription&>(row));
    // Copied, not moved, because the same food can appear on several lines.
    if (auto a = allergens.find(row.food_id); a != allergens.end()) l.food.allergens = a->second;
    l.supplier_id = row.supplier_id;
    l.lot_number = std::move(row.lot_number);
    l.production_date = std::move(row.production_date);
    l.expiration_date = std::move(row.expiration_date);
    l.received_quantity = row.received_quantity;
    l.unit_of_measure_id = row.unit_of_measure_id;
    l.temp_detected = row.temp_detected;
    l.temp_expected_min = row.temp_expected_min;
    l.temp_expected_max = row.temp_expected_max;
    l.notes = std::move(row.lot_notes);
    l.status_code = std::move(row.status_code);
    // A line without a result keeps the quantities and outcome that a new `LotDto` starts with.
    if (res) {
      l.controlled_quantity = res->controlled_quantity;
      l.accepted_quantity = res->accepted_quantity;
      // An outcome text that `outcome_from_text` does not recognise is shown as Accepted.
      l.outcome = models::outcome_from_text(res->outcome).value_or(ControlOutcome::Accepted);
      // A line gets at most one issue, built from the result row itself: its id is the result's
      // id, and the affected quantity is the rejected quantity.
      if (res->issue_type_id)
        l.issues.push_back({.id = res->id,
                            .issue_type_id = res->issue_type_id,
                            .description = res->description.value_or(std::string()),
                            .affected_quantity = res->rejected_quantity,
                            .corrective_action = res->corrective_action});
    }
  }
  return out;
}

}  // namespace

Result<std::vector<models::DeliveryDto>> get_deliveries(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto rows = TRY(deliveries::get_delivery_rows(*c));
  auto allergen_rows = TRY(deliveries::get_food_allergen_rows(*c));
  auto result_rows = TRY(deliveries::get_control_result_rows(*c));
  return assemble(std::move(rows), std::move(allergen_rows), result_rows);
}

Result<std::vector<models::DeliveryDto>> get_deliveries_page(db::Pool& pool, std::optional<int64_t> offset,
                                                             std::optional<int64_t> limit) {
  // Must come before `*limit` is read below, since a missing limit is turned away here.
  TRY(check_page(offset, limit, kMaxDeliveriesPerPage, "quante consegne", "consegne"));
  // One read transaction, so that the page and its rows come from the same moment.
  auto tx = TRY(pool.begin());
  // The page is cut on delivery ids before any line is read, so the limit counts deliveries and
  // not lines: a limit of 2 over deliveries with 3 and 5 lines gives all 8 lines.
  const auto ids = TRY(deliveries::get_delivery_page_ids(tx.conn(), offset.value_or(0), *limit));
  // An offset past the end gives an empty list, not an error, and skips the remaining reads.
  if (ids.empty()) return std::vector<models::DeliveryDto>{};
  auto rows = TRY(deliveries::get_delivery_rows_of(tx.conn(), ids));
  auto allergen_rows = TRY(deliveries::get_food_allergen_rows(tx.conn()));
  auto result_rows = TRY(deliveries::get_control_result_rows_of(tx.conn(), ids));
  return assemble(std::move(rows), std::move(allergen_rows), result_rows);
}

Result<std::vector<models::DeliveryDto>> get_deliveries_after(db::Pool& pool, const models::DeliveryDto* after,
                                                              int64_t limit) {
  // One short read, so that the page and its rows come from the same moment.
  auto tx = TRY(pool.begin());
  // The place in the list is the received date plus the id, which separates deliveries of the same
  // date. Because it is a delivery and not a count, deliveries added ahead of it do not shift the
  // next page. The date is passed by pointer so that null can mean "from the first".
  const auto ids = TRY(deliveries::get_delivery_ids_after(tx.conn(), after ? &after->document.received_date : nullptr,
                                                          after ? after->document.id : 0, limit));
  if (ids.empty()) return std::vector<models::DeliveryDto>{};
  auto rows = TRY(deliveries::get_delivery_rows_of(tx.conn(), ids));
  auto allergen_rows = TRY(deliveries::get_food_allergen_rows(tx.conn()));
  auto result_rows = TRY(deliveries::get_control_result_rows_of(tx.conn(), ids));
  return assemble(std::move(rows), std::move(allergen_rows), result_rows);
}

Result<std::vector<models::DbLotRejected>> get_rejected_lots(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return rejected::get_rejected_lots(*c);
}

Result<std::vector<models::DbLotRejected>> get_rejected_lots_page(db::Pool& pool, const models::DbLotRejected* after,
                                                                  int64_t limit) {
  auto c = TRY(pool.acquire());
  // The id settles equal times: with rows 9, 8 and 7 created at the same moment and a limit of 2,
  // the first page ends at 8 and the next starts at 7. The single read needs no transaction around
  // it.
  return rejected::get_rejected_lots_after(*c, after ? &after->created_at : nullptr, after ? after->id : 0, limit);
}

}  // namespace mirelva::services::receiving_delivery_service
