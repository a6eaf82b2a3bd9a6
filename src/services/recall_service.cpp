/*
 * Puts lots under quarantine, block or withdrawal through a recall, and undoes this by deleting
 * the recall or reopening a lot. A recall is opened either from a list of selected lots or from a
 * quality control entry. Both ways check their input on a pooled connection, then begin an
 * immediate transaction, insert the recall row and pass each lot to one shared step that sets
 * status, link and write-off. Deletion and reopening later follow those links to find what to
 * undo. Each write commits once, as its last database step, after its audit rows.
 */
#include "services/recall_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "models/lot_models.h"
#include "repositories/audit_log_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/quality_control_repository.h"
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
namespace qc = repositories::quality_control_repository;

std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::validation(std::move(text))); }

// The gate for codes coming from the caller: the three statuses a recall may impose. It runs
// before the status lookup, so a code such as 'active' is refused even though a status row exists
// for it.
bool is_consequence(std::string_view c) {
  return c == models::kLotStatusQuarantined || c == models::kLotStatusRecalled || c == models::kLotStatusBlocked;
}

// What a recall does to each lot it reaches.
struct Consequence {
  int64_t recall_id = 0;
  int64_t status = 0;                      // the consequence's status row
  std::optional<int64_t> recalled_status;  // the 'recalled' row, if any
  bool recalling = false;                  // the consequence is 'recalled'
  // Held by reference, not copied: the caller's string must outlive this object, as the local
  // `reason` of both callers does.
  const std::string& reason;
  Acting by;
};

// One reached lot, on the recall's transaction: its new status with a history row (a recalled lot
// keeps that status under a quarantine or a block), its link to the recall and, for a withdrawal,
// the write-off of its positive stock. Gives the quantity written off.
Result<double> apply_to_lot(db::Connection& c, const Consequence& w, int64_t lot_id) {
  // Read before the update, because the history row needs the status the lot is leaving and the
  // write-off needs its unit.
  auto lot = TRY(lots::get_lot_by_id(c, lot_id));
  // Without a 'recalled' row this is false and the status is written. With one, a quarantine on a
  // recalled lot writes neither status nor history, yet the lot is still linked below.
  const bool keeps_status = !w.recalling && w.recalled_status && lot.status_id == *w.recalled_status;
  if (!keeps_status) {
    TRY(lots::update_lot_status(c, lot_id, w.status));
    TRY(lots::create_lot_status_history(c, lot_id, lot.status_id, w.status, w.by, w.reason));
  }
  // Linked even when the status was kept: delete_recall and reopen_lot find their work through
  // these links alone.
  TRY(repo::create_recall_lot(c, w.recall_id, lot_id));
  if (!w.recalling) return 0.0;
  // The whole availability is written off, read on the same transaction as the movement. A stock
  // of 12.5 books 12.5 and returns it; a stock of 0 or below books nothing and adds 0 to the
  // caller's total.
  const double stock = TRY(inventory::get_lot_availability(c, lot_id));
  if (stock <= 0) return 0.0;
  TRY(inventory::create_recall_waste_movement(c, lot_id, stock, lot.unit_of_measure_id, w.recall_id, w.by));
  return stock;
}

// The recall code and the opening time, from one clock reading.
std::pair<std::string, std::string> recall_code_and_time() {
  const std::time_t now = std::time(nullptr);
  return {"RCL-" + util::format_local(now, "%Y%m%d%H%M%S"), util::local_date_time(now)};
}

// Empty when nothing was written off, so that callers can append it to their message without a
// test.
std::string withdrawn_part(double withdrawn) {
  return withdrawn > 0 ? fmt::format(" Stock rimosso: {} unità.", util::plain_number(withdrawn)) : std::string();
}

}  // namespace

// Callers test the result for emptiness, so a reason made only of whitespace counts as missing.
std::string trim_reason(std::string_view reason) { return util::trim_unicode(reason); }

Result<std::vector<models::DescendantLot>> get_lot_descendants_preview(db::Pool& pool, int64_t lot_id) {
  auto c = TRY(pool.acquire());
  return repo::get_descendant_previews(*c, lot_id);
}

