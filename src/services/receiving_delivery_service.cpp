/*
 * Turns a delivery payload into database rows and later corrects or removes them. Receiving and
 * updating share one path: barcodes are trimmed and lines validated before a transaction opens,
 * references are checked inside it, and each new line then yields a food, a document item, a
 * control result and, unless it is rejected, a lot with its stock movement. Refused quantities
 * also go to the register of rejected lots. Document and control rows come first because the line
 * rows carry their ids. The commit is the last step of each public operation, so an early error
 * return leaves before it.
 */
#include "services/receiving_delivery_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/audit_log_repository.h"
#include "repositories/delivery_control_repository.h"
#include "repositories/delivery_document_item_repository.h"
#include "repositories/delivery_document_repository.h"
#include "repositories/delivery_repository.h"
#include "repositories/food_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/issue_type_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/lots_rejected_repository.h"
#include "repositories/placement_repository.h"
#include "services/paging.h"
#include "util/text.h"

namespace mirelva::services::receiving_delivery_service {
namespace {

constexpr std::string_view kLog = "mirelva_lib::services::receiving_delivery_service";

namespace audit = repositories::audit_log_repository;
namespace controls = repositories::delivery_control_repository;
namespace deliveries = repositories::delivery_repository;
namespace documents = repositories::delivery_document_repository;
namespace foods = repositories::food_repository;
namespace inventory = repositories::inventory_repository;
namespace items = repositories::delivery_document_item_repository;
namespace lots = repositories::lot_repository;
namespace placements = repositories::placement_repository;
namespace rejected = repositories::lots_rejected_repository;

using models::ControlOutcome;
using models::LotDto;

AppError invalid(std::string text) { return AppError::validation(std::move(text)); }

// Starts with a space because it is appended straight after the full stop of a sentence.
constexpr std::string_view kCancelled = " L'operazione è stata annullata!";

// Two quantities that differ only by the rounding of decimal input are the same.
bool same_quantity(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)}); }
// The refused part of a line that the register records.
bool needs_register_row(const LotDto& line) {
  // The plain comparison gives the direction, the tolerant one drops rounding noise: received 10
  // and accepted 7 need a row, received 0.3 and accepted 0.1 + 0.2 do not.
  return line.received_quantity > line.accepted_quantity &&
         !same_quantity(line.received_quantity, line.accepted_quantity);
}

// The issue type the line's control names: that of its first issue, none when it names none.
std::optional<int64_t> first_issue_type(const LotDto& line) {
  // An id of 0 counts as no type, just like an absent one. Issues after the first are not looked
  // at, so a type given only on the second issue yields none.
  if (line.issues.empty() || !line.issues.front().issue_type_id || *line.issues.front().issue_type_id == 0)
    return std::nullopt;
  return line.issues.front().issue_type_id;
}

std::string line_refusal(const LotDto& line, std::string_view what) {
  // The text passed in must come without its final full stop, which is added here before the
  // cancellation sentence.
  return fmt::format("Lotto \"{}\": {}.{}", line.lot_number, what, kCancelled);
}

