/*
 * Records temperature incidents in a storage unit and moves or writes off the lots kept there.
 * Saving closes each named placement, then opens new placements for transfers or books a waste
 * movement, and notes in the incident's lots which placements and movements were involved.
 * Deleting reads those notes to undo the same steps, so whatever saving writes must stay traceable
 * from them. Updating changes only the incident's own data and keeps its action consistent with
 * the recorded lots. The writing functions use one transaction each, with checks before the first
 * write and the audit row before the commit.
 */
#include "services/temperature_incident_service.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "core/log.h"
#include "repositories/audit_log_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/placement_repository.h"
#include "repositories/temperature_incident_lot_repository.h"
#include "repositories/temperature_incident_repository.h"
#include "util/text.h"
#include "util/time_text.h"

namespace mirelva::services::temperature_incident_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::temperature_incident_service";
constexpr std::string_view kTable = "temperature_incidents";
// This text and the next are stored as the result of an incident lot, and deletion compares
// against them to choose what to undo; changing either would leave existing rows unrecognised.
constexpr std::string_view kTransferred = "trasferito";
constexpr std::string_view kWrittenOff = "eliminato";
constexpr std::string_view kOtherAction = "other_action";
constexpr std::string_view kTransferAction = "transfer_food_action";
// The transfers of a placement must add up to its quantity within this margin.
constexpr double kTolerance = 0.001;

namespace incidents = repositories::temperature_incident_repository;
namespace incident_lots = repositories::temperature_incident_lot_repository;
namespace placements = repositories::placement_repository;
namespace inventory = repositories::inventory_repository;
namespace lots = repositories::lot_repository;
namespace audit = repositories::audit_log_repository;

std::unexpected<AppError> refuse(std::string text) { return std::unexpected(AppError::validation(std::move(text))); }

// The note when one is given, else the generated text.
std::string description_of(const std::optional<std::string>& note, int64_t unit, double temperature,
                           const std::string& action) {
  // An empty note counts as no note, but one made of spaces is kept as it is. The generated text
  // names the unit by its id and the action by its code, such as "other_action".
  if (note && !note->empty()) return *note;
  return fmt::format("Anomalia temperatura rilevata su storage {}: {}°C. Azione: {}", unit,
                     util::plain_number(temperature), action);
}

// A placement an incident may close: open and in the incident's unit.
Result<void> check_closable(const models::LotStorage& s, int64_t origin) {
  if (s.end_date)
    return refuse(fmt::format("Il lot_storage_id {} non è più aperto. L'operazione è stata annullata!", s.id));
  if (s.storage_unit_id != origin)
    return refuse(
        fmt::format("Il lot_storage_id {} non si trova nello storage di origine {}. L'operazione è stata annullata!",
                    s.id, origin));
  return {};
}

// What an open placement still holds of its lot (never more than the lot's stock); a placement
// that holds nothing is refused, there is nothing left in it to move or throw away.
Result<double> held_by(db::Connection& c, const models::LotStorage& s) {
  // No value is treated as 0. The test is written as "not above zero" so that a NaN is refused as
  // well.
  const double held = TRY(placements::held_quantity(c, s.id)).value_or(0.0);
  if (!(held > 0))
    return refuse(fmt::format(
        "Il lot_storage_id {} non contiene più alcuna quantità del lotto. L'operazione è stata annullata!", s.id));
  return held;
}

// One source placement of the transfers: its row, what it holds and the quantities that name it.
struct Source {
  // Kept from the check phase so that the write phase needs no second read of the placement.
  models::LotStorage row;
  double held = 0;
  // One entry for each transfer naming this placement; their sum is compared with `held`.
  std::vector<double> quantities;
  // 0 until the placement has been closed and its incident lot written, then the id of that lot;
  // the write loop uses it to do both only once.
  int64_t incident_lot_id = 0;
};

}  // namespace

