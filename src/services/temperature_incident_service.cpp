#include "services/temperature_incident_service.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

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
  if (note && !note->empty()) return *note;
  return fmt::format("Anomalia temperatura rilevata su storage {}: {}°C. Azione: {}", unit,
                     util::plain_number(temperature), action);
}

// A placement an incident may close: open and in the incident's unit.
Result<void> check_closable(const models::LotStorage& s, int64_t origin) {
  if (s.end_date)
    return refuse(fmt::format("Il lot_storage_id {} non è più aperto. L'operazione è stata annullata!", s.id));
  if (s.storage_unit_id != origin)
    return refuse(fmt::format(
        "Il lot_storage_id {} non si trova nello storage di origine {}. L'operazione è stata annullata!", s.id, origin));
  return {};
}

// One source placement of the transfers: its row and the quantities that name it.
struct Source {
  models::LotStorage row;
  std::vector<double> quantities;
  int64_t incident_lot_id = 0;
};

}  // namespace

Result<std::string> save_incident(db::Pool& pool, Acting by, const models::TemperatureIncidentDto& p) {
  log::debug(kLog, "STARTING save_incident for reporting_type={}", p.reporting_type);

  // Checks that need no database.
  std::set<int64_t> transfer_ids, waste_ids;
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

  auto tx = TRY_DB(pool.begin_immediate());
  auto& c = tx.conn();

  // Reads and checks, all before the first write.
  if (!TRY(placements::storage_unit_exists(c, p.origin_storage_id)))
    return refuse(
        fmt::format("Lo storage di origine {} non esiste. L'operazione è stata annullata!", p.origin_storage_id));
  std::set<int64_t> destinations;
  for (const auto& t : p.transfers)
    if (destinations.insert(t.to_device).second && !TRY(placements::storage_unit_exists(c, t.to_device)))
      return refuse(
          fmt::format("Lo storage di destinazione {} non esiste. L'operazione è stata annullata!", t.to_device));

  std::map<int64_t, Source> sources;
  for (const auto& t : p.transfers) {
    auto it = sources.find(t.lot_storage_id);
    if (it == sources.end()) {
      auto row = TRY(placements::get_lot_storage_by_id(c, t.lot_storage_id));
      TRY(check_closable(row, p.origin_storage_id));
      it = sources.emplace(t.lot_storage_id, Source{std::move(row), {}, 0}).first;
    }
    it->second.quantities.push_back(t.quantity);
  }
  for (const auto& [id, s] : sources) {
    double sum = 0;
    for (double q : s.quantities) sum += q;
    if (std::abs(sum - s.row.quantity) > kTolerance)
      return refuse(fmt::format(
          "La quantità totale trasferita ({}) per il lot_storage_id {} non corrisponde alla quantità originale ({}). "
          "L'operazione è stata annullata!",
          util::plain_number(sum), id, util::plain_number(s.row.quantity)));
  }
  std::vector<models::LotStorage> wasted;
  wasted.reserve(p.wastes.size());
  for (const auto& w : p.wastes) {
    auto row = TRY(placements::get_lot_storage_by_id(c, w.lot_storage_id));
    TRY(check_closable(row, p.origin_storage_id));
    wasted.push_back(std::move(row));
  }

  const std::string description =
      description_of(p.note, p.origin_storage_id, p.detected_temperature, p.corrective_actions);
  const std::string resolved_at = util::now_local();
  const int64_t incident_id =
      TRY(incidents::create_incident(c, p.origin_storage_id, p.date, resolved_at, p.detected_temperature, description,
                                     p.corrective_actions, p.operator_id));
  log::debug(kLog, "Created temperature_incident with id={}", incident_id);

  for (const auto& t : p.transfers) {
    Source& s = sources.at(t.lot_storage_id);
    if (s.incident_lot_id == 0) {
      TRY(placements::close_lot_storage(c, p.date, s.row.id));
      s.incident_lot_id = TRY(incident_lots::create_incident_lot(c, incident_id, s.row.lot_id, kTransferred, s.row.id,
                                                                 s.row.quantity, std::nullopt));
      log::debug(kLog, "Closed lot_storage_id={}, lot_id={} (transfer)", s.row.id, s.row.lot_id);
    }
    const int64_t opened = TRY(placements::insert_lot_storage(c, s.row.lot_id, t.to_device, t.quantity, p.date));
    TRY(incident_lots::create_incident_transfer(c, s.incident_lot_id, opened, t.to_device, t.quantity));
    log::debug(kLog, "Created new storage: lot_id={}, storage_unit_id={}, quantity={}, date={}", s.row.lot_id,
               t.to_device, util::plain_number(t.quantity), p.date);
  }

  for (const auto& s : wasted) {
    TRY(placements::close_lot_storage(c, p.date, s.id));
    auto lot = TRY(lots::get_lot_by_id(c, s.lot_id));
    const int64_t movement =
        TRY(inventory::create_temperature_waste_movement(c, s.lot_id, s.quantity, lot.unit_of_measure_id, p.date, by));
    TRY(incident_lots::create_incident_lot(c, incident_id, s.lot_id, kWrittenOff, s.id, s.quantity, movement));
    log::debug(kLog, "Waste: lot_storage_id={}, lot_id={}, quantity={}", s.id, s.lot_id,
               util::plain_number(s.quantity));
  }

  TRY(audit::create_audit_log(tx, kTable, incident_id, "INSERT", by.id));
  TRY_DB(tx.commit());
  log::debug(kLog, "COMPLETED save_incident with id={}", incident_id);
  return std::string(kSavedText);
}

Result<std::string> update_incident(db::Pool& pool, Acting by, const models::UpdateTemperatureIncidentDto& p) {
  auto tx = TRY_DB(pool.begin_immediate());
  auto& c = tx.conn();
  auto incident = TRY(incidents::get_incident_by_id(c, p.id));
  const std::string description =
      description_of(p.note, incident.storage_unit_id, p.detected_temperature, p.corrective_action);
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
  TRY_DB(tx.commit());
  return fmt::format("Anomalia aggiornata correttamente (id {})", p.id);
}

}  // namespace mirelva::services::temperature_incident_service
