/*
 * Stores recalls and their links to lots, and follows a lot forward through production and
 * composition to find which lots it ended up in. The walk is one recursive SQL prefix that three
 * readers extend with their own SELECT, so they agree on which lots are reached and at what depth.
 * No function opens a transaction: a caller that writes a recall and its links together needs one
 * open on the connection it passes. Errors leave through TRY at the failing statement, and a
 * result list is handed over whole or not at all.
 */
#include "repositories/recall_repository.h"

#include <fmt/format.h>

#include "db/rows.h"
#include "repositories/inventory_repository.h"

namespace mirelva::repositories::recall_repository {
namespace {
// Row decoder for the queries that select a single integer, be it an id, a count or the constant
// 1; it reads column 0 and ignores the rest.
DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }

// A previewed lot, with whether its lot or food row was missing.
struct PreviewRow : models::NamedLot {
  // Holds the result of an SQL `IS NULL OR IS NULL` test, so it is 0 or 1. It stays in this row
  // type and is not passed on to callers.
  int64_t missing = 0;
};
// The flag is listed after the base's fields, just as the SELECT of get_descendant_previews puts
// it last; change the two together.
MIRELVA_PAYLOAD(PreviewRow, (models::NamedLot), missing);

// A lot of the recall preview, with whether its lot or food row was missing.
struct RecallPreviewRow : models::RecallPreviewLot {
  int64_t missing = 0;
};
MIRELVA_PAYLOAD(RecallPreviewRow, (models::RecallPreviewLot), missing);
}  // namespace

const std::string& descendant_walk_cte() {
  // Formatted once, on the first call. UNION drops only repeated (lot_id, depth) pairs, so a lot
  // reached along two paths of length 1 and 3 appears twice, and readers must take MIN(depth). For
  // the same reason a cycle would keep producing new pairs at growing depths, and the `depth <`
  // test in both recursive branches is what ends it. The prefix holds the first placeholder, so
  // any placeholder a statement appends is bound after the lot id.
  static const std::string sql = fmt::format(
      "WITH RECURSIVE descr(lot_id, depth) AS ("
      "SELECT ?, 0 "
      "UNION "
      "SELECT pb.output_lot_id, d.depth + 1 FROM descr d "
      "JOIN production_batch_ingredients pbi ON pbi.source_lot_id = d.lot_id "
      "JOIN production_batches pb ON pb.id = pbi.production_batch_id WHERE d.depth < {0} "
      "UNION "
      "SELECT lc.parent_lot_id, d.depth + 1 FROM descr d "
      "JOIN lot_components lc ON lc.component_lot_id = d.lot_id WHERE d.depth < {0})",
      kMaxWalkDepth);
  return sql;
}

Result<std::vector<models::LotDepth>> get_descendant_lots(db::Connection& c, int64_t lot_id) {
  static const std::string sql = descendant_walk_cte() +
                                 " SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id "
                                 "ORDER BY depth ASC, lot_id ASC";
  return TRY(c.query(sql, db::decode_row<models::LotDepth>, lot_id));
}

// LEFT JOINs keep a walked lot whose `lots` or `foods` row is absent, so that it can be reported;
// inner joins would silently shorten the list. The root is filtered out by depth, so an absent
// root row raises no error here, unlike in get_recall_preview.
Result<std::vector<models::DescendantLot>> get_descendant_previews(db::Connection& c, int64_t lot_id) {
  static const std::string sql = descendant_walk_cte() +
                                 ", walked AS (SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id) "
                                 "SELECT w.lot_id, l.number, f.name, l.id IS NULL OR f.id IS NULL FROM walked w "
                                 "LEFT JOIN lots l ON l.id = w.lot_id LEFT JOIN foods f ON f.id = l.food_id "
                                 "WHERE w.depth > 0 ORDER BY w.depth ASC, w.lot_id ASC";
  auto rows = TRY(c.query(sql, db::decode_row<PreviewRow>, lot_id));
  std::vector<models::DescendantLot> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    // One such row fails the whole call, and the lots gathered before it are dropped.
    if (r.missing) return std::unexpected(from_db_error(db::row_not_found()));
    // The cast moves only the NamedLot part out of the row and leaves the flag behind.
    out.push_back({std::move(static_cast<models::NamedLot&>(r))});
  }
  return out;
}

