/*
 * Checks maintenance logs and passes them to the shared record_write helpers, which are given the
 * pool, the acting user and small callbacks that do the SQL. Both writes run validate first, so a
 * rejected log never reaches record_write. They then hand over the repository call and read_log,
 * which fetches the stored row with its names for the answer. The two lists share one conversion
 * from repository rows to the model that the callers receive.
 */
#include "services/maintenance_log_service.h"

#include "repositories/maintenance_log_repository.h"
#include "services/maintenance_plan_service.h"
#include "services/record_write.h"
#include "util/unicode_text.h"

namespace mirelva::services::maintenance_log_service {
namespace {
namespace repo = repositories::maintenance_log_repository;

constexpr record_write::Subject kLogs{"maintenance_logs", "mirelva_lib::services::maintenance_log_service",
                                      "maintenance log"};

// Type, description, date, then target, in this order. The description is trimmed in place;
// `performed_at` is trimmed only to be judged. Any id counts as a target: none is looked up.
Result<void> validate(models::CreateMaintenanceLog& l) {
  if (!maintenance_plan_service::is_maintenance_type(l.maintenance_type))
    return std::unexpected(AppError::validation(std::string(maintenance_plan_service::kBadMaintenanceType)));
  // Trimmed before the emptiness test, so a description of blanks only is refused as missing.
  l.description = util::trim_unicode(l.description);
  if (l.description.empty())
    return std::unexpected(AppError::validation("Inserisci una descrizione della manutenzione"));
  if (util::trim_unicode(l.performed_at).empty())
    return std::unexpected(AppError::validation("Inserisci la data di esecuzione"));
  // One target is enough and naming both is accepted; only a log with neither is refused.
  if (!l.equipment_id && !l.storage_unit_id)
    return std::unexpected(
        AppError::validation("La manutenzione deve riferirsi a un'attrezzatura o a un'unità di conservazione"));
  return {};
}

// Passed to record_write as the read-back step, so create and update answer with the same shape as
// the lists.
Result<models::MaintenanceLogWithNames> read_log(db::Connection& c, int64_t id) {
  return models::MaintenanceLogWithNames(TRY(repo::get_maintenance_log_by_id(c, id)));
}
}  // namespace

Result<std::vector<models::MaintenanceLogWithNames>> get_maintenance_logs(db::Pool& pool) {
  return record_write::list(pool, kLogs, "maintenance logs",
                            [](db::Connection& c) -> Result<std::vector<models::MaintenanceLogWithNames>> {
                              auto rows = TRY(repo::get_maintenance_logs(c));
                              // The rows are local to the callback, so their contents are moved
                              // into the result, not copied.
                              return std::vector<models::MaintenanceLogWithNames>(std::make_move_iterator(rows.begin()),
                                                                                  std::make_move_iterator(rows.end()));
                            });
}

Result<std::vector<models::MaintenanceLogWithNames>> get_maintenance_logs_page(
    db::Pool& pool, const models::MaintenanceLogWithNames* after, int64_t limit) {
  return record_write::list(
      pool, kLogs, "maintenance logs", [&](db::Connection& c) -> Result<std::vector<models::MaintenanceLogWithNames>> {
        // The place in the list is the pair of date and id, because several logs can share one
        // date. Without `after` the date pointer is null and the id is 0.
        auto rows = TRY(
            repo::get_maintenance_logs_after(c, after ? &after->performed_at : nullptr, after ? after->id : 0, limit));
        return std::vector<models::MaintenanceLogWithNames>(std::make_move_iterator(rows.begin()),
                                                            std::make_move_iterator(rows.end()));
      });
}

Result<models::MaintenanceLogWithNames> create_maintenance_log(db::Pool& pool, Acting by,
                                                               models::CreateMaintenanceLog l) {
  // `l` is this function's own copy: the trimming leaves the caller's log alone, and the callback
  // below stores the trimmed text.
  TRY(validate(l));
  return record_write::create(
      pool, by, kLogs, [&](db::Connection& c) { return repo::create_maintenance_log(c, l, by.id); }, read_log);
}

Result<models::MaintenanceLogWithNames> update_maintenance_log(db::Pool& pool, Acting by,
                                                               models::UpdateMaintenanceLog l) {
  // The update model is accepted as a create model, so both writes obey the same rules.
  TRY(validate(l));
  return record_write::update(
      pool, by, kLogs, l.id, [&](db::Connection& c) { return repo::update_maintenance_log(c, l); }, read_log);
}

Result<void> delete_maintenance_log(db::Pool& pool, Acting by, int64_t id) {
  return record_write::remove(pool, by, kLogs, id,
                              [&](db::Connection& c) { return repo::delete_maintenance_log(c, id); });
}

}  // namespace mirelva::services::maintenance_log_service
