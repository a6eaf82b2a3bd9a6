/*
 * Holds the SQL for sanitization plans, logs and issues, run on the connection the caller passes
 * in. Reads append a filter or an order to one of three shared selects, keep the text in a
 * function-local static, and decode each row into a model record. Log reads return records without
 * issues, so a caller fetches those separately and matches them by log id. Writes bind their
 * values in placeholder order, and inserts return the new rowid, which a log's issues then need as
 * their parent. No statement begins or commits a transaction, so a caller that needs several
 * writes to stand or fall together must group them.
 */
#include "repositories/sanitization_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::sanitization_repository {
namespace {
using models::SanitizationIssueWithNames;
using models::SanitizationLogRow;
using models::SanitizationPlanWithNames;

// Ends without a WHERE or ORDER BY, so each user appends its own tail, starting with a space. In
// SQL, `||` with a null operand gives null, so a plan without a responsible user gets a null name,
// not a lone blank.
constexpr std::string_view kPlanSelect =
    "SELECT p.id, p.name, p.storage_unit_id, s.name AS storage_name, p.equipment_id, e.name AS equipment_name, "
    "p.area, p.sanitization_type, p.interval_days, p.responsible_user_id, "
    "(u.first_name || ' ' || u.last_name) AS responsible_name, p.notes, p.active, p.created_at "
    "FROM sanitization_plans p "
    "LEFT JOIN storage_units s ON s.id = p.storage_unit_id "
    "LEFT JOIN equipment e ON e.id = p.equipment_id "
    "LEFT JOIN users u ON u.id = p.responsible_user_id";

// Joins `users` twice, as `pu` and `vu`, because the performer and the verifier may be different
// people and one join could name only one of them. A log that nobody has verified stays in the
// result with a null verifier name.
constexpr std::string_view kLogSelect =
    "SELECT l.id, l.sanitization_plan_id, sp.name AS plan_name, l.storage_unit_id, s.name AS storage_name, "
    "l.equipment_id, e.name AS equipment_name, l.area, l.sanitization_type, l.performed_by, "
    "(pu.first_name || ' ' || pu.last_name) AS performed_by_name, l.performed_at, l.verified_by, "
    "(vu.first_name || ' ' || vu.last_name) AS verified_by_name, l.verified_at, l.outcome, l.products_used, "
    "l.notes, l.next_due_date, l.created_at "
    "FROM sanitization_logs l "
    "LEFT JOIN sanitization_plans sp ON sp.id = l.sanitization_plan_id "
    "LEFT JOIN storage_units s ON s.id = l.storage_unit_id "
    "LEFT JOIN equipment e ON e.id = l.equipment_id "
    "LEFT JOIN users pu ON pu.id = l.performed_by "
    "LEFT JOIN users vu ON vu.id = l.verified_by";

// The LEFT JOIN on `users` keeps unresolved issues in the result: their null `resolved_by` matches
// no user, and an inner join would drop them.
constexpr std::string_view kIssueSelect =
    "SELECT si.id, si.sanitization_log_id, si.issue_type_id, it.name AS issue_type_name, si.description, "
    "si.corrective_action, si.resolved, si.resolved_by, (ru.first_name || ' ' || ru.last_name) AS resolved_by_name, "
    "si.resolved_at "
    "FROM sanitization_issues si "
    "LEFT JOIN issue_types it ON it.id = si.issue_type_id "
    "LEFT JOIN users ru ON ru.id = si.resolved_by";
}  // namespace

// ------------------------------------------------------------------------------------ plans

Result<std::vector<SanitizationPlanWithNames>> get_sanitization_plans(db::Connection& c) {
  // The text is built on the first call and reused; C++ makes that initialization thread-safe.
  // `active` is stored as 1 or 0, so descending order puts the active plans on top.
  static const std::string sql = std::string(kPlanSelect) + " ORDER BY p.active DESC, p.sanitization_type, p.name";
  return TRY(c.query(sql, db::decode_row<SanitizationPlanWithNames>));
}