// Quantities and outcome of every line, before anything is written.
Result<void> validate_lines(const std::vector<LotDto>& lines) {
  // Stops at the first line that breaks a rule, so the user gets one refusal at a time, in payload
  // order. It needs no database, which lets callers run it before they open a transaction.
  for (const auto& l : lines) {
    TRY(text_fields::check_name(l.lot_number, "Numero lotto"));
    TRY(text_fields::check_name(l.food.name, "Denominazione"));
    TRY(text_fields::check_name(l.food.gtin, "Codice a barre"));
    // The finiteness test is needed on its own: NaN compares false with everything, so `<= 0`
    // would let it through.
    if (!std::isfinite(l.received_quantity) || l.received_quantity <= 0)
      return std::unexpected(invalid(line_refusal(l, "la quantità ricevuta deve essere maggiore di zero")));
    if (!std::isfinite(l.controlled_quantity) || l.controlled_quantity < 0)
      return std::unexpected(invalid(line_refusal(l, "la quantità controllata non può essere negativa")));
    if (!std::isfinite(l.accepted_quantity))
      return std::unexpected(invalid(line_refusal(l, "la quantità accettata non è valida")));
    // The outcome and the two quantities must tell the same story, because later steps choose by
    // outcome in some places and by quantity in others.
    switch (l.outcome) {
      case ControlOutcome::Accepted:
        // Compared with the rounding tolerance, so an accepted quantity that was computed rather
        // than typed still matches the received one.
        if (!same_quantity(l.accepted_quantity, l.received_quantity))
          return std::unexpected(invalid(
              line_refusal(l, "con esito \"accettato\" la quantità accettata deve essere uguale a quella ricevuta")));
        break;
      case ControlOutcome::PartiallyAccepted:
        // Reuses the register test as "clearly less than received": 7 of 10 passes, while 10 of 10
        // or 0 of 10 is refused.
        if (!(l.accepted_quantity > 0) || !needs_register_row(l))
          return std::unexpected(invalid(line_refusal(l,
                                                      "con esito \"parzialmente accettato\" la quantità accettata "
                                                      "deve essere maggiore di zero e minore di quella ricevuta")));
        break;
      case ControlOutcome::Rejected:
        // Exact on purpose, unlike the accepted case: a tiny remainder or a negative value is
        // refused too.
        if (l.accepted_quantity != 0)
          return std::unexpected(
              invalid(line_refusal(l, "con esito \"scartato\" la quantità accettata deve essere zero")));
        break;
    }
    // Keeps the id within 32 bits, since the lookup in build_control_issue narrows it to int32_t.
    // Whether the type exists is checked later, against the database.
    if (auto type = first_issue_type(l); type && (*type < 1 || *type > std::numeric_limits<int32_t>::max()))
      return std::unexpected(invalid(line_refusal(l, "il tipo di problema indicato non esiste")));
  }
  return {};
}

bool is_supplier_kind(const std::string& type) { return type == "supplier" || type == "manufacturer"; }

// What the payload names exists and is of the right kind. A carrier id 0 means none.
Result<void> check_references(db::Connection& c, models::DeliveryDto& d) {
  // Runs inside the caller's transaction, before its first write. The type lookup gives an empty
  // result for an unknown company, which is why a missing company and one of the wrong kind get
  // different messages.
  auto sender = TRY(deliveries::get_company_type(c, d.document.sender_id));
  if (!sender)
    return std::unexpected(invalid(fmt::format("Il fornitore indicato nel documento non esiste.{}", kCancelled)));
  if (!is_supplier_kind(*sender))
    return std::unexpected(invalid(fmt::format(
        "L'azienda indicata come fornitore nel documento non è un fornitore né un produttore.{}", kCancelled)));
  // Changes the payload itself, which is why it is taken by non-const reference: the document
  // written afterwards then carries no carrier instead of the id 0.
  if (d.document.carrier_id && *d.document.carrier_id == 0) d.document.carrier_id.reset();
  if (d.document.carrier_id) {
    auto carrier = TRY(deliveries::get_company_type(c, *d.document.carrier_id));
    if (!carrier) return std::unexpected(invalid(fmt::format("Il corriere indicato non esiste.{}", kCancelled)));
    // Only customers are excluded, so a supplier or manufacturer that delivers its own goods can
    // be named as the carrier.
    if (*carrier == "customer")
      return std::unexpected(
          invalid(fmt::format("L'azienda indicata come corriere è un cliente, non un corriere.{}", kCancelled)));
  }
  for (const auto& l : d.items) {
    auto supplier = TRY(deliveries::get_company_type(c, l.supplier_id));
    if (!supplier) return std::unexpected(invalid(line_refusal(l, "il fornitore indicato non esiste")));
    if (!is_supplier_kind(*supplier))
      return std::unexpected(
          invalid(line_refusal(l, "l'azienda indicata come fornitore non è un fornitore né un produttore")));
    if (!TRY(deliveries::unit_of_measure_exists(c, l.unit_of_measure_id)))
      return std::unexpected(invalid(line_refusal(l, "l'unità di misura indicata non esiste")));
    // An id of 0 passes, because such a food is looked up by barcode or created in
    // upsert_food_by_gtin. A negative id would otherwise take that same path, so it is refused
    // here.
    if (l.food.id < 0 || (l.food.id > 0 && !TRY(deliveries::food_exists(c, l.food.id))))
      return std::unexpected(invalid(line_refusal(l, "l'alimento indicato non esiste")));
    if (auto type = first_issue_type(l); type && !TRY(deliveries::issue_type_exists(c, *type)))
      return std::unexpected(invalid(line_refusal(l, "il tipo di problema indicato non esiste")));
  }
  return {};
}