// Works in three stages: checks on the request alone, then reads and checks in the transaction,
// then the writes. A placement may be named by several transfers, which split it between units,
// but by at most one write-off and never by both kinds.
Result<std::string> save_incident(db::Pool& pool, Acting by, const models::TemperatureIncidentDto& p) {
  log::debug(kLog, "STARTING save_incident for reporting_type={}", p.reporting_type);

  // Checks that need no database.
  std::set<int64_t> transfer_ids, waste_ids;
  // Only the first repeated id is kept, and it is reported after the overlap test. With placement
  // 5 twice in the wastes and once in the transfers, the user sees the overlap message. A repeat
  // must be refused because each write-off books all that the placement holds.
  std::optional<int64_t> repeated_waste;
  for (const auto& t : p.transfers) transfer_ids.insert(t.lot_storage_id);
  for (const auto& w : p.wastes)
    if (!waste_ids.insert(w.lot_storage_id).second && !repeated_waste) repeated_waste = w.lot_storage_id;
  for (int64_t id : waste_ids)
    if (transfer_ids.contains(id))
      return refuse(fmt::format(
          "Il lot_storage_id {} è presente sia in trasferimenti che in eliminazioni. L'operazione è stata annullata!",
          id));
  if (repeated_waste)
    return refuse(fmt::format(
        "Il lot_storage_id {} è presente più volte in eliminazioni. L'operazione è stata annullata!", *repeated_waste));
  for (const auto& t : p.transfers) {
    // The negated comparison catches NaN, which would pass a plain "<= 0" test, and isfinite
    // catches infinity; either would spoil the sum compared further down.
    if (!(t.quantity > 0) || !std::isfinite(t.quantity))
      return refuse(fmt::format(
          "La quantità trasferita per il lot_storage_id {} deve essere maggiore di zero. L'operazione è stata "
          "annullata!",
          t.lot_storage_id));
    if (t.to_device == p.origin_storage_id)
      return refuse(fmt::format(
          "Lo storage di destinazione {} coincide con lo storage di origine. L'operazione è stata annullata!",
          t.to_device));
  }

  // Opened for writing before the reads, so the quantities and open states checked below are still
  // true when the writes act on them.
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();

  // Reads and checks, all before the first write.
  if (!TRY(placements::storage_unit_exists(c, p.origin_storage_id)))
    return refuse(
        fmt::format("Lo storage di origine {} non esiste. L'operazione è stata annullata!", p.origin_storage_id));
  std::set<int64_t> destinations;
  // The insert comes first in the condition and fails for a unit already seen, so each destination
  // is looked up once however many transfers go there.
  for (const auto& t : p.transfers)
    if (destinations.insert(t.to_device).second && !TRY(placements::storage_unit_exists(c, t.to_device)))
      return refuse(
          fmt::format("Lo storage di destinazione {} non esiste. L'operazione è stata annullata!", t.to_device));

  // Groups the transfers by source placement. Transfers of 4 and 6 from placement 7, which holds
  // 10, become one Source with held 10 and quantities 4 and 6.
  std::map<int64_t, Source> sources;
  for (const auto& t : p.transfers) {
    auto it = sources.find(t.lot_storage_id);
    if (it == sources.end()) {
      // Reached only at the first mention of the placement, so its row is read and checked once.
      auto row = TRY(placements::get_lot_storage_by_id(c, t.lot_storage_id));
      TRY(check_closable(row, p.origin_storage_id));
      const double held = TRY(held_by(c, row));
      it = sources.emplace(t.lot_storage_id, Source{std::move(row), held, {}, 0}).first;
    }
    it->second.quantities.push_back(t.quantity);
  }
  for (const auto& [id, s] : sources) {
    double sum = 0;
    for (double q : s.quantities) sum += q;
    // A placement must be emptied completely, since it is closed as a whole. With 10 held, three
    // transfers of 3.3333 add up to 9.9999 and pass with a difference of 0.0001; a total of 9.9 is
    // refused, and so is 10.1. The margin absorbs rounding in the entered parts.
    if (std::abs(sum - s.held) > kTolerance)
      return refuse(fmt::format(
          "La quantità totale trasferita ({}) per il lot_storage_id {} non corrisponde alla quantità originale ({}). "
          "L'operazione è stata annullata!",
          util::plain_number(sum), id, util::plain_number(s.held)));
  }
  // A write-off books what the placement holds, so the lot never goes below 0.
  std::vector<std::pair<models::LotStorage, double>> wasted;
  // The held quantities are taken now, while the placements are still open; closing one before
  // asking would change the basis of the figure.
  wasted.reserve(p.wastes.size());
  for (const auto& w : p.wastes) {
    auto row = TRY(placements::get_lot_storage_by_id(c, w.lot_storage_id));
    TRY(check_closable(row, p.origin_storage_id));
    const double held = TRY(held_by(c, row));
    wasted.emplace_back(std::move(row), held);
  }

  const std::string description =
      description_of(p.note, p.origin_storage_id, p.detected_temperature, p.corrective_actions);
  // The incident counts as resolved at the moment it is saved, while its detection date comes from
  // the request.
  const std::string resolved_at = util::now_local();
  const int64_t incident_id =
      TRY(incidents::create_incident(c, p.origin_storage_id, p.date, resolved_at, p.detected_temperature, description,
                                     p.corrective_actions, p.operator_id));
  log::debug(kLog, "Created temperature_incident with id={}", incident_id);

  for (const auto& t : p.transfers) {
    // The lookup cannot miss: the check phase made a Source for every transfer. The reference lets
    // the incident lot id survive to the next transfer of the same placement.
    Source& s = sources.at(t.lot_storage_id);
    if (s.incident_lot_id == 0) {
      // The end date is the request's date, the same value given to the incident. Deletion reopens
      // a placement only when its end date equals the incident's detection date, so the two must
      // not drift apart.
      TRY(placements::close_lot_storage(c, p.date, s.row.id));
      // Carries the whole held quantity, not this transfer's share, and no movement id, since no
      // inventory movement is created for a transfer. In the example of 4 and 6, one incident lot
      // of 10 stands for both.
      s.incident_lot_id = TRY(incident_lots::create_incident_lot(c, incident_id, s.row.lot_id, kTransferred, s.row.id,
                                                                 s.held, std::nullopt));
      log::debug(kLog, "Closed lot_storage_id={}, lot_id={} (transfer)", s.row.id, s.row.lot_id);
    }
    // Runs for each transfer, so the example opens two placements, of 4 and 6, starting on the day
    // the old one ends.
    const int64_t opened = TRY(placements::insert_lot_storage(c, s.row.lot_id, t.to_device, t.quantity, p.date));
    // Stores the id of the placement just opened; deletion uses it to find and remove exactly that
    // one.
    TRY(incident_lots::create_incident_transfer(c, s.incident_lot_id, opened, t.to_device, t.quantity));
    log::debug(kLog, "Created new storage: lot_id={}, storage_unit_id={}, quantity={}, date={}", s.row.lot_id,
               t.to_device, util::plain_number(t.quantity), p.date);
  }

  for (const auto& [s, held] : wasted) {
    TRY(placements::close_lot_storage(c, p.date, s.id));
    // Read only for the unit of measure that the waste movement needs.
    auto lot = TRY(lots::get_lot_by_id(c, s.lot_id));
    const int64_t movement =
        TRY(inventory::create_temperature_waste_movement(c, s.lot_id, held, lot.unit_of_measure_id, p.date, by));
    // Unlike a transfer, a write-off stores its movement id, which is the only means deletion has
    // to find the movement again.
    TRY(incident_lots::create_incident_lot(c, incident_id, s.lot_id, kWrittenOff, s.id, held, movement));
    log::debug(kLog, "Waste: lot_storage_id={}, lot_id={}, quantity={}", s.id, s.lot_id, util::plain_number(held));
  }

  TRY(audit::create_audit_log(tx, kTable, incident_id, "INSERT", by.id));
  TRY(tx.commit());
  log::debug(kLog, "COMPLETED save_incident with id={}", incident_id);
  return std::string(kSavedText);
}