Result<SanitizationPlanWithNames> get_sanitization_plan_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = std::string(kPlanSelect) + " WHERE p.id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<SanitizationPlanWithNames>, id));
  // Turns an empty result into an error, so callers get either a plan or a failure.
  // get_sanitization_log_by_id differs: it passes the empty optional on.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

// `active` is the literal 1 in the statement, so ten columns take nine bound values. `created_by`
// is written only here; the update leaves it alone.
Result<int64_t> create_sanitization_plan(db::Connection& c, const models::SanitizationPlanDto& p, int64_t created_by) {
  TRY(c.execute(
      "INSERT INTO sanitization_plans (name, storage_unit_id, equipment_id, area, sanitization_type, interval_days, "
      "responsible_user_id, notes, active, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
      p.name, p.storage_unit_id, p.equipment_id, p.area, p.sanitization_type, p.interval_days, p.responsible_user_id,
      p.notes, created_by));
  // The rowid belongs to this connection's latest insert, so it has to be read before anything
  // else inserts through `c`.
  return c.last_insert_rowid();
}

// Overwrites all nine listed columns, so the caller must pass a complete plan, not just the
// changed fields. An id that matches nothing is no error: the result is 0.
Result<int64_t> update_sanitization_plan(db::Connection& c, const models::SanitizationPlanDto& p) {
  return TRY(c.execute(
      "UPDATE sanitization_plans SET name = ?, storage_unit_id = ?, equipment_id = ?, area = ?, sanitization_type = ?, "
      "interval_days = ?, responsible_user_id = ?, notes = ?, active = ? WHERE id = ?",
      p.name, p.storage_unit_id, p.equipment_id, p.area, p.sanitization_type, p.interval_days, p.responsible_user_id,
      p.notes, p.active, p.id));
}

// Keeps the row, so existing logs still find their plan's name through the join in kLogSelect.
Result<int64_t> deactivate_sanitization_plan(db::Connection& c, int64_t id) {
  return TRY(c.execute("UPDATE sanitization_plans SET active = 0 WHERE id = ?", id));
}

// ------------------------------------------------------------------------------------ logs

namespace {
// The id breaks ties between logs with equal `performed_at`, which makes the order total. Paging
// depends on that: the cursor condition in get_sanitization_logs_after compares the same two keys
// and must change together with this order.
constexpr std::string_view kLogOrder = " ORDER BY l.performed_at DESC, l.id DESC";

// Each row is read in place into the answer's record, whose issues the caller fills.
template <class... A>
Result<std::vector<models::SanitizationLogWithIssues>> read_logs(db::Connection& c, const std::string& sql,
                                                                 const A&... args) {
  std::vector<models::SanitizationLogWithIssues> out;
  TRY(c.query(
      sql,
      [&out](const db::Row& r) -> DbResult<char> {
        // Appends an empty record and decodes straight into it, which avoids building a row and
        // copying it over. If decoding fails, TRY leaves the lambda with the error, and the partly
        // filled vector is not returned.
        TRY(db::decode_row_into<SanitizationLogRow>(r, out.emplace_back()));
        // The query collects one callback result per row, but the real output is already in `out`;
        // a char is just a small value to satisfy it.
        return char{};
      },
      args...));
  return out;
}
}  // namespace

Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs(db::Connection& c) {
  static const std::string sql = std::string(kLogSelect) + std::string(kLogOrder);
  return read_logs(c, sql);
}

Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs_after(db::Connection& c,
                                                                                   const std::string* after_performed,
                                                                                   int64_t after_id, int64_t limit) {
  static const std::string first = std::string(kLogSelect) + std::string(kLogOrder) + " LIMIT ?1";
  // Continues strictly after the cursor. With the cursor at time T and id 7, a log at T with id 6
  // passes, ids 7 and 8 at T do not, and every log earlier than T passes. The first comparison
  // follows from the OR but gives SQLite a plain range bound on `performed_at`. `?1` is used twice
  // and bound once.
  static const std::string next = std::string(kLogSelect) +
                                  " WHERE l.performed_at <= ?1 AND (l.performed_at < ?1 OR l.id < ?2)" +
                                  std::string(kLogOrder) + " LIMIT ?3";
  // A null pointer asks for the first page; `after_id` is then ignored.
  if (!after_performed) return read_logs(c, first, limit);
  return read_logs(c, next, *after_performed, after_id, limit);
}