controls::NewDeliveryControl control_values(const models::DeliveryDto& d, int64_t document_id, Acting by) {
  // The inspector is the acting user, not a payload field, so updating a delivery also records
  // whoever made the update as inspector.
  return {.delivery_document_id = document_id,
          .protocol_number = d.control.protocol_number,
          .inspector_user_id = by.id,
          .inspection_date = d.control.inspection_date,
          .notes = d.control.notes};
}

// One line of a recorded delivery, as the receipt writes it.
Result<void> record_line(db::Connection& c, const LotDto& line, int64_t document_id, int64_t control_id,
                         const models::DeliveryDocumentDto& document, Acting by, bool log_steps) {
  if (log_steps) {
    log::debug(kLog, "UPSERT food by gtin");
    log::debug(kLog, "ITEM FOOD ID: {}", line.food.id);
  }
  // Done for rejected lines too, although they do not use the id: the food is still created or
  // refreshed from the payload.
  const int64_t food_id = TRY(upsert_food_by_gtin(c, line, by));
  if (log_steps) log::debug(kLog, "DONE: food upsert (food_id={})", food_id);
  if (line.outcome != ControlOutcome::Rejected) {
    // This call also books the stock movement for the accepted quantity, so no separate inventory
    // step follows. Booking one here would count the goods twice.
    const int64_t lot_id = TRY(find_or_create_lot(c, line, food_id, document_id, by));
    TRY(items::create_delivery_document_item(c, document_id, lot_id, line));
    auto result = TRY(build_control_issue(c, lot_id, line, control_id));
    TRY(controls::create_delivery_control_issue(c, result, by.id));
    if (needs_register_row(line)) {
      // The register row must name the lot just found or created, whose id the payload line does
      // not carry, so a copy with the id filled in is passed.
      LotDto with_lot = line;
      with_lot.lot_id = lot_id;
      TRY(rejected::create_lot_rejected(c, document_id, with_lot, document.document_number, document.document_date,
                                        std::nullopt, by.id));
    }
  } else {
    // A rejected line gets no lot and no stock movement. Its document item and control result are
    // stored without a lot id, and its whole quantity goes to the register.
    TRY(items::create_delivery_document_item(c, document_id, std::nullopt, line));
    auto result = TRY(build_control_issue(c, std::nullopt, line, control_id));
    TRY(controls::create_delivery_control_issue(c, result, by.id));
    TRY(rejected::create_lot_rejected(c, document_id, line, document.document_number, document.document_date,
                                      std::nullopt, by.id));
  }
  return {};
}

