/*
 * Books, corrects and deletes rows of `inventory_movements` and derives a lot's stock from them.
 * The movement type decides whether a quantity adds or subtracts, and `origin_id` names the
 * causing record in a number space that depends on the type, and for waste also on the notes. A
 * balance row per lot follows the movements; bulk deletions hold it back and add it up once at the
 * end. Everything runs on the caller's connection without a transaction of its own, so steps that
 * belong together need the caller's.
 */
#include "repositories/inventory_repository.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "db/lot_balances_sql.h"
#include "db/rows.h"
#include "db/stock_sums_sql.h"
#include "models/quality_control_models.h"
#include "util/time_text.h"

namespace mirelva::repositories::inventory_repository {
namespace {

// Quoted SQL lists, pasted into IN (...) by lot_stock_sum. The balance rows are filled by SQL kept
// elsewhere, so a type added here must be added there too, or the two readings of the stock part.
constexpr std::string_view kAddingTypes = "'incoming', 'production_output', 'return', 'adjustment'";
constexpr std::string_view kSubtractingTypes = "'sale', 'production_input', 'waste'";

DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }

// A 'waste' movement, dated `date` (also its update time), with the origin and the notes that tell
// which write-off it is (a recall, a quality control, a temperature incident).
Result<void> insert_waste_movement(db::Connection& c, int64_t lot_id, double quantity, int64_t unit_of_measure_id,
                                   const std::string& date, std::optional<int64_t> origin_id, std::string_view notes,
                                   Acting by) {
  // An absent origin is stored as NULL, which no `origin_id = ?` matches: such a movement can be
  // found again by its id but not by its origin.
  TRY(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, notes, created_by, updated_at, updated_by) VALUES (?, 'waste', ?, ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, origin_id, notes, by.id, date, by.id));
  return {};
}

// Deletes the movements `remove` names (bound to `args`), all of them of the lots `held`, adding
// each lot's balances up again once after the statement instead of once for every row it deletes:
// the lots are held in balance_holds meanwhile, in the caller's transaction, and let go after.
template <class... A>
DbResult<void> delete_adding_up_once(db::Connection& c, const std::vector<int64_t>& held, std::string_view remove,
                                     const A&... args) {
  // OR IGNORE lets a lot that is already held pass. `held` must name every lot the statement
  // touches, and the holds must stand before it runs.
  for (int64_t lot_id : held) TRY(c.execute("INSERT OR IGNORE INTO balance_holds (lot_id) VALUES (?)", lot_id));
  // The error is kept instead of returned with TRY, so that the release below still runs.
  auto deleted = c.execute(remove, args...);
  // Each balance is dropped and filled anew from the movements that remain: a lot with 10 incoming
  // and sales of 2 and 3 goes from 5 to 10 when the sales are deleted. The first failure ends the
  // loop.
  for (size_t i = 0; deleted && i < held.size(); ++i) {
    if (auto r = c.execute(db::kDeleteLotBalance, held[i]); !r) deleted = std::unexpected(r.error());
    if (deleted) {
      if (auto r = c.execute(db::kFillLotBalance, held[i]); !r) deleted = std::unexpected(r.error());
    }
  }
  // Let go whatever happened: a hold left behind would keep the triggers away from the lot.
  auto released = c.execute("DELETE FROM balance_holds");
  // The deletion's error goes first, being the earlier one; a failed release is reported only when
  // all before it succeeded.
  if (!deleted) return std::unexpected(deleted.error());
  if (!released) return std::unexpected(released.error());
  return {};
}

// T is deduced from the destination, so the field's type decides how the column is read. On an
// error `out` keeps its former value.
template <class T>
DbResult<void> read_named(const db::Row& r, std::string_view column, T& out) {
  out = TRY(r.get<T>(column));
  return {};
}

// The stock formulas cast to REAL, so a value of another storage class is a fault of the query.
DbResult<void> expect_real(const db::Row& r, int i) {
  // Indexed by SQLite's type codes, 1 for INTEGER to 5 for NULL; the empty first entry fills the
  // unused 0. An integer 7 in the column thus ends the message with "found INTEGER".
  static const char* names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  const int t = r.type(i);
  if (t == SQLITE_FLOAT) return {};
  return std::unexpected(
      DbError{db::kDecodeErrorCode, fmt::format("error occurred while decoding column \"{}\": mismatched types; "
                                                "expected REAL, found {}",
                                                r.name(i), t >= 1 && t <= 5 ? names[t] : "")});
}

}  // namespace

