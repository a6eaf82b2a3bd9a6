/*
 * Runs the SQL for quality controls, their entries (one lot each) and the issues of those entries
 * on a connection the caller supplies. Each write is one statement, so a caller builds a control
 * from the top down: the id from insert_qc goes to insert_qc_lot, and the id that returns goes to
 * insert_qc_issue. The joined reads mostly share the select, filter and order fragments below,
 * which keeps streamed and collected results on the same columns. Those joins drop a control
 * without its inspector's user row and an entry without its lot or food, while the plain row reads
 * and both counts still see them.
 */
#include "repositories/quality_control_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::quality_control_repository {

Result<models::DbQualityControl> get_qc_by_id(db::Connection& c, int64_t qc_id) {
  // The column list comes from the same struct that decode_row fills, so the two change together.
  // The text is built once, on the first call.
  static const std::string sql =
      "SELECT " + db::columns<models::DbQualityControl>() + " FROM quality_controls WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<models::DbQualityControl>, qc_id));
  // Callers of this read get a control or a failure, unlike get_qc_lot_by_id, where a missing row
  // is an ordinary empty result.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::vector<models::DbQualityControlLot>> get_qc_lots(db::Connection& c, int64_t qc_id) {
  static const std::string sql = "SELECT " + db::columns<models::DbQualityControlLot>() +
                                 " FROM quality_control_lots WHERE quality_control_id = ?";
  return TRY(c.query(sql, db::decode_row<models::DbQualityControlLot>, qc_id));
}

Result<std::optional<models::DbQualityControlLot>> get_qc_lot_by_id(db::Connection& c, int64_t entry_id) {
  static const std::string sql =
      "SELECT " + db::columns<models::DbQualityControlLot>() + " FROM quality_control_lots WHERE id = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::DbQualityControlLot>, entry_id));
}

Result<int64_t> insert_qc(db::Connection& c, const models::InternalQcDto& qc, const std::string& protocol) {
  TRY(c.execute(
      "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date, notes) VALUES (?, ?, ?, ?)",
      protocol, qc.inspector_user_id, qc.inspection_date, qc.notes));
  // The rowid belongs to the connection's latest insert, so it must be read before anything else
  // is inserted on `c`.
  return c.last_insert_rowid();
}

// The protocol number is not among the columns set, so it stays as insert_qc wrote it. An id
// without a row changes nothing and still succeeds.
Result<void> update_qc(db::Connection& c, const models::InternalQcDto& qc) {
  TRY(c.execute("UPDATE quality_controls SET inspector_user_id = ?, inspection_date = ?, notes = ? WHERE id = ?",
                qc.inspector_user_id, qc.inspection_date, qc.notes, qc.id));
  return {};
}

Result<int64_t> insert_qc_lot(db::Connection& c, int64_t qc_id, const models::InternalQcLotDto& e) {
  TRY(c.execute(
      "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, outcome) "
      "VALUES (?, ?, ?, ?, ?)",
      qc_id, e.lot_id, e.controlled_quantity, e.accepted_quantity, e.outcome));
  return c.last_insert_rowid();
}

// The lot of an entry is not rewritten, only its figures and outcome. Both ids must match: an
// entry id that belongs to another control leaves the table as it was, and the call still
// succeeds.
Result<void> update_qc_lot(db::Connection& c, int64_t qc_id, const models::InternalQcLotDto& e) {
  TRY(
      c.execute("UPDATE quality_control_lots SET controlled_quantity = ?, accepted_quantity = ?, outcome = ? "
                "WHERE id = ? AND quality_control_id = ?",
                e.controlled_quantity, e.accepted_quantity, e.outcome, e.id, qc_id));
  return {};
}

// The statement names only the entry's own row; its issues have their own calls,
// get_issue_ids_by_qc_lot and then delete_qc_issue for each id.
Result<void> delete_qc_lot(db::Connection& c, int64_t entry_id) {
  TRY(c.execute("DELETE FROM quality_control_lots WHERE id = ?", entry_id));
  return {};
}