Result<std::string> update_incident(db::Pool& pool, Acting by, const models::UpdateTemperatureIncidentDto& p) {
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  // Read for its storage unit, which the generated description names and the update payload does
  // not supply to it.
  auto incident = TRY(incidents::get_incident_by_id(c, p.id));
  const std::string description =
      description_of(p.note, incident.storage_unit_id, p.detected_temperature, p.corrective_action);
  // The number of recorded lots decides which actions are allowed. With 2 lots "other_action" is
  // refused, with none "transfer_food_action" is refused; other actions pass in both cases. The
  // lots themselves are not changed by an update.
  const int64_t count = TRY(incident_lots::count_incident_lots(c, p.id));
  if (count > 0 && p.corrective_action == kOtherAction)
    return refuse(
        "Non puoi impostare 'Altro...': per questo incidente sono registrati alimenti trasferiti/eliminati. Ripristina "
        "l'azione correttiva precedente.");
  if (count == 0 && p.corrective_action == kTransferAction)
    return refuse(
        "Non puoi impostare 'Trasferisci o elimina gli alimenti': per questo incidente non è registrato alcun "
        "trasferimento/eliminazione.");
  if (TRY(incidents::update_incident(c, p.id, p.detected_temperature, description, p.corrective_action)) == 0)
    return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(tx, kTable, p.id, "UPDATE", by.id));
  TRY(tx.commit());
  return fmt::format("Anomalia aggiornata correttamente (id {})", p.id);
}