std::string lot_stock_sum(std::string_view m) {
  // Read to the millionth: quantities are kept to the hundredth, and a sum of decimal quantities
  // misses its value by far less (0,3 - 0,2 - 0,1 is not 0), which must neither leave a used-up
  // lot with a trace of stock nor refuse a use of all of it.
  return fmt::format(
      "ROUND(CAST(COALESCE(SUM(CASE WHEN {0}.movement_type IN ({1}) THEN {0}.quantity "
      "WHEN {0}.movement_type IN ({2}) THEN -{0}.quantity ELSE 0 END), 0.0) AS REAL), 6)",
      m, kAddingTypes, kSubtractingTypes);
}

// The expression is resolved in the surrounding query, and the inner alias `stock_b` is there to
// stay clear of that query's names. A lot without a balance row reads 0.0, and so does an id that
// names no lot.
std::string lot_stock_of(std::string_view lot_id) {
  // The lot's balance row holds this very sum, kept as its movements are written; read to the
  // millionth as lot_stock_sum reads it.
  return fmt::format(
      "ROUND(COALESCE((SELECT stock_b.stock FROM lot_balances stock_b WHERE stock_b.lot_id = {}), 0.0), 6)", lot_id);
}

// Adds up the movements themselves instead of reading the balance row, so the result holds even
// while a lot's balance is held back.
Result<double> get_lot_availability(db::Connection& c, int64_t lot_id) {
  static const std::string sql = "SELECT " + lot_stock_sum("m") + " FROM inventory_movements m WHERE m.lot_id = ?";
  auto v = TRY(c.query_optional(
      sql,
      [](const db::Row& r) -> DbResult<double> {
        // The type is checked before the read, because SQLite would otherwise convert an integer
        // or NULL to a double without complaint.
        TRY(expect_real(r, 0));
        return r.real(0);
      },
      lot_id));
  // An aggregate without GROUP BY gives one row even for a lot with no movements, so the fallback
  // is only formal.
  return v.value_or(0.0);
}

Result<std::optional<NegativeStock>> find_negative_stock(db::Connection& c, const std::vector<int64_t>& lot_ids) {
  static const std::string sql = "SELECT l.number, " + lot_stock_of("l.id") + " AS stock FROM lots l WHERE l.id = ?";
  // Lots are checked in the order given and the search ends at the first one below zero; an id
  // without a lot row is passed over. The stock comes from the balance row, already rounded to the
  // millionth: a sum of -0.0000004 reads as 0 and passes, while -0.25 is reported.
  for (int64_t id : lot_ids) {
    auto row = TRY(c.query_optional(
        sql,
        [](const db::Row& r) -> DbResult<NegativeStock> {
          return NegativeStock{r.text(0), r.real(1)};
        },
        id));
    // Quantities are kept to the hundredth; a sum of them may miss 0 by far less.
    if (row && row->stock < -1e-6) {
      row->stock = std::round(row->stock * 1e6) / 1e6;
      return row;
    }
  }
  return std::nullopt;
}

// Reads by column name, so queries may list the columns in any order. A NULL lot number becomes an
// empty text.
DbResult<models::AvailableLotDto> decode_available_lot(const db::Row& r) {
  models::AvailableLotDto out;
  TRY(read_named(r, "lot_id", out.lot_id));
  std::optional<std::string> number;
  TRY(read_named(r, "lot_number", number));
  out.lot_number = number.value_or(std::string());
  TRY(read_named(r, "expiration_date", out.expiration_date));
  // A missing column is left to the named read to answer for, like the other columns. A present
  // one must pass the REAL check first.
  if (const int i = r.index_of("quantity_available"); i < 0) {
    TRY(read_named(r, "quantity_available", out.quantity_available));
  } else {
    TRY(expect_real(r, i));
    out.quantity_available = r.real(i);
  }
  // Read as optional so that a NULL unit does not fail the row; it becomes 0, which here stands
  // for no unit.
  std::optional<int64_t> unit;
  TRY(read_named(r, "unit_of_measure_id", unit));
  out.unit_of_measure_id = unit.value_or(0);
  TRY(read_named(r, "um_symbol", out.um_symbol));
  return out;
}

// The time is taken once, so the movement's date and its update time agree. The stock is not
// checked here: find_negative_stock, called after the movements are written, shows a lot that was
// overdrawn.
Result<void> create_sale_movement(db::Connection& c, int64_t lot_id, double quantity,
                                  std::optional<int64_t> unit_of_measure_id, int64_t sale_id, Acting by) {
  const std::string now = util::now_local();
  TRY(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'sale', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, now, sale_id, by.id, now, by.id));
  return {};
}

// The notes are part of the movement's identity: the deletion and the move below find it by them,
// so all three must use the same constant.
Result<void> create_recall_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                          int64_t unit_of_measure_id, int64_t recall_id, Acting by) {
  return insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, util::now_local(), recall_id,
                               models::kRecallWasteNotes, by);
}

