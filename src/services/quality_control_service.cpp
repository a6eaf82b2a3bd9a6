#include "services/quality_control_service.h"

#include <fmt/format.h>

#include <ctime>
#include <set>
#include <unordered_map>

#include "db/rows.h"
#include "models/inventory_models.h"
#include "models/json_groups.h"
#include "repositories/audit_log_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/quality_control_repository.h"
#include "repositories/sale_repository.h"
#include "services/paging.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::services::quality_control_service {
namespace {
namespace repo = repositories::quality_control_repository;
namespace inv = repositories::inventory_repository;
namespace lots = repositories::lot_repository;
namespace sales = repositories::sale_repository;
namespace audit = repositories::audit_log_repository;

AppError invalid(std::string text) { return AppError::validation(std::move(text)); }

// Each lot once per control.
Result<void> check_distinct_lots(const models::InternalQcDto& qc) {
  std::set<int64_t> seen;
  for (const auto& e : qc.lots)
    if (!seen.insert(e.lot_id).second)
      return std::unexpected(invalid("Lo stesso lotto compare più volte nel controllo qualità."));
  return {};
}

Result<models::QualityControlDetail> with_lots(db::Connection& c, models::QualityControlHeader h) {
  models::QualityControlDetail d;
  static_cast<models::QualityControlHeader&>(d) = std::move(h);
  for (auto& row : TRY(repo::get_qc_lot_details(c, d.id))) {
    models::QualityControlLotDetail lot;
    static_cast<models::QualityControlLotView&>(lot) = std::move(row);
    for (auto& i : TRY(repo::get_qc_lot_issues(c, row.id)))
      lot.issues.push_back(static_cast<models::QualityControlIssueDetail&&>(std::move(i)));
    d.lots.push_back(std::move(lot));
  }
  return d;
}
}  // namespace

Result<void> validate_qc_lot(db::Connection& c, const models::InternalQcLotDto& e, double own_waste) {
  const double decrement = e.controlled_quantity - e.accepted_quantity;
  if (!(e.controlled_quantity > 0)) return std::unexpected(invalid("La quantità controllata deve essere positiva."));
  if (e.accepted_quantity < 0) return std::unexpected(invalid("La quantità accettata non può essere negativa."));
  if (decrement < 0) return std::unexpected(invalid("La quantità accettata non può superare quella controllata."));
  if (e.outcome != "accepted" && e.outcome != "partially_accepted" && e.outcome != "rejected")
    return std::unexpected(invalid(fmt::format("Esito non riconosciuto: '{}'.", e.outcome)));
  if (e.outcome == "accepted" && decrement != 0)
    return std::unexpected(invalid("Esito 'accepted' ma la quantità accettata è inferiore alla controllata."));
  if (e.outcome == "rejected" && e.accepted_quantity != 0)
    return std::unexpected(invalid("Esito 'rejected' ma la quantità accettata non è 0."));
  if (e.outcome != "accepted" && e.issues.empty())
    return std::unexpected(invalid("Per un esito non accettato è obbligatorio indicare il tipo di problema."));
  auto lot = TRY(lots::get_lot_by_id(c, e.lot_id));
  if (lot.lot_type != "internal")
    return std::unexpected(invalid(fmt::format("Il lotto {} non è di produzione interna.", lot.number)));
  const double stock = TRY(inv::get_lot_availability(c, e.lot_id)) + own_waste;
  if (!(stock > 0))
    return std::unexpected(
        invalid(fmt::format("Il lotto {} non ha disponibilità (0 unità) da controllare.", lot.number)));
  if (e.controlled_quantity > stock)
    return std::unexpected(
        invalid(fmt::format("Quantità controllata ({}) superiore alla disponibilità del lotto {} (disponibili: {}).",
                            e.controlled_quantity, lot.number, stock)));
  return {};
}