// Opens a supplier recall over the selected lots and, on request, the lots descending from them.
// The lots to treat are settled before the transaction; inside it the recall row comes first,
// because every link and write-off carries its id.
Result<std::string> apply_lot_consequence(db::Pool& pool, const models::ApplyConsequenceDto& data, Acting by) {
  if (data.lot_ids.empty()) return invalid("Nessun lotto selezionato.");
  if (!is_consequence(data.consequence)) return invalid("Conseguenza non valida.");
  const std::string reason = trim_reason(data.reason);
  if (reason.empty()) return invalid("Indica il motivo dell'azione.");
  const bool recalling = data.consequence == models::kLotStatusRecalled;

  // Committed data, read before the transaction on a connection given back before it begins.
  int64_t new_status = 0;
  // Left empty when the row is missing: unlike the status being applied, that is not an error
  // here.
  std::optional<int64_t> recalled_status;
  std::vector<int64_t> treated;
  {
    auto c = TRY(pool.acquire());
    auto status = TRY(lots::get_lot_status_id_by_code(*c, data.consequence));
    if (!status) return invalid(fmt::format("Stato '{}' non trovato.", data.consequence));
    new_status = *status;
    recalled_status = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusRecalled));

    // `listed` lets each lot through once, while `treated` keeps the order of first appearance. A
    // lot treated twice would get a second link and history row. For selected lots 5, 7, 5, where
    // 5 has descendants 7 and 9, the result is 5, 7, 9.
    std::unordered_set<int64_t> listed;
    for (int64_t id : data.lot_ids)
      if (listed.insert(id).second) treated.push_back(id);
    if (data.include_descendants.value_or(false)) {
      // Walks the request's list rather than `treated`, which grows inside the loop and whose
      // iterators a push_back may invalidate.
      for (int64_t id : data.lot_ids) {
        for (const auto& d : TRY(repo::get_descendant_lots(*c, id)))
          if (d.lot_id != id && listed.insert(d.lot_id).second) treated.push_back(d.lot_id);
      }
    }
  }

  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  auto recall_type = TRY(repo::get_recall_type_id_by_code(c, models::kRecallTypeSupplier));
  if (!recall_type) return invalid("Tipo richiamo 'supplier' non presente.");

  const auto [code, opened_at] = recall_code_and_time();
  const int64_t recall_id =
      TRY(repo::create_recall(c, code, *recall_type, opened_at, reason, data.authority_notified ? 1 : 0, data.notes));

  // The values follow the field order of Consequence; the recall id and the status share a type,
  // so swapping them would still compile.
  Consequence what{recall_id, new_status, recalled_status, recalling, reason, by};
  double withdrawn = 0;
  for (int64_t lot_id : treated) withdrawn += TRY(apply_to_lot(c, what, lot_id));
  TRY(audit::create_audit_log(c, "recalls", recall_id, "INSERT", by.id));
  TRY(tx.commit());

  // The count covers every linked lot, including those that kept their 'recalled' status.
  return fmt::format("Richiamo {} applicato a {} lotti.", code, treated.size()) + withdrawn_part(withdrawn);
}