// Origin numbers of different records can coincide: recall 12 and control entry 12 may both have
// waste on one lot, and the notes alone separate them. Finding no such movement is a success.
Result<void> delete_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t recall_id) {
  TRY(c.execute(
      "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
      lot_id, recall_id, models::kRecallWasteNotes));
  return {};
}

// Only the origin and the update stamp change, so the lot's stock stays the same. If `to` already
// has a withdrawal on this lot, both rows then belong to it, and a later deletion for `to` removes
// both.
Result<void> move_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t from, int64_t to, Acting by) {
  TRY(
      c.execute("UPDATE inventory_movements SET origin_id = ?, updated_at = ?, updated_by = ? "
                "WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
                to, util::now_local(), by.id, lot_id, from, models::kRecallWasteNotes));
  return {};
}

// The id is the only handle on this movement, since it has no origin; the caller must keep it for
// delete_waste_movement_by_id.
Result<int64_t> create_temperature_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                                  int64_t unit_of_measure_id, const std::string& date, Acting by) {
  TRY(insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, date, std::nullopt, models::kTemperatureWasteNotes,
                            by));
  // Read directly after the insert. Rows inserted by triggers do not disturb it, because SQLite
  // restores the value when a trigger ends.
  return c.last_insert_rowid();
}

// The origin is the control's lot entry and not the control itself, so one control can write off
// several lots and each can be undone alone.
Result<void> create_qc_waste_movement(db::Connection& c, int64_t lot_id, double quantity, int64_t unit_of_measure_id,
                                      int64_t entry_id, Acting by) {
  return insert_waste_movement(c, lot_id, quantity, unit_of_measure_id, util::now_local(), entry_id,
                               models::kQcWasteNotes, by);
}

Result<void> delete_qc_waste_movement(db::Connection& c, int64_t lot_id, int64_t entry_id) {
  TRY(c.execute(
      "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste' AND origin_id = ? AND notes = ?",
      lot_id, entry_id, models::kQcWasteNotes));
  return {};
}

// Lot and type are conditions besides the id, so a stale or mistaken id deletes nothing and gives
// 0 instead of removing another kind of movement.
Result<int64_t> delete_waste_movement_by_id(db::Connection& c, int64_t id, int64_t lot_id) {
  return TRY(
      c.execute("DELETE FROM inventory_movements WHERE id = ? AND lot_id = ? AND movement_type = 'waste'", id, lot_id));
}

// The given date serves as movement date and as update time. The batch id becomes the origin, by
// which delete_movement can remove the row.
Result<void> create_production_output_movement(db::Connection& c, int64_t lot_id, double quantity,
                                               int64_t unit_of_measure_id, const std::string& date, int64_t batch_id,
                                               Acting by) {
  TRY(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'production_output', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, batch_id, by.id, date, by.id));
  return {};
}

// Each call adds a row of its own, so a batch that draws twice from one lot has two movements with
// the same lot, type and origin.
Result<void> create_production_input_movement(db::Connection& c, const std::string& date, int64_t lot_id,
                                              double quantity, int64_t unit_of_measure_id, int64_t batch_id,
                                              Acting by) {
  TRY(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'production_input', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, quantity, unit_of_measure_id, date, batch_id, by.id, date, by.id));
  return {};
}

// IS matters for movements without origin: with `=`, a row of the same type and a NULL origin
// would make the whole condition NULL and drop out of the count. For a lot holding the output of
// batch 7 and one sale, asking for 'production_output' and 7 gives 1.
Result<int64_t> count_other_movements(db::Connection& c, int64_t lot_id, std::string_view movement_type,
                                      int64_t origin_id) {
  auto n =
      TRY(c.query_optional("SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? "
                           "AND NOT (movement_type = ? AND origin_id IS ?)",
                           first_int, lot_id, movement_type, origin_id));
  return n.value_or(0);
}

Result<void> create_movement(db::Connection& c, const models::LotDto& line, int64_t lot_id,
                             int64_t delivery_document_id, Acting by) {
  // Written as a negation so that a NaN quantity is turned away too. The skipped line is a
  // success, and the lot then has no incoming movement from this document.
  if (!(line.accepted_quantity > 0)) return {};
  const std::string now = util::now_local();
  TRY(
      c.execute("INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
                "origin_id, created_by, updated_at, updated_by) VALUES (?, 'incoming', ?, ?, ?, ?, ?, ?, ?)",
                lot_id, line.accepted_quantity, line.unit_of_measure_id, now, delivery_document_id, by.id, now, by.id));
  return {};
}