Result<int64_t> save_qc_lot(db::Connection& c, const models::InternalQcLotDto& e, int64_t qc_id, Acting by) {
  const double decrement = e.controlled_quantity - e.accepted_quantity;
  auto lot = TRY(lots::get_lot_by_id(c, e.lot_id));
  int64_t entry_id = e.id;
  if (e.id > 0) {
    TRY(repo::update_qc_lot(c, qc_id, e));
  } else {
    entry_id = TRY(repo::insert_qc_lot(c, qc_id, e));
  }
  for (int64_t issue : TRY(repo::get_issue_ids_by_qc_lot(c, entry_id))) TRY(repo::delete_qc_issue(c, issue));
  for (const auto& issue : e.issues) TRY(repo::insert_qc_issue(c, entry_id, issue));
  TRY(inv::delete_qc_waste_movement(c, e.lot_id, entry_id));
  if (decrement > 0) TRY(inv::create_qc_waste_movement(c, e.lot_id, decrement, lot.unit_of_measure_id, entry_id, by));
  return entry_id;
}

Result<std::string> create_qc(db::Pool& pool, models::InternalQcDto qc, Acting by) {
  if (qc.lots.empty()) return std::unexpected(invalid("Aggiungi almeno un lotto al controllo qualità."));
  qc.inspector_user_id = by.id;
  std::string protocol = util::trim_unicode(qc.protocol_number);
  if (protocol.empty()) protocol = "QC-" + util::format_local(std::time(nullptr), "%Y%m%d%H%M%S");
  TRY(check_distinct_lots(qc));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  for (const auto& e : qc.lots) TRY(validate_qc_lot(c, e));
  const int64_t qc_id = TRY(repo::insert_qc(c, qc, protocol));
  for (auto e : qc.lots) {
    e.id = 0;  // every entry of a new control is new
    const int64_t entry_id = TRY(save_qc_lot(c, e, qc_id, by));
    TRY(audit::create_audit_log(tx, "quality_control_lots", entry_id, "INSERT", by.id));
  }
  TRY(audit::create_audit_log(tx, "quality_controls", qc_id, "INSERT", by.id));
  TRY(tx.commit());
  return fmt::format("Controllo qualità {} registrato con successo.", protocol);
}

Result<std::string> update_qc(db::Pool& pool, models::InternalQcDto qc, Acting by) {
  if (qc.id == 0) return std::unexpected(invalid("ID del controllo non valido per l'aggiornamento."));
  qc.inspector_user_id = by.id;
  TRY(check_distinct_lots(qc));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  const auto stored = TRY(repo::get_qc_by_id(c, qc.id));
  const auto entries = TRY(repo::get_qc_lots(c, qc.id));
  std::unordered_map<int64_t, const models::DbQualityControlLot*> by_id;
  for (const auto& s : entries) by_id[s.id] = &s;
  for (const auto& e : qc.lots) {
    double own_waste = 0;
    if (e.id != 0) {
      auto it = by_id.find(e.id);
      if (e.id < 0 || it == by_id.end())
        return std::unexpected(invalid("Voce non appartenente a questo controllo qualità."));
      if (it->second->lot_id != e.lot_id)
        return std::unexpected(invalid("Il lotto di una voce già registrata non può essere cambiato."));
      own_waste = std::max(0.0, it->second->controlled_quantity - it->second->accepted_quantity);
    }
    TRY(validate_qc_lot(c, e, own_waste));
  }
  TRY(repo::update_qc(c, qc));
  std::set<int64_t> retained;
  for (const auto& e : qc.lots)
    if (e.id > 0) retained.insert(e.id);
  for (const auto& s : entries) {
    if (retained.count(s.id)) continue;
    TRY(inv::delete_qc_waste_movement(c, s.lot_id, s.id));
    for (int64_t issue : TRY(repo::get_issue_ids_by_qc_lot(c, s.id))) TRY(repo::delete_qc_issue(c, issue));
    TRY(repo::delete_qc_lot(c, s.id));
  }
  for (const auto& e : qc.lots) {
    const int64_t entry_id = TRY(save_qc_lot(c, e, qc.id, by));
    if (e.id == 0) TRY(audit::create_audit_log(tx, "quality_control_lots", entry_id, "INSERT", by.id));
  }
  TRY(audit::create_audit_log(tx, "quality_controls", qc.id, "UPDATE", by.id));
  TRY(tx.commit());
  return fmt::format("Controllo qualità {} aggiornato con successo.", stored.protocol_number);
}