// Opens a recall from a quality control entry that was not fully accepted. The lots are exactly
// those get_descendant_lots gives for the controlled lot; that lot is not added separately.
Result<std::string> create_recall(db::Pool& pool, const models::NewRecallDto& data, Acting by) {
  // The checks read committed data on a connection given back before the transaction begins.
  std::string reason;
  int64_t new_status = 0;
  std::optional<int64_t> recalled_status;
  {
    auto c = TRY(pool.acquire());
    auto entry = TRY(qc::get_qc_lot_by_id(*c, data.qc_lot_id));
    if (!entry) return invalid("Il controllo qualità indicato non esiste.");
    // Only 'accepted' is refused, so a partially accepted entry can open a recall just as a
    // rejected one can.
    if (entry->outcome == "accepted")
      return invalid("Per bloccare/ritirare un lotto il controllo deve avere esito non accettato.");
    if (entry->lot_id != data.lot_id) return invalid("Il lotto indicato non coincide con quello controllato nel QC.");
    if (!is_consequence(data.consequence)) return invalid("Conseguenza non valida per il richiamo.");
    reason = trim_reason(data.reason);
    if (reason.empty()) return invalid("Indica il motivo del richiamo.");
    auto status = TRY(lots::get_lot_status_id_by_code(*c, data.consequence));
    if (!status) return invalid(fmt::format("Stato '{}' non trovato.", data.consequence));
    new_status = *status;
    recalled_status = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusRecalled));
  }

  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  // Read on the transaction, so the lots treated are those that descend from the controlled lot at
  // the time of the write. An empty answer returns before anything is written.
  const auto reached = TRY(repo::get_descendant_lots(c, data.lot_id));
  if (reached.empty()) return invalid("Nessun lotto coinvolto nel richiamo.");

  const auto [code, opened_at] = recall_code_and_time();
  const int64_t recall_id = TRY(repo::create_recall(c, code, models::kRecallTypeQualityControl, opened_at, reason,
                                                    data.authority_notified ? 1 : 0, data.notes));
  const Consequence what{recall_id, new_status, recalled_status, data.consequence == models::kLotStatusRecalled,
                         reason,    by};
  double withdrawn = 0;
  for (const auto& d : reached) withdrawn += TRY(apply_to_lot(c, what, d.lot_id));
  TRY(audit::create_audit_log(c, "recalls", recall_id, "INSERT", by.id));
  TRY(tx.commit());

  return fmt::format("Richiamo {} applicato: {} lotti coinvolti.", code, reached.size()) + withdrawn_part(withdrawn);
}

// Removes a recall and sets its lots back to active, except those another recall still holds. The
// 'active' status is resolved first, since without it no lot could be released.
Result<std::string> delete_recall(db::Pool& pool, int64_t recall_id, Acting by) {
  int64_t active = 0;
  {
    auto c = TRY(pool.acquire());
    auto status = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusActive));
    if (!status) return invalid("Stato 'active' non configurato.");
    active = *status;
  }

  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  if (!TRY(repo::recall_exists(c, recall_id))) return std::unexpected(AppError::not_found());
  // The links are read on the transaction, so no lot linked meanwhile is left without its recall.
  for (int64_t lot_id : TRY(repo::get_recall_lot_ids(c, recall_id))) {
    // For a lot linked to recalls 3 and 8, deleting 3 moves its write-off to 8 and leaves its
    // status alone; deleting 8 afterwards finds no other recall and releases the lot.
    if (TRY(repo::count_other_recalls_of_lot(c, lot_id, recall_id)) > 0) {
      // Another recall still holds the lot: it keeps its status, and the withdrawal stays booked
      // under the newest of those recalls, whose deletion gives the stock back.
      auto heir = TRY(repo::get_latest_other_recall_of_lot(c, lot_id, recall_id));
      if (heir) TRY(inventory::move_recall_waste_movements(c, lot_id, recall_id, *heir, by));
      continue;
    }
    // Comes before the status test, so the write-off is undone even for a lot that is already
    // active.
    TRY(inventory::delete_recall_waste_movements(c, lot_id, recall_id));
    auto lot = TRY(lots::get_lot_by_id(c, lot_id));
    if (lot.status_id == active) continue;
    TRY(lots::update_lot_status(c, lot_id, active));
    TRY(lots::create_lot_status_history(c, lot_id, lot.status_id, active, by, std::string("Cancellazione richiamo")));
  }
  // The links go after the loop that handled their lots and before the recall they point to.
  TRY(repo::delete_recall_lots(c, recall_id));
  TRY(repo::delete_recall(c, recall_id));
  TRY(audit::create_audit_log(c, "recalls", recall_id, "DELETE", by.id));
  TRY(tx.commit());
  return fmt::format("Richiamo {} eliminato.", recall_id);
}