Result<int64_t> create_recall(db::Connection& c, std::string_view recall_code, int64_t recall_type,
                              std::string_view opened_at, std::string_view reason, int64_t authority_notified,
                              const std::optional<std::string>& notes) {
  TRY(
      c.execute("INSERT INTO recalls (recall_code, recall_type, opened_at, reason, authority_notified, notes) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                recall_code, recall_type, opened_at, reason, authority_notified, notes));
  // SQLite keeps this value per connection, so it must be read on the same connection before
  // another insert runs there.
  return c.last_insert_rowid();
}

Result<void> create_recall_lot(db::Connection& c, int64_t recall_id, int64_t lot_id) {
  // OR IGNORE skips a row that breaks a uniqueness rule, but SQLite does not let it hide a foreign
  // key violation, which still comes back as an error.
  TRY(c.execute("INSERT OR IGNORE INTO recall_lots (recall_id, lot_id) VALUES (?, ?)", recall_id, lot_id));
  return {};
}

Result<void> delete_recall_lots(db::Connection& c, int64_t recall_id) {
  TRY(c.execute("DELETE FROM recall_lots WHERE recall_id = ?", recall_id));
  return {};
}

Result<void> delete_recall(db::Connection& c, int64_t recall_id) {
  // The number of deleted rows is dropped, so an unknown id also succeeds; recall_exists is the
  // way to tell.
  TRY(c.execute("DELETE FROM recalls WHERE id = ?", recall_id));
  return {};
}

Result<std::vector<int64_t>> get_recall_lot_ids(db::Connection& c, int64_t recall_id) {
  return TRY(c.query("SELECT lot_id FROM recall_lots WHERE recall_id = ?", first_int, recall_id));
}

Result<bool> recall_exists(db::Connection& c, int64_t recall_id) {
  auto n = TRY(c.query_optional("SELECT 1 FROM recalls WHERE id = ?", first_int, recall_id));
  return n.has_value();
}

// With a lot linked to recalls 5, 7 and 9 and `recall_id` 7, this gives 2, and
// get_latest_other_recall_of_lot gives 9.
Result<int64_t> count_other_recalls_of_lot(db::Connection& c, int64_t lot_id, int64_t recall_id) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM recall_lots WHERE lot_id = ? AND recall_id <> ?", first_int,
                                lot_id, recall_id));
  return n.value_or(0);
}

Result<std::optional<int64_t>> get_latest_other_recall_of_lot(db::Connection& c, int64_t lot_id, int64_t recall_id) {
  // Latest means the highest id, not the latest opened_at.
  return TRY(c.query_optional(
      "SELECT recall_id FROM recall_lots WHERE lot_id = ? AND recall_id <> ? ORDER BY recall_id DESC LIMIT 1",
      first_int, lot_id, recall_id));
}

Result<std::vector<int64_t>> get_lot_recall_ids(db::Connection& c, int64_t lot_id) {
  return TRY(c.query("SELECT recall_id FROM recall_lots WHERE lot_id = ?", first_int, lot_id));
}

Result<void> delete_recall_lot(db::Connection& c, int64_t recall_id, int64_t lot_id) {
  TRY(c.execute("DELETE FROM recall_lots WHERE recall_id = ? AND lot_id = ?", recall_id, lot_id));
  return {};
}

Result<int64_t> count_recall_lots(db::Connection& c, int64_t recall_id) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM recall_lots WHERE recall_id = ?", first_int, recall_id));
  return n.value_or(0);
}

Result<std::vector<models::RecallListItem>> get_recalls(db::Connection& c) {
  static const std::string sql =
      "SELECT r.id, r.recall_code, rt.name AS recall_type_name, r.opened_at, r.closed_at, r.reason, "
      "r.authority_notified, r.notes FROM recalls r JOIN recall_types rt ON rt.id = r.recall_type "
      "ORDER BY r.opened_at DESC, r.id DESC";
  auto rows = TRY(c.query(sql, db::decode_row<models::RecallSummary>));
  std::vector<models::RecallListItem> out;
  out.reserve(rows.size());
  // The summary is moved into the item and its lots start empty; get_recall_lots reads them for
  // one recall at a time.
  for (auto& r : rows) out.push_back({std::move(r), {}});
  return out;
}

Result<std::vector<models::RecallListLot>> get_recall_lots(db::Connection& c, int64_t recall_id) {
  // The status is joined with LEFT JOIN, so a lot without a status row stays in the list with the
  // code "".
  static const std::string sql =
      "SELECT rl.lot_id, l.number AS lot_number, f.name AS food_name, COALESCE(ls.code, '') AS status_code "
      "FROM recall_lots rl JOIN lots l ON l.id = rl.lot_id JOIN foods f ON f.id = l.food_id "
      "LEFT JOIN lot_status ls ON ls.id = l.status_id WHERE rl.recall_id = ? ORDER BY rl.lot_id ASC";
  return TRY(c.query(sql, db::decode_row<models::RecallListLot>, recall_id));
}

