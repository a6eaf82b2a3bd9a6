#include "repositories/recall_repository.h"

#include <fmt/format.h>

#include "db/rows.h"

namespace mirelva::repositories::recall_repository {
namespace {
DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }

// A previewed lot, with whether its lot or food row was missing.
struct PreviewRow {
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
  int64_t missing = 0;
};
MIRELVA_PAYLOAD(PreviewRow, lot_id, lot_number, food_name, missing);
}  // namespace

const std::string& descendant_walk_cte() {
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
  return TRY_DB(c.query(sql, db::decode_row<models::LotDepth>, lot_id));
}

Result<std::vector<models::DescendantLot>> get_descendant_previews(db::Connection& c, int64_t lot_id) {
  static const std::string sql =
      descendant_walk_cte() +
      ", walked AS (SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id) "
      "SELECT w.lot_id, l.number, f.name, l.id IS NULL OR f.id IS NULL FROM walked w "
      "LEFT JOIN lots l ON l.id = w.lot_id LEFT JOIN foods f ON f.id = l.food_id "
      "WHERE w.depth > 0 ORDER BY w.depth ASC, w.lot_id ASC";
  auto rows = TRY_DB(c.query(sql, db::decode_row<PreviewRow>, lot_id));
  std::vector<models::DescendantLot> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    if (r.missing) return std::unexpected(from_db_error(db::row_not_found()));
    out.push_back({r.lot_id, std::move(r.lot_number), std::move(r.food_name)});
  }
  return out;
}

Result<int64_t> create_recall(db::Connection& c, std::string_view recall_code, int64_t recall_type,
                              std::string_view opened_at, std::string_view reason, int64_t authority_notified,
                              const std::optional<std::string>& notes) {
  TRY_DB(c.execute(
      "INSERT INTO recalls (recall_code, recall_type, opened_at, reason, authority_notified, notes) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      recall_code, recall_type, opened_at, reason, authority_notified, notes));
  return c.last_insert_rowid();
}

Result<void> create_recall_lot(db::Connection& c, int64_t recall_id, int64_t lot_id) {
  TRY_DB(c.execute("INSERT OR IGNORE INTO recall_lots (recall_id, lot_id) VALUES (?, ?)", recall_id, lot_id));
  return {};
}

Result<void> delete_recall_lots(db::Connection& c, int64_t recall_id) {
  TRY_DB(c.execute("DELETE FROM recall_lots WHERE recall_id = ?", recall_id));
  return {};
}

Result<void> delete_recall(db::Connection& c, int64_t recall_id) {
  TRY_DB(c.execute("DELETE FROM recalls WHERE id = ?", recall_id));
  return {};
}

Result<std::vector<int64_t>> get_recall_lot_ids(db::Connection& c, int64_t recall_id) {
  return TRY_DB(c.query("SELECT lot_id FROM recall_lots WHERE recall_id = ?", first_int, recall_id));
}

Result<std::optional<int64_t>> get_recall_type_id_by_code(db::Connection& c, std::string_view code) {
  return TRY_DB(c.query_optional("SELECT id FROM recall_types WHERE code = ? LIMIT 1", first_int, code));
}

}  // namespace mirelva::repositories::recall_repository