Result<std::vector<IncomingMovement>> get_incoming_movements(db::Connection& c, int64_t lot_id,
                                                             int64_t delivery_document_id) {
  return TRY(
      c.query("SELECT id, quantity, unit_of_measure_id FROM inventory_movements "
              "WHERE lot_id = ? AND movement_type = 'incoming' AND origin_id = ? ORDER BY id",
              db::decode_row<IncomingMovement>, lot_id, delivery_document_id));
}

// The id alone selects the row; neither its type nor its lot is checked. An id without a movement
// changes nothing and still succeeds.
Result<void> update_movement_quantity(db::Connection& c, int64_t id, double quantity, int64_t unit_of_measure_id,
                                      Acting by) {
  TRY(
      c.execute("UPDATE inventory_movements SET quantity = ?, unit_of_measure_id = ?, updated_at = ?, updated_by = ? "
                "WHERE id = ?",
                quantity, unit_of_measure_id, util::now_local(), by.id, id));
  return {};
}

// Deletes a movement of whatever type, without the lot and type conditions of
// delete_waste_movement_by_id.
Result<void> delete_movement_by_id(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM inventory_movements WHERE id = ?", id));
  return {};
}

Result<void> delete_sale_movements(db::Connection& c, int64_t sale_id) {
  // A sale may take thousands of lines from one lot: the lot is added up once, not once a line.
  const auto lots =
      TRY(c.query("SELECT DISTINCT lot_id FROM inventory_movements WHERE origin_id = ? AND movement_type = 'sale'",
                  first_int, sale_id));
  // The lots had to be read before this call, since once the rows are gone nothing tells which
  // balances to add up. A sale without movements gives an empty list, and the deletion then finds
  // no rows.
  TRY(delete_adding_up_once(c, lots, "DELETE FROM inventory_movements WHERE origin_id = ? AND movement_type = 'sale'",
                            sale_id));
  return {};
}

// A plain deletion without holds: the lot's balance follows through the triggers, row by row.
Result<void> delete_incoming_movement(db::Connection& c, int64_t lot_id, int64_t delivery_document_id) {
  TRY(c.execute("DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = 'incoming' AND origin_id = ?",
                lot_id, delivery_document_id));
  return {};
}

Result<int64_t> count_incoming_movements(db::Connection& c, int64_t lot_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? AND movement_type = 'incoming'", first_int, lot_id));
  return n.value_or(0);
}

// The lot is both the one held and the first bound value, so the statement cannot reach a lot
// whose balance is not added up again. Movements without origin are never matched.
Result<void> delete_movement(db::Connection& c, int64_t lot_id, std::string_view movement_type, int64_t origin_id) {
  // A batch may take many ingredients from one lot: the lot is added up once.
  TRY(delete_adding_up_once(c, {lot_id},
                            "DELETE FROM inventory_movements WHERE lot_id = ? AND movement_type = ? AND origin_id = ?",
                            lot_id, movement_type, origin_id));
  return {};
}

// The unit is joined with LEFT JOIN, so a movement without a known unit stays in the list with a
// null symbol. The CASE has no ELSE, and a lookup that finds no record gives NULL as well;
// COALESCE turns both into an empty label. A sale whose row is gone is thus still listed,
// unlabelled.
Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(db::Connection& c, int64_t lot_id) {
  // Waste movements are written by quality controls (origin: the control's lot entry), recalls and
  // temperature incidents (origins in other number spaces): only a quality-control waste, known by
  // its notes, is looked up among the controls.
  static const std::string sql = std::string(
      "SELECT m.id, m.lot_id, m.movement_type, m.quantity, m.movement_date, m.notes, um.symbol AS um_symbol, "
      "COALESCE(CASE "
      "WHEN m.movement_type IN ('production_output', 'production_input') THEN "
      "(SELECT pb.batch_code FROM production_batches pb WHERE pb.id = m.origin_id) "
      "WHEN m.movement_type = 'sale' THEN (SELECT s.document_number FROM sales s WHERE s.id = m.origin_id) "
      "WHEN m.movement_type = 'waste' AND m.notes = ?1 THEN "
      "(SELECT qc.protocol_number FROM quality_control_lots qcl JOIN quality_controls qc ON qc.id = "
      "qcl.quality_control_id WHERE qcl.id = m.origin_id) "
      "END, '') AS origin_label "
      "FROM inventory_movements m LEFT JOIN units_of_measure um ON um.id = m.unit_of_measure_id "
      "WHERE m.lot_id = ?2 ORDER BY m.movement_date, m.id");
  // The notes fill ?1 and the lot id ?2, so the arguments must keep this order.
  return TRY(c.query(sql, db::decode_row<models::ProductionLotMovement>, models::kQualityControlWasteNotes, lot_id));
}

}  // namespace mirelva::repositories::inventory_repository
