#include "services/recall_service.h"

#include <ctime>
#include <unordered_set>

#include <fmt/format.h>

#include "models/lot_models.h"
#include "repositories/audit_log_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/recall_repository.h"
#include "util/text.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::services::recall_service {
namespace {
namespace repo = repositories::recall_repository;
namespace lots = repositories::lot_repository;
namespace inventory = repositories::inventory_repository;
namespace audit = repositories::audit_log_repository;

std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::validation(std::move(text))); }

bool is_consequence(std::string_view c) {
  return c == models::kLotStatusQuarantined || c == models::kLotStatusRecalled || c == models::kLotStatusBlocked;
}

}  // namespace

std::string trim_reason(std::string_view reason) { return util::trim_unicode(reason); }

Result<std::vector<models::DescendantLot>> get_lot_descendants_preview(db::Pool& pool, int64_t lot_id) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_descendant_previews(*c, lot_id);
}

Result<std::string> apply_lot_consequence(db::Pool& pool, const models::ApplyConsequenceDto& data, Acting by) {
  if (data.lot_ids.empty()) return invalid("Nessun lotto selezionato.");
  if (!is_consequence(data.consequence)) return invalid("Conseguenza non valida.");
  const std::string reason = trim_reason(data.reason);
  if (reason.empty()) return invalid("Indica il motivo dell'azione.");
  const bool recalling = data.consequence == models::kLotStatusRecalled;

  // Committed data, read before the transaction on a connection given back before it begins.
  int64_t new_status = 0;
  std::optional<int64_t> recalled_status;
  std::vector<int64_t> treated;
  {
    auto c = TRY_DB(pool.acquire());
    auto status = TRY(lots::get_lot_status_id_by_code(*c, data.consequence));
    if (!status) return invalid(fmt::format("Stato '{}' non trovato.", data.consequence));
    new_status = *status;
    recalled_status = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusRecalled));

    std::unordered_set<int64_t> listed;
    for (int64_t id : data.lot_ids)
      if (listed.insert(id).second) treated.push_back(id);
    if (data.include_descendants.value_or(false)) {
      for (int64_t id : data.lot_ids) {
        for (const auto& d : TRY(repo::get_descendant_lots(*c, id)))
          if (d.lot_id != id && listed.insert(d.lot_id).second) treated.push_back(d.lot_id);
      }
    }
  }

  auto tx = TRY_DB(pool.begin_immediate());
  auto& c = tx.conn();
  auto recall_type = TRY(repo::get_recall_type_id_by_code(c, models::kRecallTypeSupplier));
  if (!recall_type) return invalid("Tipo richiamo 'supplier' non presente.");

  const std::time_t now = std::time(nullptr);
  const std::string opened_at = util::local_date_time(now);
  const std::string code = "RCL-" + util::format_local(now, "%Y%m%d%H%M%S");
  const int64_t recall_id =
      TRY(repo::create_recall(c, code, *recall_type, opened_at, reason, data.authority_notified ? 1 : 0, data.notes));

  double withdrawn = 0;
  for (int64_t lot_id : treated) {
    auto lot = TRY(lots::get_lot_by_id(c, lot_id));
    // A recalled lot cannot be brought back by a milder consequence: it keeps its status.
    const bool keeps_status = !recalling && recalled_status && lot.status_id == *recalled_status;
    if (!keeps_status) {
      TRY(lots::update_lot_status(c, lot_id, new_status));
      TRY(lots::create_lot_status_history(c, lot_id, lot.status_id, new_status, by, reason));
    }
    TRY(repo::create_recall_lot(c, recall_id, lot_id));
    if (recalling) {
      const double stock = TRY(inventory::get_lot_availability(c, lot_id));
      if (stock > 0) {
        TRY(inventory::create_recall_waste_movement(c, lot_id, stock, lot.unit_of_measure_id, recall_id, by));
        withdrawn += stock;
      }
    }
  }
  TRY(audit::create_audit_log(c, "recalls", recall_id, "INSERT", by.id));
  TRY_DB(tx.commit());

  std::string out = fmt::format("Richiamo {} applicato a {} lotti.", code, treated.size());
  if (withdrawn > 0) out += fmt::format(" Stock rimosso: {} unità.", util::plain_number(withdrawn));
  return out;
}

}  // namespace mirelva::services::recall_service