// What the delivery holds of a lot goes: its lines, its 'incoming' movement of the document, its
// control results, its register rows; its open placements go with its last 'incoming' movement;
// the lot row goes when nothing holds it any more.
Result<void> remove_lot(db::Connection& c, int64_t document_id, int64_t lot_id, std::optional<int64_t> control_id,
                        Acting by) {
  // The delivery's own item and movement go before anything is counted, so the counts below show
  // only what other records still hold of the lot.
  TRY(items::delete_delivery_document_item(c, document_id, lot_id));
  TRY(inventory::delete_incoming_movement(c, lot_id, document_id));
  if (control_id) TRY(controls::delete_control_issues_of_lot(c, *control_id, lot_id));
  for (const auto& row : TRY(rejected::get_lots_rejected_by_document(c, document_id)))
    if (row.lot_id == lot_id) TRY(rejected::delete_lot_rejected(c, row.id));
  // Counted over the lot, not the document. If the same lot also came with another delivery, its
  // movement keeps the count above zero and both the placements and the lot row stay.
  const int64_t incoming = TRY(inventory::count_incoming_movements(c, lot_id));
  if (incoming == 0)
    for (const auto& p : TRY(placements::get_open_placements(c, lot_id))) TRY(placements::delete_placement(c, p.id));
  // Counted after the open placements were removed; taken earlier, they would keep the lot row
  // alive.
  const int64_t placed = TRY(lots::count_lot_storage(c, lot_id));
  const int64_t lines = TRY(items::count_items_of_lot(c, lot_id));
  if (incoming == 0 && placed == 0 && lines == 0) {
    TRY(lots::delete_lot(c, lot_id));
    TRY(audit::create_audit_log(c, "lots", lot_id, "DELETE", by.id));
  }
  return {};
}

bool same_register_row(const models::DbLotRejected& r, const LotDto& line, int64_t lot_id,
                       const models::DeliveryDocumentDto& document) {
  // Needs at least one issue on the line, since front() on an empty vector is undefined. The
  // caller makes sure of it by testing first_issue_type first.
  const auto& issue = line.issues.front();
  // Quantities are compared exactly, so a difference in the last digit only costs a rewrite. A
  // stored protocol number also makes the rows differ, because rows written for a delivery that
  // has a document carry none.
  return r.delivery_document_number == document.document_number && r.delivery_document_date == document.document_date &&
         r.lot_id == lot_id && r.supplier_id == line.supplier_id && r.supplier_food_barcode == line.food.gtin &&
         r.supplier_food_name == line.food.name && r.supplier_lot_number == line.lot_number &&
         r.received_quantity == line.received_quantity &&
         r.rejected_quantity == line.received_quantity - line.accepted_quantity &&
         r.unit_of_measure_id == line.unit_of_measure_id && r.issue_type_id == issue.issue_type_id &&
         r.description == issue.description && !r.protocol_number;
}

// The control id is left out of the comparison: the stored results were read by that id, and the
// new one is built with it.
bool same_result(const models::DbDeliveryControlIssue& a, const models::DeliveryControlIssue& b) {
  return a.lot_id == b.lot_id && a.issue_category_id == b.issue_category_id && a.issue_type_id == b.issue_type_id &&
         a.controlled_quantity == b.controlled_quantity && a.accepted_quantity == b.accepted_quantity &&
         a.rejected_quantity == b.rejected_quantity && a.outcome == b.outcome && a.description == b.description &&
         a.corrective_action == b.corrective_action;
}