// A missing log is a successful, empty result, so the caller decides whether that is an error.
Result<std::optional<SanitizationLogRow>> get_sanitization_log_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = std::string(kLogSelect) + " WHERE l.id = ?";
  return TRY(c.query_optional(sql, db::decode_row<SanitizationLogRow>, id));
}

// Stores `next_due_date` as given; nothing here derives it from the plan's interval, and
// count_due_sanitization_logs later relies on it. The returned id is what
// create_sanitization_issue needs for the log's issues.
Result<int64_t> create_sanitization_log(db::Connection& c, const models::SanitizationLogDto& l) {
  TRY(c.execute(
      "INSERT INTO sanitization_logs (sanitization_plan_id, storage_unit_id, equipment_id, area, sanitization_type, "
      "performed_by, performed_at, verified_by, verified_at, outcome, products_used, notes, next_due_date) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      l.sanitization_plan_id, l.storage_unit_id, l.equipment_id, l.area, l.sanitization_type, l.performed_by,
      l.performed_at, l.verified_by, l.verified_at, l.outcome, l.products_used, l.notes, l.next_due_date));
  return c.last_insert_rowid();
}

// The id is bound last, for the WHERE. Changing `performed_at`, the plan or another target column
// can change which log is the latest of its target, and so the due count.
Result<int64_t> update_sanitization_log(db::Connection& c, const models::SanitizationLogDto& l) {
  return TRY(c.execute(
      "UPDATE sanitization_logs SET sanitization_plan_id = ?, storage_unit_id = ?, equipment_id = ?, area = ?, "
      "sanitization_type = ?, performed_by = ?, performed_at = ?, verified_by = ?, verified_at = ?, outcome = ?, "
      "products_used = ?, notes = ?, next_due_date = ? WHERE id = ?",
      l.sanitization_plan_id, l.storage_unit_id, l.equipment_id, l.area, l.sanitization_type, l.performed_by,
      l.performed_at, l.verified_by, l.verified_at, l.outcome, l.products_used, l.notes, l.next_due_date, l.id));
}

// When the removed log was the latest of its target, the one before it becomes the latest and its
// due date counts again.
Result<int64_t> delete_sanitization_log(db::Connection& c, int64_t id) {
  return TRY(c.execute("DELETE FROM sanitization_logs WHERE id = ?", id));
}

// ------------------------------------------------------------------------------------ issues

Result<std::vector<SanitizationIssueWithNames>> get_issues_by_log(db::Connection& c, int64_t log_id) {
  static const std::string sql = std::string(kIssueSelect) + " WHERE si.sanitization_log_id = ? ORDER BY si.id";
  return TRY(c.query(sql, db::decode_row<SanitizationIssueWithNames>, log_id));
}

Result<std::vector<SanitizationIssueWithNames>> get_all_issues(db::Connection& c) {
  // Sorting by log id first keeps the issues of one log next to each other, so a caller can group
  // them in a single pass.
  static const std::string sql = std::string(kIssueSelect) + " ORDER BY si.sanitization_log_id, si.id";
  return TRY(c.query(sql, db::decode_row<SanitizationIssueWithNames>));
}