// Turns flat joined rows into incidents with nested lots in a single pass. It depends on the rows
// of one incident being next to each other: only the last incident built is compared.
Result<std::vector<models::TemperatureIncidentWithLots>> get_incidents(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto rows = TRY(incidents::get_incident_list_rows(*c));
  std::vector<models::TemperatureIncidentWithLots> out;
  for (auto& r : rows) {
    // A new id starts a new incident. Rows with ids 9, 9, 8 give two incidents, the first with up
    // to two lot entries.
    if (out.empty() || out.back().id != r.id) {
      models::TemperatureIncidentWithLots w;
      w.id = r.id;
      w.detected_at = r.detected_at;
      w.resolved_at = std::move(r.resolved_at);
      w.origin_storage_id = r.storage_unit_id;
      // The unit's code and name are copied into the incident, from which the lot entries below
      // take their origin.
      w.origin_storage_code = r.storage_code;
      w.origin_storage_name = r.storage_name;
      w.detected_temperature = r.detected_temperature;
      w.description = std::move(r.description);
      w.corrective_action = std::move(r.corrective_action);
      w.operator_name = r.operator_name.value_or(std::string());
      out.push_back(std::move(w));
    }
    // A row without an incident lot belongs to an incident with no lots; it stays in the list with
    // empty details and zero counts.
    if (!r.incident_lot_id) continue;
    auto& w = out.back();
    models::TemperatureIncidentLotDetail d;
    d.lot_id = r.lot_id;
    d.lot_number = std::move(r.lot_number);
    d.food_name = std::move(r.food_name);
    d.unit_symbol = std::move(r.unit_symbol);
    d.from_storage_name = w.origin_storage_name;
    d.from_storage_code = w.origin_storage_code;
    // A transfer entry shows the quantity moved to one destination, while any other entry shows
    // the quantity of the closed placement. A placement of 10 split into 4 and 6 therefore appears
    // as two entries.
    if (r.transfer_id) {
      d.action = kTransferred;
      d.quantity = r.transfer_quantity;
      d.to_storage_name = std::move(r.to_storage_name);
      d.to_storage_code = std::move(r.to_storage_code);
      ++w.transfers_count;
    } else {
      d.action = std::move(r.evaluation_result);
      d.quantity = r.closed_quantity;
      // An entry with any other result is listed and counted in lots_count, but in neither of the
      // two specific counts.
      if (d.action == kWrittenOff) ++w.wastes_count;
    }
    // Counts entries in lot_details, not distinct lots: the split placement above adds 2.
    ++w.lots_count;
    w.lot_details.push_back(std::move(d));
  }
  return out;
}