// A lot the delivery keeps: its stored lines paired in order with the payload lines that carry
// it; each pair corrected in place, stored lines beyond the payload's taken out, register rows
// rewritten only when they change.
Result<void> update_kept_lot(db::Connection& c, int64_t document_id, int64_t control_id, int64_t lot_id,
                             const std::vector<const LotDto*>& lines, const models::DeliveryDocumentDto& document,
                             Acting by) {
  // The lot row takes its values from the first line that carries it. The list is never empty,
  // because update_delivery creates an entry only when it adds a line to it.
  TRY(lots::update_received_lot(c, lot_id, *lines.front()));
  // Items and control results are matched by position: index i in both stands for the same stored
  // line. Movements are not, and are matched through movement_of.
  const auto stored = TRY(items::get_items_of_lot(c, document_id, lot_id));
  const auto results = TRY(controls::get_control_issues_of_lot(c, control_id, lot_id));
  const auto moves = TRY(inventory::get_incoming_movements(c, lot_id, document_id));
  std::vector<bool> move_used(moves.size(), false);

  // The movement booked for stored line i: one of the quantity its control result accepted.
  auto movement_of = [&](std::size_t i) -> std::optional<std::size_t> {
    // A result that accepted nothing has no movement. Otherwise an unused movement of equal
    // quantity is preferred: with results of 5 and 3 and movements listed as 3 and 5, the first
    // line takes the second movement.
    if (i < results.size()) {
      if (!(results[i].accepted_quantity > 0)) return std::nullopt;
      for (std::size_t k = 0; k < moves.size(); ++k)
        if (!move_used[k] && moves[k].quantity == results[i].accepted_quantity) return k;
    }
    // Falls back to the first unused movement when there is no result for the line or no quantity
    // matches, so an existing movement is corrected instead of a second one being booked.
    for (std::size_t k = 0; k < moves.size(); ++k)
      if (!move_used[k]) return k;
    return std::nullopt;
  };

  std::vector<const LotDto*> refused;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto mv = movement_of(i);
    // Claimed at once, so two stored lines of equal quantity cannot share one movement.
    if (mv) move_used[*mv] = true;
    // With three stored lines and two in the payload, the third loses its item, its control result
    // and its movement together.
    if (i >= lines.size()) {
      TRY(items::delete_delivery_document_item_by_id(c, stored[i].id));
      if (i < results.size()) TRY(controls::delete_control_issue(c, results[i].id));
      if (mv) TRY(inventory::delete_movement_by_id(c, moves[*mv].id));
      continue;
    }
    const LotDto& line = *lines[i];
    if (stored[i].quantity != line.received_quantity || stored[i].unit_of_measure_id != line.unit_of_measure_id ||
        stored[i].notes != line.notes)
      TRY(items::update_delivery_document_item(c, stored[i].id, line));
    auto result = TRY(build_control_issue(c, lot_id, line, control_id));
    if (i < results.size()) {
      if (!same_result(results[i], result)) {
        // Zero rows changed means the result is gone, so the update stops before the commit.
        if (TRY(controls::update_control_issue(c, results[i].id, result)) == 0)
          return std::unexpected(AppError::not_found());
      }
    } else {
      TRY(controls::create_delivery_control_issue(c, result, by.id));
    }
    // Brings the movement into line with the accepted quantity: created if missing, changed if
    // quantity or unit differ, deleted if nothing is accepted now. A line corrected from 10
    // accepted to rejected thus loses its movement but keeps its lot.
    if (line.accepted_quantity > 0) {
      if (!mv) {
        TRY(inventory::create_movement(c, line, lot_id, document_id, by));
      } else if (moves[*mv].quantity != line.accepted_quantity ||
                 moves[*mv].unit_of_measure_id != line.unit_of_measure_id) {
        TRY(inventory::update_movement_quantity(c, moves[*mv].id, line.accepted_quantity, line.unit_of_measure_id, by));
      }
    } else if (mv) {
      TRY(inventory::delete_movement_by_id(c, moves[*mv].id));
    }
    if (needs_register_row(line)) refused.push_back(&line);
  }
  // Movements of the document that no line accounts for.
  for (std::size_t k = 0; k < moves.size(); ++k)
    if (!move_used[k]) TRY(inventory::delete_movement_by_id(c, moves[k].id));

  std::vector<models::DbLotRejected> rows;
  for (auto& r : TRY(rejected::get_lots_rejected_by_document(c, document_id)))
    if (r.lot_id == lot_id) rows.push_back(std::move(r));
  // Rows and refused lines are compared position by position, so equal counts are needed before
  // the loop may index both.
  bool same = rows.size() == refused.size();
  // The type test must stay first: it proves that the line has an issue before same_register_row
  // reads it. A refused line without a type therefore always leads to a rewrite.
  for (std::size_t j = 0; same && j < rows.size(); ++j)
    same = first_issue_type(*refused[j]).has_value() && same_register_row(rows[j], *refused[j], lot_id, document);
  // One difference replaces all of the lot's rows for this document, which avoids having to work
  // out which row belongs to which line.
  if (!same) {
    for (const auto& r : rows) TRY(rejected::delete_lot_rejected(c, r.id));
    for (const LotDto* line : refused) {
      LotDto with_lot = *line;
      with_lot.lot_id = lot_id;
      TRY(rejected::create_lot_rejected(c, document_id, with_lot, document.document_number, document.document_date,
                                        std::nullopt, by.id));
    }
  }
  return {};
}

}  // namespace