// Sets a quarantined or blocked lot back to active, together with its descendants in either of
// those states, and unlinks them from their recalls. A recall left without lots is deleted.
// Withdrawn lots are refused, and withdrawn descendants stay as they are.
Result<std::string> reopen_lot(db::Pool& pool, Acting by, int64_t lot_id, std::string_view reason_text) {
  // Steps before the transaction, on the pool: the statuses, the reason, the lot and the lots made
  // from it that are themselves quarantined or blocked.
  std::vector<int64_t> reopened;
  int64_t active = 0;
  std::string number;
  std::string reason;
  {
    auto c = TRY(pool.acquire());
    auto active_id = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusActive));
    auto recalled = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusRecalled));
    auto quarantined = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusQuarantined));
    auto blocked = TRY(lots::get_lot_status_id_by_code(*c, models::kLotStatusBlocked));
    if (!active_id) return invalid("Stato 'active' non trovato.");
    active = *active_id;
    reason = trim_reason(reason_text);
    if (reason.empty()) return invalid("Indica il motivo della riattivazione.");
    // Either status row may be missing, so each is tested for presence before its id is compared.
    auto suspended = [&](int64_t status) {
      return (quarantined && status == *quarantined) || (blocked && status == *blocked);
    };

    auto lot = TRY(lots::get_lot_by_id(*c, lot_id));
    // The first two tests give an exact reason for the commonest refusals; the third turns away
    // any other status that is neither quarantined nor blocked.
    if (lot.status_id == active) return invalid("Il lotto è già attivo.");
    if (recalled && lot.status_id == *recalled) return invalid("Un lotto ritirato non può essere riattivato.");
    if (!suspended(lot.status_id)) return invalid("Il lotto non è nello stato giusto per essere riattivato.");
    number = lot.number;

    reopened.push_back(lot_id);
    for (const auto& d : TRY(repo::get_descendant_lots(*c, lot_id))) {
      auto made = TRY(lots::get_lot_by_id(*c, d.lot_id));
      // The lot itself is already in the list, so it is skipped should the query return it.
      if (suspended(made.status_id) && d.lot_id != lot_id) reopened.push_back(d.lot_id);
    }
  }

  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  std::vector<int64_t> affected;
  for (int64_t id : reopened) {
    // Read again on the transaction, so that the history row records the status held at the moment
    // of the write.
    auto lot = TRY(lots::get_lot_by_id(c, id));
    TRY(lots::update_lot_status(c, id, active));
    TRY(lots::create_lot_status_history(c, id, lot.status_id, active, by, reason));
    TRY(audit::create_audit_log(c, "lots", id, "UPDATE", by.id));
    for (int64_t recall_id : TRY(repo::get_lot_recall_ids(c, id))) {
      TRY(repo::delete_recall_lot(c, recall_id, id));
      // Keeps each recall once, even when several of the reopened lots were linked to it.
      if (std::find(affected.begin(), affected.end(), recall_id) == affected.end()) affected.push_back(recall_id);
    }
  }
  // Runs after every unlinking, so the counts are final. If a recall holds lots 10, 11 and 12 and
  // the first two are reopened, one link remains and the recall stays.
  for (int64_t recall_id : affected) {
    if (TRY(repo::count_recall_lots(c, recall_id)) > 0) continue;
    TRY(repo::delete_recall_lots(c, recall_id));
    TRY(repo::delete_recall(c, recall_id));
    TRY(audit::create_audit_log(c, "recalls", recall_id, "DELETE", by.id));
  }
  TRY(tx.commit());

  // The count includes the requested lot, so the suffix appears only when at least one descendant
  // was reopened with it.
  const std::string suffix =
      reopened.size() > 1 ? fmt::format(" ({} lotti, inclusi i collegati)", reopened.size()) : std::string();
  return fmt::format("Lotto {} riattivato con successo{}.", number, suffix);
}

Result<std::vector<models::RecallListItem>> get_recalls(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto recalls = TRY(repo::get_recalls(*c));
  // One query per recall, so the cost grows with the length of the list.
  for (auto& r : recalls) r.lots = TRY(repo::get_recall_lots(*c, r.id));
  return recalls;
}

Result<models::RecallPreview> preview_recall(db::Pool& pool, int64_t lot_id) {
  auto c = TRY(pool.acquire());
  return repo::get_recall_preview(*c, lot_id);
}

Result<std::vector<models::RecallCustomer>> get_recall_customers(db::Pool& pool, int64_t recall_id) {
  auto c = TRY(pool.acquire());
  return repo::get_recall_customers(*c, recall_id);
}

Result<std::vector<models::BlockedLot>> get_blocked_lots(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_blocked_lots(*c);
}

Result<std::vector<models::DbLotStatus>> get_lot_statuses(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return lots::get_lot_statuses(*c);
}

}  // namespace mirelva::services::recall_service
