#include "services/temperature_log_service.h"

#include <unordered_map>

#include "core/log.h"
#include "models/json_writer.h"
#include "repositories/audit_log_repository.h"
#include "repositories/storage_unit_repository.h"
#include "repositories/temperature_log_repository.h"
#include "repositories/user_repository.h"

namespace mirelva::services::temperature_log_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::temperature_log_service";
constexpr std::string_view kTable = "temperature_logs";
constexpr std::string_view kUnknown = "?";
namespace repo = repositories::temperature_log_repository;
namespace units = repositories::storage_unit_repository;
namespace users = repositories::user_repository;
namespace audit = repositories::audit_log_repository;
}  // namespace

void TemperatureListing::fill(std::size_t i, models::TemperatureLogWithStorage& w) const {
  const auto& l = logs_[i];
  w.id = l.id;
  w.storage_unit_id = l.storage_unit_id;
  if (auto it = units_.find(l.storage_unit_id); it != units_.end()) {
    w.storage_code = it->second.code;
    w.storage_name = it->second.name;
    w.storage_min_temperature = it->second.min_temperature;
    w.storage_max_temperature = it->second.max_temperature;
  } else {
    w.storage_code = kUnknown;
    w.storage_name = kUnknown;
    w.storage_min_temperature.reset();
    w.storage_max_temperature.reset();
  }
  auto types = types_.find(l.storage_unit_id);
  w.storage_type = types != types_.end() ? std::string_view(types->second) : kUnknown;
  w.recorded_by_user_id = l.recorded_by_user_id;
  auto name = users_.find(l.recorded_by_user_id);
  w.recorded_by_user_name = name != users_.end() ? std::string_view(name->second) : kUnknown;
  w.recorded_at = l.recorded_at;
  w.temperature = l.temperature;
  w.notes = l.notes;
}

void TemperatureListing::write_json_to(std::string& out) const {
  out += '[';
  models::TemperatureLogWithStorage w;
  for (std::size_t i = 0; i < logs_.size(); ++i) {
    if (i) out += ',';
    fill(i, w);
    models::write_json(out, w);
  }
  out += ']';
}

Result<TemperatureListing> get_temperatures(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  auto logs = TRY(repo::get_all_temperature_logs(*c));
  auto unit_rows = TRY(units::get_all_storage_units(*c));
  auto type_rows = TRY(units::get_unit_type_names(*c));
  auto user_rows = TRY(users::get_users(*c));

  std::unordered_map<int64_t, TemperatureListing::Unit> unit_by_id;
  unit_by_id.reserve(unit_rows.size());
  for (auto& u : unit_rows)
    unit_by_id.emplace(u.id,
                       TemperatureListing::Unit{std::move(u.code), std::move(u.name), u.min_temperature, u.max_temperature});
  // The rows come in name order, so each unit's text lists its names in that order.
  std::unordered_map<int64_t, std::string> types_by_unit;
  for (const auto& t : type_rows) {
    auto [it, fresh] = types_by_unit.try_emplace(t.storage_id, t.type_name);
    if (!fresh) {
      it->second += ", ";
      it->second += t.type_name;
    }
  }
  std::unordered_map<int64_t, std::string> name_by_user;
  name_by_user.reserve(user_rows.size());
  for (const auto& u : user_rows) name_by_user.emplace(u.id, u.first_name + " " + u.last_name);
  return TemperatureListing(std::move(logs), std::move(unit_by_id), std::move(types_by_unit), std::move(name_by_user));
}

Result<std::string> save_temperature(db::Pool& pool, Acting by, const models::TemperatureLogFromFE& p) {
  auto tx = TRY_DB(pool.begin_immediate());
  if (p.id == 0) {
    int64_t id = TRY(repo::insert_temperature_log(tx.conn(), p));
    TRY(audit::create_audit_log(tx, kTable, id, "INSERT", by.id));
    TRY_DB(tx.commit());
    log::debug(kLog, "Created temperature_log with id={}", id);
    return std::string(kSavedText);
  }
  TRY(repo::get_temperature_log_by_id(tx.conn(), p.id));
  TRY(repo::update_temperature_log(tx.conn(), p));
  TRY(audit::create_audit_log(tx, kTable, p.id, "UPDATE", by.id));
  TRY_DB(tx.commit());
  log::debug(kLog, "Updated temperature_log with id={}", p.id);
  return std::string(kUpdatedText);
}

Result<std::string> delete_temperature(db::Pool& pool, Acting by, int64_t id) {
  auto tx = TRY_DB(pool.begin_immediate());
  TRY(repo::get_temperature_log_by_id(tx.conn(), id));
  TRY(repo::delete_temperature_log(tx.conn(), id));
  TRY(audit::create_audit_log(tx, kTable, id, "DELETE", by.id));
  TRY_DB(tx.commit());
  log::debug(kLog, "Deleted temperature_log with id={}", id);
  return std::string(kDeletedText);
}

}  // namespace mirelva::services::temperature_log_service