Result<std::string> delete_qc(db::Pool& pool, int64_t qc_id, Acting by) {
  // The sale test runs in the write transaction, so a sale recorded meanwhile is seen.
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  const auto qc = TRY(repo::get_qc_by_id(c, qc_id));
  const auto entries = TRY(repo::get_qc_lots(c, qc_id));
  for (const auto& e : entries) {
    const int64_t items = TRY(sales::count_sale_items_by_lot(c, e.lot_id));
    const int64_t moves = TRY(sales::count_sale_movements_by_lot(c, e.lot_id));
    if (moves > 0 || items > 0)
      return std::unexpected(
          invalid("Impossibile eliminare il controllo: almeno uno dei lotti controllati è stato "
                  "venduto (in tutto o in parte)."));
  }
  for (const auto& e : entries) {
    TRY(inv::delete_qc_waste_movement(c, e.lot_id, e.id));
    for (int64_t issue : TRY(repo::get_issue_ids_by_qc_lot(c, e.id))) TRY(repo::delete_qc_issue(c, issue));
  }
  TRY(repo::delete_qc_lots(c, qc_id));
  TRY(repo::delete_qc(c, qc_id));
  TRY(audit::create_audit_log(tx, "quality_controls", qc_id, "DELETE", by.id));
  TRY(tx.commit());
  return fmt::format("Controllo qualità {} eliminato con successo.", qc.protocol_number);
}

// Read in three statements (headers, all entries, all issues) and grouped here; the orders and
// null rules are those of the per-control reads.
namespace {
// What a listed control's text takes besides its entries, a little over the kitchen's average,
// so that the answer is written into the room reserved for it without growing.
constexpr std::size_t kControlHeaderBytes = 192;

// Writes the row's members of T as one element of `groups`, grouped by the column that follows them.
template <class T>
DbResult<void> add_element(models::JsonGroups& groups, const db::Row& row, const models::JsonGroups* nested,
                           std::string_view nested_key) {
  auto& text = groups.scratch();
  text += '{';
  const int key_column = TRY(db::write_row_members<T>(row, text));
  if (nested) {
    text += nested_key;
    nested->write(row.int64(0), text);
    text += ']';
  }
  text += '}';
  groups.add(row.int64(key_column), text);
  return {};
}

// The controls (all of them, or those of the JSON array `ids`) with their entries and issues, as
// the JSON text of the list's elements appended to `out`, without the brackets: the issues
// written as text grouped by entry, the entries with their issues grouped by control, then each
// control with its entries as the controls are read.
Result<void> write_qc_elements(db::Connection& c, const std::optional<std::string>& ids, std::string& out) {
  models::JsonGroups lots;
  {
    models::JsonGroups issues;
    TRY(repo::for_each_qc_issue(c, ids, [&](const db::Row& row) {
      return add_element<models::QualityControlIssueDetail>(issues, row, nullptr, {});
    }));
    TRY(repo::for_each_qc_lot(c, ids, [&](const db::Row& row) {
      return add_element<models::QualityControlLotView>(lots, row, &issues, ",\"issues\":[");
    }));
  }
  const int64_t controls = ids ? 0 : TRY(repo::count_qcs(c));
  models::reserve_answer(out, out.size() + 1 + lots.bytes() + static_cast<std::size_t>(controls) * kControlHeaderBytes);
  TRY(repo::for_each_qc(c, ids, db::parent_writer<models::QualityControlHeader>(out, lots, ",\"lots\":[")));
  return {};
}

// The same as the JSON text of a list.
Result<models::JsonText> write_qcs(db::Connection& c, const std::optional<std::string>& ids) {
  std::string out = "[";
  TRY(write_qc_elements(c, ids, out));
  out += ']';
  return models::JsonText(std::move(out));
}
}  // namespace