Result<models::DeliveryControlIssue> build_control_issue(db::Connection& c, std::optional<int64_t> lot_id,
                                                         const LotDto& line, int64_t control_id) {
  models::DeliveryControlIssue r;
  r.delivery_control_id = control_id;
  r.lot_id = lot_id;
  // Without a type, the category, description and corrective action stay unset, even if the first
  // issue has text.
  if (auto type_id = first_issue_type(line)) {
    // Checked again before the cast below, since this function is also reachable without
    // validate_lines.
    if (*type_id < 1 || *type_id > std::numeric_limits<int32_t>::max())
      return std::unexpected(invalid(line_refusal(line, "il tipo di problema indicato non esiste")));
    auto type = TRY(repositories::issue_type_repository::get_issue_type_by_id(c, static_cast<int32_t>(*type_id)));
    const auto& issue = line.issues.front();
    r.issue_type_id = type_id;
    // The category comes from the stored type, not from the payload, so the two cannot disagree.
    r.issue_category_id = type.issue_category_id;
    r.description = issue.description;
    r.corrective_action = issue.corrective_action;
  }
  // A controlled quantity of 0 means the whole line was controlled: 12 received and 0 controlled
  // is stored as 12.
  r.controlled_quantity = line.controlled_quantity > 0 ? line.controlled_quantity : line.received_quantity;
  r.accepted_quantity = line.accepted_quantity;
  r.rejected_quantity = line.received_quantity - line.accepted_quantity;
  r.outcome = std::string(models::outcome_text(line.outcome));
  return r;
}

Result<int64_t> upsert_food_by_gtin(db::Connection& c, const LotDto& line, Acting by) {
  // A food chosen by id is used as it is; the food data and allergens in the payload do not alter
  // it.
  if (line.food.id > 0) return line.food.id;
  auto found = TRY(foods::get_food_by_gtin(c, line.food.gtin));
  int64_t id = 0;
  if (found) {
    id = found->id;
    // The payload's food has no usable id at this point, so the update works on a copy that
    // carries the id of the row found.
    models::FoodData f = line.food;
    f.id = id;
    TRY(foods::update_food(c, f));
    // Clearing first lets the loop below serve both cases and leaves a known food with just the
    // payload's allergens, not a mix of old and new.
    TRY(foods::delete_food_allergens(c, id));
  } else {
    id = TRY(foods::create_food(c, line.food, by.id));
  }
  for (const auto& a : line.food.allergens) TRY(foods::create_food_allergen(c, id, a.id));
  return id;
}

Result<int64_t> find_or_create_lot(db::Connection& c, const LotDto& line, int64_t food_id, int64_t delivery_document_id,
                                   Acting by) {
  // Food, supplier and lot number together identify a lot. Two payload lines with the same three
  // values therefore end in one lot with two movements, the second line finding the lot the first
  // created.
  auto found = TRY(lots::find_lot_by_food_supplier_number(c, food_id, line.supplier_id, line.lot_number));
  if (found) {
    // Movements of one lot are summed as stock, so a lot kept in kilograms cannot take in a
    // quantity given in pieces.
    if (found->unit_of_measure_id != line.unit_of_measure_id)
      return std::unexpected(invalid(std::string(kUnitMismatchText)));
    TRY(inventory::create_movement(c, line, found->id, delivery_document_id, by));
    return found->id;
  }
  log::debug(kLog, "lot_repository::create_lot food_id={}, user={}", food_id, by.id);
  log::debug(kLog, "{}", models::debug_text(line));
  const int64_t id = TRY(lots::create_lot(c, line, food_id, by));
  TRY(audit::create_audit_log(c, "lots", id, "INSERT", by.id));
  TRY(inventory::create_movement(c, line, id, delivery_document_id, by));
  return id;
}

