/*
 * Streams, counts, reads and writes temperature readings, and tallies them against the bounds of
 * their storage units. The two streaming functions share one order, newest first, and hand each
 * row to the caller's visitor instead of building a list, so an error from the visitor ends the
 * walk. Each function works on the connection it is given, and TRY passes the first failure up.
 * Only the SQL texts, built once, outlive a call.
 */
#include "repositories/temperature_log_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::temperature_log_repository {

using models::TemperatureLog;

Result<void> for_each_temperature_log(db::Connection& c, std::optional<std::pair<int64_t, int64_t>> offset_limit,
                                      const std::function<DbResult<void>(const db::Row&)>& visit) {
  // Both walk the time's index backwards (its entries end with the id): no sort.
  static const std::string all =
      "SELECT " + db::columns<TemperatureLog>() + " FROM temperature_logs ORDER BY recorded_at DESC, id DESC";
  static const std::string page = all + " LIMIT ?1 OFFSET ?2";
  auto st = TRY(offset_limit ? c.prepare(page) : c.prepare(all));
  // The pair holds the offset first while the statement takes the limit first, so the two are
  // swapped here: {40, 20} binds LIMIT 20 OFFSET 40 and visits the 41st to 60th readings.
  if (offset_limit) TRY(st.bind_all(offset_limit->second, offset_limit->first));
  while (TRY(st.step())) TRY(visit(st.row()));
  return {};
}

Result<void> for_each_temperature_log_after(db::Connection& c, const models::TemperatureLogListKey* after,
                                            int64_t limit, const std::function<DbResult<void>(const db::Row&)>& visit) {
  // The same walk, from just past the last reading of the page before.
  static const std::string first =
      "SELECT " + db::columns<TemperatureLog>() + " FROM temperature_logs ORDER BY recorded_at DESC, id DESC LIMIT ?1";
  // The plain `<=` gives the index a place to start, and the bracket drops what the page before
  // already gave. After time T and id 7, a reading at T with id 5 follows, one at T with id 9 does
  // not, and an earlier one follows whatever its id.
  static const std::string next = "SELECT " + db::columns<TemperatureLog>() +
                                  " FROM temperature_logs WHERE recorded_at <= ?1 AND (recorded_at < ?1 OR id < ?2)"
                                  " ORDER BY recorded_at DESC, id DESC LIMIT ?3";
  auto st = TRY(after ? c.prepare(next) : c.prepare(first));
  if (after)
    TRY(st.bind_all(after->recorded_at, after->id, limit));
  else
    TRY(st.bind_all(limit));
  while (TRY(st.step())) TRY(visit(st.row()));
  return {};
}

Result<int64_t> count_temperature_logs(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM temperature_logs",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

Result<TemperatureLog> get_temperature_log_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<TemperatureLog>() + " FROM temperature_logs WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<TemperatureLog>, id));
  if (!row) return std::unexpected(AppError::not_found());
  return std::move(*row);
}

Result<int64_t> insert_temperature_log(db::Connection& c, const models::TemperatureLogFromFE& p) {
  TRY(
      c.execute("INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes) "
                "VALUES (?, ?, ?, ?, ?)",
                p.storage_unit_id, p.recorded_by_user_id, p.recorded_at, p.temperature, p.notes));
  // The connection keeps only its latest insert's id, so it is read before anything else is
  // inserted on it.
  return c.last_insert_rowid();
}

Result<void> update_temperature_log(db::Connection& c, const models::TemperatureLogFromFE& p) {
  // The count of changed rows is dropped: an id without a reading changes nothing and still
  // succeeds.
  TRY(c.execute(
      "UPDATE temperature_logs SET storage_unit_id = ?, recorded_by_user_id = ?, recorded_at = ?, temperature = ?, "
      "notes = ? WHERE id = ?",
      p.storage_unit_id, p.recorded_by_user_id, p.recorded_at, p.temperature, p.notes, p.id));
  return {};
}

Result<void> delete_temperature_log(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM temperature_logs WHERE id = ?", id));
  return {};
}

Result<RangeCompliance> get_range_compliance(db::Connection& c, const std::string& start) {
  // With bounds 0 to 4, a reading of 4 is in range and 4.5 is outside. With only a maximum of 4, 5
  // is outside but 3 falls in neither count, as its comparisons give NULL. SUM over no rows is
  // NULL too, hence COALESCE. The `<> ''` test matters when `start` is itself empty.
  auto row = TRY(c.query_optional(
      "SELECT COALESCE(SUM(CASE WHEN t.temperature BETWEEN s.min_temperature AND s.max_temperature THEN 1 ELSE 0 END), "
      "0) AS in_range, COALESCE(SUM(CASE WHEN t.temperature < s.min_temperature OR t.temperature > s.max_temperature "
      "THEN 1 ELSE 0 END), 0) AS out_of_range FROM temperature_logs t JOIN storage_units s ON s.id = t.storage_unit_id "
      "WHERE t.recorded_at >= ? AND t.recorded_at <> ''",
      [](const db::Row& r) -> DbResult<RangeCompliance> {
        return RangeCompliance{TRY(r.get<int64_t>("in_range")), TRY(r.get<int64_t>("out_of_range"))};
      },
      start));
  return row.value_or(RangeCompliance{});
}

}  // namespace mirelva::repositories::temperature_log_repository