Result<std::vector<SanitizationIssueWithNames>> get_issues_of_logs(db::Connection& c, const std::string& log_ids) {
  // Passing the ids as one JSON text keeps the statement the same for any number of logs. With
  // `[3,8]`, json_each yields 3 and 8; `[]` yields no issues, and a repeated id does not repeat
  // issues, since IN only tests membership. Text that is not valid JSON makes the query fail.
  static const std::string sql = std::string(kIssueSelect) +
                                 " WHERE si.sanitization_log_id IN (SELECT value FROM json_each(?1))"
                                 " ORDER BY si.sanitization_log_id, si.id";
  return TRY(c.query(sql, db::decode_row<SanitizationIssueWithNames>, log_ids));
}

Result<int64_t> create_sanitization_issue(db::Connection& c, int64_t log_id, const models::SanitizationIssueDto& i) {
  TRY(c.execute(
      "INSERT INTO sanitization_issues (sanitization_log_id, issue_type_id, description, corrective_action, resolved, "
      "resolved_by, resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      log_id, i.issue_type_id, i.description, i.corrective_action, i.resolved, i.resolved_by, i.resolved_at));
  return c.last_insert_rowid();
}

// Succeeds even when the log has no issues. When replacing a log's issues, call this before
// inserting the new ones, because it removes by log id and would take those too.
Result<void> delete_issues_by_log(db::Connection& c, int64_t log_id) {
  TRY(c.execute("DELETE FROM sanitization_issues WHERE sanitization_log_id = ?", log_id));
  return {};
}

// Suppose a plan has a log due on day 10 and a later one due on day 40, and a target without a
// plan is due on day 15. For day 20 the result is 1: the plan's older date no longer counts. UNION
// ALL matters, since UNION would merge targets sharing a due date. INDEXED BY makes the statement
// fail if a named index is missing, so renaming or dropping either one breaks this count. A plan's
// `active` flag is not consulted.
Result<int64_t> count_due_sanitization_logs(db::Connection& c, const std::string& date) {
  // A later log of the same target replaces the earlier one's due date. A target is the plan of a
  // log, or for a log without a plan its equipment, unit, area and type together. Each target's
  // latest log (the latest performed_at, then the highest id) is the last entry of its range in
  // idx_sanitization_logs_plan_latest or idx_sanitization_logs_target_latest, which also hold its
  // due date; DISTINCT and IS take a missing value as a target of its own. Each due date is read
  // once (MATERIALIZED), not once per condition.
  static const std::string sql =
      "WITH d AS MATERIALIZED ("
      "SELECT (SELECT l.next_due_date FROM sanitization_logs l INDEXED BY idx_sanitization_logs_plan_latest "
      "WHERE l.sanitization_plan_id = t.sanitization_plan_id ORDER BY l.performed_at DESC, l.id DESC LIMIT 1) AS due "
      "FROM (SELECT DISTINCT sanitization_plan_id FROM sanitization_logs INDEXED BY idx_sanitization_logs_plan_latest "
      "WHERE sanitization_plan_id IS NOT NULL) t "
      "UNION ALL "
      "SELECT (SELECT l.next_due_date FROM sanitization_logs l INDEXED BY idx_sanitization_logs_target_latest "
      "WHERE l.sanitization_plan_id IS NULL AND l.equipment_id IS t.equipment_id AND l.storage_unit_id IS "
      "t.storage_unit_id "
      "AND l.area IS t.area AND l.sanitization_type IS t.sanitization_type "
      "ORDER BY l.performed_at DESC, l.id DESC LIMIT 1) AS due "
      "FROM (SELECT DISTINCT equipment_id, storage_unit_id, area, sanitization_type FROM sanitization_logs "
      "INDEXED BY idx_sanitization_logs_target_latest WHERE sanitization_plan_id IS NULL) t"
      ") SELECT COUNT(*) FROM d WHERE due IS NOT NULL AND due <> '' AND due <= ?";
  auto n = TRY(c.query_optional(
      sql, [](const db::Row& r) -> DbResult<int64_t> { return r.get<int64_t>(0); }, date));
  // COUNT without GROUP BY gives one row even for no matches, so the fallback only unwraps the
  // optional.
  return n.value_or(0);
}

}  // namespace mirelva::repositories::sanitization_repository