// Barcodes come from scanners that add blanks or a line end: they are kept without them.
void trim_barcodes(models::DeliveryDto& d) {
  // Must run before validation and the food lookup, so that both see the barcode in the form that
  // gets stored.
  for (auto& l : d.items) l.food.gtin = std::string(util::trim_ascii(l.food.gtin));
}

Result<void> receive_delivery(db::Pool& pool, models::DeliveryDto d, Acting by) {
  log::debug(kLog, "STARTING receive_delivery method");
  trim_barcodes(d);
  if (d.items.empty()) return std::unexpected(invalid(std::string(kNoItemsText)));
  TRY(text_fields::check_name(d.document.document_number, "Numero documento"));
  TRY(validate_lines(d.items));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  TRY(check_references(c, d));

  // all_of is true for an empty list, but empty deliveries were already refused above.
  const bool all_rejected = std::all_of(d.items.begin(), d.items.end(),
                                        [](const LotDto& l) { return l.outcome == ControlOutcome::Rejected; });
  // When every line is refused, no document, control or lot is created. Only foods and register
  // rows are written, and these take the protocol number because there is no control row to hold
  // it.
  if (all_rejected) {
    for (const auto& line : d.items) {
      TRY(upsert_food_by_gtin(c, line, by));
      TRY(rejected::create_lot_rejected(c, std::nullopt, line, d.document.document_number, d.document.document_date,
                                        d.control.protocol_number, by.id));
    }
    TRY(tx.commit());
    return {};
  }

  const int64_t document_id = TRY(documents::create_delivery_document(c, d.document));
  log::debug(kLog, "DONE: delivery_document_repository::create_delivery_document");
  const int64_t control_id = TRY(controls::create_delivery_control(c, control_values(d, document_id, by)));
  log::debug(kLog, "DONE: delivery_control_repository::create_delivery_control {}", control_id);
  for (const auto& line : d.items) TRY(record_line(c, line, document_id, control_id, d.document, by, true));
  TRY(audit::create_audit_log(c, "delivery_documents", document_id, "INSERT", by.id));
  TRY(tx.commit());
  return {};
}

Result<void> delete_lot_from_delivery(db::Pool& pool, int64_t delivery_document_id, int64_t lot_id, Acting by) {
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  // The lot must belong to this document before the other checks run, so a wrong pairing is
  // reported as such and not as a lot in use.
  const auto ids = TRY(lots::get_lot_ids_by_delivery_document(c, delivery_document_id));
  if (std::find(ids.begin(), ids.end(), lot_id) == ids.end())
    return std::unexpected(invalid(std::string(kNotInDeliveryText)));
  if (TRY(lots::count_lot_production_uses(c, lot_id)) > 0)
    return std::unexpected(invalid(std::string(kUsedInProductionText)));
  if (TRY(lots::count_lot_other_records(c, lot_id)) > 0)
    return std::unexpected(invalid(std::string(kHasOtherRecordsText)));
  // A document may have no control; remove_lot then skips the control results. The document itself
  // stays, even when its last lot goes.
  auto control = TRY(controls::get_delivery_controls_by_document(c, delivery_document_id));
  TRY(remove_lot(c, delivery_document_id, lot_id, control ? std::optional<int64_t>(control->id) : std::nullopt, by));
  TRY(tx.commit());
  return {};
}