Result<models::RecallPreview> get_recall_preview(db::Connection& c, int64_t lot_id) {
  // Sales are summed per lot in `sold` before the join, which leaves at most one sales row per
  // walked lot and keeps the lots from repeating. The cast makes the sum REAL even when the stored
  // quantities are integers. A lot without sales gets 0.0 and 0 through COALESCE.
  static const std::string sql =
      descendant_walk_cte() +
      ", walked AS (SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id), "
      "sold AS (SELECT si.lot_id, CAST(COALESCE(SUM(si.quantity), 0.0) AS REAL) AS quantity, "
      "COUNT(DISTINCT s.customer_id) AS customers FROM sale_items si JOIN sales s ON s.id = si.sale_id "
      "WHERE si.lot_id IN (SELECT lot_id FROM walked) GROUP BY si.lot_id) "
      "SELECT w.lot_id, COALESCE(l.number, '') AS lot_number, COALESCE(f.name, '') AS food_name, "
      "w.depth = 0 AS is_root, w.depth, " +
      repositories::inventory_repository::lot_stock_of("w.lot_id") +
      " AS available, COALESCE(sold.quantity, 0.0) AS sold_quantity, COALESCE(sold.customers, 0) AS sold_customers, "
      "l.id IS NULL OR f.id IS NULL AS missing FROM walked w LEFT JOIN lots l ON l.id = w.lot_id "
      "LEFT JOIN foods f ON f.id = l.food_id LEFT JOIN sold ON sold.lot_id = w.lot_id "
      "ORDER BY w.depth ASC, w.lot_id ASC";
  auto rows = TRY(c.query(sql, db::decode_row<RecallPreviewRow>, lot_id));
  models::RecallPreview out;
  out.root_lot_id = lot_id;
  out.lots.reserve(rows.size());
  for (auto& r : rows) {
    if (r.missing) return std::unexpected(from_db_error(db::row_not_found()));
    // Each lot brings its own distinct count, so this is a sum over lots: a customer who bought
    // from two of them adds 2.
    out.total_sold_customers += r.sold_customers;
    out.lots.push_back(std::move(static_cast<models::RecallPreviewLot&>(r)));
  }
  // Only the seed has depth 0, so the ordering puts the root first. The check must stay ahead of
  // the front() calls below, which need a non-empty list.
  if (out.lots.empty() || out.lots.front().lot_id != lot_id) return std::unexpected(from_db_error(db::row_not_found()));
  out.root_lot_number = out.lots.front().lot_number;
  out.root_food_name = out.lots.front().food_name;
  // The first letter of the number decides: "S12" is semi, "L12" is not. The empty test comes
  // first because front() on an empty string is undefined.
  out.root_is_semi = !out.root_lot_number.empty() && out.root_lot_number.front() == 'S';
  // The root is included, so a root with three descendants gives 4.
  out.total_lots = static_cast<int64_t>(out.lots.size());
  return out;
}

Result<std::vector<models::RecallCustomer>> get_recall_customers(db::Connection& c, int64_t recall_id) {
  // Quantities are added as stored, without looking at their units: lines of 3 and 2.5 from two
  // lots of the recall give one customer row with 5.5.
  static const std::string sql =
      "SELECT co.id AS customer_id, COALESCE(co.legal_name, '') AS customer_name, co.email, co.phone, "
      "CAST(COALESCE(SUM(si.quantity), 0.0) AS REAL) AS quantity "
      "FROM recall_lots rl JOIN sale_items si ON si.lot_id = rl.lot_id JOIN sales s ON s.id = si.sale_id "
      "JOIN companies co ON co.id = s.customer_id WHERE rl.recall_id = ? "
      "GROUP BY co.id ORDER BY customer_name COLLATE BINARY ASC, co.id ASC";
  return TRY(c.query(sql, db::decode_row<models::RecallCustomer>, recall_id));
}

Result<std::vector<models::BlockedLot>> get_blocked_lots(db::Connection& c) {
  // The inner join on lot_status leaves out lots without a status, and the filter goes by status
  // code, so it does not depend on the ids of the status rows.
  static const std::string sql =
      "SELECT l.id AS lot_id, COALESCE(l.number, '') AS lot_number, COALESCE(f.name, '') AS food_name, "
      "COALESCE(ls.code, '') AS status_code, ls.description AS status_description "
      "FROM lots l JOIN foods f ON f.id = l.food_id JOIN lot_status ls ON ls.id = l.status_id "
      "WHERE ls.code IN ('blocked', 'quarantined') ORDER BY f.name, l.number";
  return TRY(c.query(sql, db::decode_row<models::BlockedLot>));
}

Result<std::optional<int64_t>> get_recall_type_id_by_code(db::Connection& c, std::string_view code) {
  return TRY(c.query_optional("SELECT id FROM recall_types WHERE code = ? LIMIT 1", first_int, code));
}

}  // namespace mirelva::repositories::recall_repository