namespace {
// What a listed entry's text takes besides its issues, a little over the kitchen's average.
constexpr std::size_t kEntryBytes = 192;

// Every control with its entries and their issues: the issues written as text grouped by entry
// (a walk of their table), then each control and its entries read together and written in place,
// each entry followed by its issues; no copy of the entries' text is held besides the answer.
Result<models::JsonText> write_all_qcs(db::Connection& c) {
  models::JsonGroups issues;
  TRY(repo::for_each_qc_issue(c, std::nullopt, [&](const db::Row& row) {
    return add_element<models::QualityControlIssueDetail>(issues, row, nullptr, {});
  }));
  const auto controls = static_cast<std::size_t>(TRY(repo::count_qcs(c)));
  const auto entries = static_cast<std::size_t>(TRY(repo::count_qc_lots(c)));
  std::string out;
  models::reserve_answer(out, 2 + issues.bytes() + controls * kControlHeaderBytes + entries * kEntryBytes);
  out += '[';
  bool first_control = true, first_entry = true;
  TRY(repo::for_each_qc_with_lots(
      c,
      [&](const db::Row& row) -> DbResult<void> {
        if (!first_control) out += ',';
        first_control = false;
        first_entry = true;
        out += '{';
        TRY(db::write_row_members<models::QualityControlHeader>(row, out));
        out += ",\"lots\":[";
        return {};
      },
      [&](const db::Row& row) -> DbResult<void> {
        if (!first_entry) out += ',';
        first_entry = false;
        out += '{';
        TRY(db::write_row_members<models::QualityControlLotView>(row, out, repo::kQcLotColumn));
        out += ",\"issues\":[";
        issues.write(row.int64(repo::kQcLotColumn), out);
        out += "]}";
        return {};
      },
      [&]() -> DbResult<void> {
        out += "]}";
        return {};
      }));
  out += ']';
  return models::JsonText(std::move(out));
}
}  // namespace

Result<models::JsonText> get_qcs(db::Pool& pool) {
  // One read transaction, so that the issues, the entries and their controls come from the same moment.
  auto tx = TRY(pool.begin());
  return write_all_qcs(tx.conn());
}

Result<models::JsonText> get_qcs_page(db::Pool& pool, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  TRY(check_page(offset, limit, kMaxQcsPerPage, "quanti controlli qualità", "controlli qualità"));
  auto tx = TRY(pool.begin());
  const auto ids = TRY(repo::get_qc_page_ids(tx.conn(), offset.value_or(0), *limit));
  if (ids.empty()) return models::JsonText(std::string("[]"));
  return write_qcs(tx.conn(), db::id_array(ids));
}

Result<models::TextPage<models::QualityControlListKey>> get_qcs_after(db::Pool& pool,
                                                                      const models::QualityControlListKey* after,
                                                                      int64_t limit) {
  // One short read: the page's controls, entries and issues come from the same moment.
  auto tx = TRY(pool.begin());
  auto keys = TRY(repo::get_qc_keys_after(tx.conn(), after, limit));
  models::TextPage<models::QualityControlListKey> page;
  if (keys.empty()) return page;
  std::vector<int64_t> ids;
  ids.reserve(keys.size());
  for (const auto& k : keys) ids.push_back(k.id);
  TRY(write_qc_elements(tx.conn(), db::id_array(ids), page.text));
  page.rows = keys.size();
  page.last = std::move(keys.back());
  return page;
}

Result<models::QualityControlDetail> get_qc_by_id(db::Pool& pool, int64_t qc_id) {
  auto c = TRY(pool.acquire());
  auto h = TRY(repo::get_qc_detail_by_id(*c, qc_id));
  if (!h) return std::unexpected(invalid("Controllo qualità non trovato."));
  return with_lots(*c, std::move(*h));
}

}  // namespace mirelva::services::quality_control_service