Result<void> update_delivery(db::Pool& pool, models::DeliveryDto d, Acting by) {
  trim_barcodes(d);
  TRY(text_fields::check_name(d.document.document_number, "Numero documento"));
  // Unlike receiving, an empty list of lines is accepted here: no stored lot is carried then, so
  // each one goes through the removal below.
  TRY(validate_lines(d.items));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  TRY(check_references(c, d));

  const int64_t document_id = d.document.id;
  // Zero rows updated means that no document has this id.
  if (TRY(documents::update_delivery_document(c, d.document)) == 0) return std::unexpected(AppError::not_found());
  const auto values = control_values(d, document_id, by);
  int64_t control_id = 0;
  if (auto found = TRY(controls::get_delivery_controls_by_document(c, document_id))) {
    if (TRY(controls::update_delivery_control(c, found->id, values)) == 0)
      return std::unexpected(AppError::not_found());
    control_id = found->id;
  } else {
    control_id = TRY(controls::create_delivery_control(c, values));
  }

  // Stored lots, each once, in the order of their first line.
  std::vector<int64_t> stored;
  // The set filters repeats while the vector keeps the order, which a set alone would lose.
  std::set<int64_t> seen;
  for (int64_t id : TRY(lots::get_lot_ids_by_delivery_document(c, document_id)))
    if (seen.insert(id).second) stored.push_back(id);
  // Holds pointers into d.items, so that vector must not be resized or reassigned until the kept
  // lots have been updated.
  std::unordered_map<int64_t, std::vector<const LotDto*>> carried;
  for (const auto& line : d.items)
    if (line.lot_id > 0 && seen.contains(line.lot_id)) carried[line.lot_id].push_back(&line);

  // A stored lot that no payload line names is taken out, under the same two conditions as a
  // single deletion. A refusal for a later lot also leaves the earlier removals uncommitted.
  for (int64_t lot_id : stored) {
    if (carried.contains(lot_id)) continue;
    if (TRY(lots::count_lot_production_uses(c, lot_id)) > 0)
      return std::unexpected(invalid(std::string(kRemovedUsedInProductionText)));
    if (TRY(lots::count_lot_other_records(c, lot_id)) > 0)
      return std::unexpected(invalid(std::string(kRemovedHasOtherRecordsText)));
    TRY(remove_lot(c, document_id, lot_id, control_id, by));
  }
  for (int64_t lot_id : stored) {
    auto it = carried.find(lot_id);
    if (it == carried.end()) continue;
    TRY(update_kept_lot(c, document_id, control_id, lot_id, it->second, d.document, by));
  }
  // New lines must come after the kept lots. One may fall on a kept lot with the same food,
  // supplier and number; recorded earlier, its item and movement would be read by update_kept_lot
  // as surplus stored rows and deleted.
  for (const auto& line : d.items)
    if (line.lot_id == 0) TRY(record_line(c, line, document_id, control_id, d.document, by, false));
  // A lot already used, sold or written off cannot have accepted less than went out of it.
  if (auto neg = TRY(inventory::find_negative_stock(c, stored)))
    return std::unexpected(invalid(fmt::format(
        "Impossibile aggiornare la consegna: del lotto {} è già uscita una quantità maggiore di quella accettata "
        "(la giacenza diventerebbe {}). Nessuna modifica è stata salvata.",
        neg->lot_number, util::plain_number(neg->stock))));
  // The stock check has to follow every movement change. If 6 units of a lot have gone out,
  // lowering the accepted quantity from 10 to 4 gives a stock of -2 and returns before this
  // commit.
  TRY(tx.commit());
  return {};
}

// The register row and its audit entry share one transaction, so neither is committed without the
// other.
Result<void> delete_rejected_lot(db::Pool& pool, int64_t id, Acting by) {
  auto tx = TRY(pool.begin_immediate());
  TRY(rejected::delete_lot_rejected(tx.conn(), id));
  TRY(audit::create_audit_log(tx.conn(), "lots_rejected", id, "DELETE", by.id));
  TRY(tx.commit());
  return {};
}

}  // namespace mirelva::services::receiving_delivery_service