Result<void> insert_qc_issue(db::Connection& c, int64_t entry_id, const models::InternalQcIssueDto& i) {
  TRY(c.execute(
      "INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, description, affected_quantity, "
      "corrective_action) VALUES (?, ?, ?, ?, ?)",
      entry_id, i.issue_type_id, i.description, i.affected_quantity, i.corrective_action));
  return {};
}

Result<std::vector<int64_t>> get_issue_ids_by_qc_lot(db::Connection& c, int64_t entry_id) {
  return TRY(c.query(
      "SELECT id FROM quality_control_issues WHERE quality_control_lot_id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, entry_id));
}

Result<void> delete_qc_issue(db::Connection& c, int64_t issue_id) {
  TRY(c.execute("DELETE FROM quality_control_issues WHERE id = ?", issue_id));
  return {};
}

Result<void> delete_qc_lots(db::Connection& c, int64_t qc_id) {
  TRY(c.execute("DELETE FROM quality_control_lots WHERE quality_control_id = ?", qc_id));
  return {};
}

Result<void> delete_qc(db::Connection& c, int64_t qc_id) {
  TRY(c.execute("DELETE FROM quality_controls WHERE id = ?", qc_id));
  return {};
}

namespace {
// The inner join leaves out a control whose inspector has no user row. In SQL, joining text with a
// null gives null, so a user lacking either name yields a null inspector_name.
const std::string kHeaderSelect =
    "SELECT qc.id, qc.protocol_number, qc.inspection_date, qc.inspector_user_id, "
    "(u.first_name || ' ' || u.last_name) AS inspector_name, qc.notes "
    "FROM quality_controls qc JOIN users u ON u.id = qc.inspector_user_id";
// Both joins are inner, so an entry needs its lot and that lot's food to appear. The control's id
// comes last, after the view's columns, so that a reader of many controls can tell whose entry it
// has.
const std::string kLotSelect =
    "SELECT qcl.id, qcl.lot_id, l.number AS lot_number, f.name AS food_name, qcl.controlled_quantity, "
    "qcl.accepted_quantity, qcl.outcome, qcl.quality_control_id FROM quality_control_lots qcl "
    "JOIN lots l ON l.id = qcl.lot_id JOIN foods f ON f.id = l.food_id";
// The left join keeps an issue whose type has no row; its issue_type_name is then null.
const std::string kIssueSelect =
    "SELECT qi.id, qi.issue_type_id, it.name AS issue_type_name, qi.description, qi.affected_quantity, "
    "qi.corrective_action, qi.quality_control_lot_id FROM quality_control_issues qi "
    "LEFT JOIN issue_types it ON it.id = qi.issue_type_id";
// The ids travel as one JSON text in one parameter, so the statement stays the same for however
// many there are. "[4,7]" keeps two controls, a repeated id does not repeat rows, and "[]" keeps
// none, which differs from passing no text at all.
const std::string kOfControls = " WHERE qc.id IN (SELECT value FROM json_each(?1))";
// The id settles ties between controls of one date. Without it their order would be open, and the
// paging by key and the grouping in for_each_qc_with_lots both rely on a fixed one.
const std::string kControlOrder = " ORDER BY qc.inspection_date DESC, qc.id DESC";
const std::string kLotsOfControls = " WHERE qcl.quality_control_id IN (SELECT value FROM json_each(?1))";
// Issues know only their entry, so the control is reached through quality_control_lots. Lots and
// foods are not joined here, so an issue can arrive whose entry for_each_qc_lot leaves out.
const std::string kIssuesOfControls =
    " WHERE qi.quality_control_lot_id IN (SELECT id FROM quality_control_lots "
    "WHERE quality_control_id IN (SELECT value FROM json_each(?1)))";

// Picks `of` when ids are given and `all` otherwise, then hands over one row at a time without
// collecting them. The first failure, from a step or from the visitor, ends the scan and is
// returned.
Result<void> visit_rows(db::Connection& c, const std::string& all, const std::string& of,
                        const std::optional<std::string>& ids, const RowVisitor& visit) {
  auto st = TRY(ids ? c.prepare(of) : c.prepare(all));
  // Only the `of` text has a ?1 to bind.
  if (ids) TRY(st.bind(1, *ids));
  while (TRY(st.step())) TRY(visit(st.row()));
  return {};
}
}  // namespace

Result<void> for_each_qc(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit) {
  static const std::string all = kHeaderSelect + kControlOrder;
  static const std::string of = kHeaderSelect + kOfControls + kControlOrder;
  return visit_rows(c, all, of, qc_ids, visit);
}

Result<void> for_each_qc_lot(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit) {
  static const std::string all = kLotSelect + " ORDER BY qcl.id";
  static const std::string of = kLotSelect + kLotsOfControls + " ORDER BY qcl.id";
  return visit_rows(c, all, of, qc_ids, visit);
}

Result<void> for_each_qc_issue(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit) {
  static const std::string all = kIssueSelect + " ORDER BY qi.id";
  static const std::string of = kIssueSelect + kIssuesOfControls + " ORDER BY qi.id";
  return visit_rows(c, all, of, qc_ids, visit);
}

// Pages by key rather than by offset, so controls added or removed before the key do not shift the
// next page.
Result<std::vector<models::QualityControlListKey>> get_qc_keys_after(db::Connection& c,
                                                                     const models::QualityControlListKey* after,
                                                                     int64_t limit) {
  // The list's order on the date's index, as below; a page starts after the last key read.
  static const std::string keys =
      "SELECT qc.inspection_date, qc.id FROM quality_controls qc INDEXED BY idx_quality_controls_date "
      "JOIN users u ON u.id = qc.inspector_user_id";
  static const std::string first = keys + kControlOrder + " LIMIT ?1";
  // After the key (D, 7), a control (D, 5) passes, (D, 9) does not, and any control of an earlier
  // date passes whatever its id. The first condition follows from the second, but gives the date
  // index a plain upper bound to start from.
  static const std::string next = keys + " WHERE qc.inspection_date <= ?1 AND (qc.inspection_date < ?1 OR qc.id < ?2)" +
                                  kControlOrder + " LIMIT ?3";
  const auto decode = [](const db::Row& r) -> DbResult<models::QualityControlListKey> {
    return models::QualityControlListKey{TRY(r.get<std::string>(0)), r.int64(1)};
  };
  if (!after) return TRY(c.query(first, decode, limit));
  return TRY(c.query(next, decode, after->inspection_date, after->id, limit));
}

// INDEXED BY makes the statement fail if that index is missing or unusable, so dropping or
// renaming it breaks this read. The join stays, though no user column is read, because the offset
// must count only listed controls.
Result<std::vector<int64_t>> get_qc_page_ids(db::Connection& c, int64_t offset, int64_t limit) {
  // The list's order on the date's index, whatever the planner would guess about the users.
  static const std::string sql =
      "SELECT qc.id FROM quality_controls qc INDEXED BY idx_quality_controls_date "
      "JOIN users u ON u.id = qc.inspector_user_id" +
      kControlOrder + " LIMIT ?1 OFFSET ?2";
  // The limit is bound before the offset, the reverse of the function's parameters. With offset 40
  // and limit 20 the page holds the 41st to the 60th control.
  return TRY(c.query(
      sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, limit, offset));
}

Result<int64_t> count_qcs(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM quality_controls",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  // COUNT gives one row even for an empty table, so the 0 merely covers the optional.
  return n.value_or(0);
}

// Rows of one control are adjacent thanks to the order, so a change of id marks the next control.
// Rows (7, entry 1), (7, entry 2), (4, no entry) give control, entry, entry, control_end, control,
// control_end. A failing callback stops the read at once, without the closing control_end.
Result<void> for_each_qc_with_lots(db::Connection& c, const RowVisitor& control, const RowVisitor& entry,
                                   const std::function<DbResult<void>()>& control_end) {
  // One row per entry of each control (one for a control without entries), in the list's order:
  // the controls on the date's index, their entries on the control's index, in one statement. The
  // lot and the food are joined on the left so that the control stays; an entry missing either is
  // flagged and left out.
  static const std::string sql =
      "SELECT qc.id, qc.protocol_number, qc.inspection_date, qc.inspector_user_id, "
      "(u.first_name || ' ' || u.last_name), qc.notes, "
      "qcl.id, qcl.lot_id, l.number, f.name, qcl.controlled_quantity, qcl.accepted_quantity, qcl.outcome, "
      "f.id IS NOT NULL "
      "FROM quality_controls qc INDEXED BY idx_quality_controls_date JOIN users u ON u.id = qc.inspector_user_id "
      "LEFT JOIN quality_control_lots qcl ON qcl.quality_control_id = qc.id "
      "LEFT JOIN lots l ON l.id = qcl.lot_id LEFT JOIN foods f ON f.id = l.food_id" +
      kControlOrder + ", qcl.id";
  // The flag follows the seven entry columns: 6 + 7 = 13, counted from 0. Adding a column to the
  // select moves it.
  constexpr int kListed = kQcLotColumn + 7;
  auto st = TRY(c.prepare(sql));
  // A separate flag, rather than a special id, tells that no control has been opened yet.
  bool in_control = false;
  int64_t control_id = 0;
  while (TRY(st.step())) {
    const db::Row row = st.row();
    if (!in_control || row.int64(0) != control_id) {
      if (in_control) TRY(control_end());
      control_id = row.int64(0);
      in_control = true;
      TRY(control(row));
    }
    // The null test covers a control without entries, the flag an entry without its lot or food.
    // Either way the control itself has already been reported.
    if (!row.is_null(kQcLotColumn) && row.int64(kListed) != 0) TRY(entry(row));
  }
  // The loop closes a control only on meeting the next one, so the last is closed here; with no
  // rows at all nothing is called.
  if (in_control) TRY(control_end());
  return {};
}

Result<int64_t> count_qc_lots(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM quality_control_lots",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

// Empty also when the control exists but its inspector has no user row, a case in which
// get_qc_by_id still finds it.
Result<std::optional<models::QualityControlHeader>> get_qc_detail_by_id(db::Connection& c, int64_t qc_id) {
  static const std::string sql = kHeaderSelect + " WHERE qc.id = ?";
  return TRY(c.query_optional(sql, db::decode_row<models::QualityControlHeader>, qc_id));
}

// Collects the same rows that for_each_qc_lot streams, with the filter taking one plain id instead
// of a JSON array.
Result<std::vector<models::QualityControlLotRow>> get_qc_lot_details(db::Connection& c, std::optional<int64_t> qc_id) {
  static const std::string one = kLotSelect + " WHERE qcl.quality_control_id = ? ORDER BY qcl.id";
  static const std::string all = kLotSelect + " ORDER BY qcl.id";
  if (qc_id) return TRY(c.query(one, db::decode_row<models::QualityControlLotRow>, *qc_id));
  return TRY(c.query(all, db::decode_row<models::QualityControlLotRow>));
}

// Filters by entry, not by control as for_each_qc_issue does.
Result<std::vector<models::QualityControlIssueRow>> get_qc_lot_issues(db::Connection& c,
                                                                      std::optional<int64_t> entry_id) {
  static const std::string one = kIssueSelect + " WHERE qi.quality_control_lot_id = ? ORDER BY qi.id";
  static const std::string all = kIssueSelect + " ORDER BY qi.id";
  if (entry_id) return TRY(c.query(one, db::decode_row<models::QualityControlIssueRow>, *entry_id));
  return TRY(c.query(all, db::decode_row<models::QualityControlIssueRow>));
}

}  // namespace mirelva::repositories::quality_control_repository