// Undoes what save_incident did, using the stored incident lots and transfers. A transferred lot
// that has moved on stops everything before the first write; a part that can no longer be found
// later on is only logged, and the deletion carries on.
Result<std::string> delete_temperature_incident(db::Pool& pool, Acting by, int64_t id) {
  log::debug(kLog, "STARTING delete_temperature_incident for id={}", id);
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  const auto incident = TRY(incidents::get_incident_by_id(c, id));
  const std::string& date = incident.detected_at;
  log::debug(kLog, "Found incident detected_at={}", date);
  const auto closed = TRY(incident_lots::get_incident_lots(c, id));
  log::debug(kLog, "Found {} lot(s) associated with incident", closed.size());
  const auto transfers = TRY(incident_lots::get_incident_transfers(c, id));

  // A lot transferred by this incident must still stand where the incident put it: undoing the
  // transfer after the lot moved on would leave it open in two units.
  std::map<int64_t, const models::TemperatureIncidentLot*> lot_of;
  // The pointers refer into `closed`, which is const and outlives the map, so they stay valid.
  for (const auto& il : closed) lot_of[il.id] = &il;
  for (const auto& t : transfers) {
    const auto* il = lot_of.at(t.incident_lot_id);
    auto opened = TRY(placements::find_lot_storage_by_id(c, t.lot_storage_id));
    // The placement opened by the transfer must exist, be open and hold the same lot. All
    // transfers are tested before anything is undone, so a refusal on the last one leaves nothing
    // half reversed.
    if (!opened || opened->end_date || opened->lot_id != il->lot_id) {
      auto lot = TRY(lots::get_lot_by_id(c, il->lot_id));
      return refuse(fmt::format("Impossibile eliminare l'anomalia: il lotto {} trasferito è stato spostato di nuovo.",
                                lot.number));
    }
  }

  for (const auto& il : closed) {
    const std::string result = il.evaluation_result.value_or(std::string());
    log::debug(kLog, "Processing lot_id={}, evaluation_result={}", il.lot_id, result);
    auto source = TRY(placements::find_lot_storage_by_id(c, il.lot_storage_id));
    // Reopens only a placement that still belongs to this lot and was closed on the incident's
    // date. One that ended on another day was not closed by this incident, and reopening it would
    // falsify its history.
    if (source && source->lot_id == il.lot_id && source->end_date == date) {
      TRY(placements::reopen_lot_storage(c, source->id));
      log::debug(kLog, "Reopened lot_storage id={} for lot_id={}", source->id, il.lot_id);
    } else {
      log::warn(kLog, "No closed storage found for lot_id={} with end_date={}. Skipping storage reopen.", il.lot_id,
                date);
    }
    if (result == kTransferred) {
      int deleted = 0;
      for (const auto& t : transfers) {
        // `transfers` covers the whole incident, so entries of other incident lots are skipped.
        // For the split placement both the 4 and the 6 are removed, and the reopened source stands
        // for the full 10 again.
        if (t.incident_lot_id != il.id) continue;
        TRY(placements::delete_placement(c, t.lot_storage_id));
        ++deleted;
        log::debug(kLog, "Deleted new lot_storage id={} for lot_id={} (transfer reverse)", t.lot_storage_id, il.lot_id);
      }
      if (deleted == 0)
        log::warn(kLog, "No new storages found for lot_id={} with start_date={}. Nothing to delete.", il.lot_id, date);
    } else if (result == kWrittenOff) {
      // Removing the waste movement takes back the write-off. The lot id is passed along with the
      // movement id, and without a stored movement id nothing is called and the count is 0.
      const int64_t n = il.movement_id ? TRY(inventory::delete_waste_movement_by_id(c, *il.movement_id, il.lot_id)) : 0;
      if (n > 0)
        log::debug(kLog, "Deleted waste movement for lot_id={} with movement_date={}", il.lot_id, date);
      else
        log::warn(kLog, "No waste movement found for lot_id={} with movement_date={}. Nothing to delete.", il.lot_id,
                  date);
    } else {
      log::warn(kLog, "Unknown evaluation_result '{}' for lot_id={}. Skipping inventory reverse.", result, il.lot_id);
    }
  }

  // Comes after the loop, which needed these rows' placement and movement ids, and before the
  // incident they refer to is removed.
  TRY(incident_lots::delete_incident_lots(c, id));
  log::debug(kLog, "Deleted temperature_incident_lots for incident_id={}", id);
  TRY(incidents::delete_incident(c, id));
  log::debug(kLog, "Deleted temperature_incident for id={}", id);
  TRY(audit::create_audit_log(tx, kTable, id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "COMPLETED delete_temperature_incident for id={}", id);
  return std::string(kDeletedText);
}

}  // namespace mirelva::services::temperature_incident_service
