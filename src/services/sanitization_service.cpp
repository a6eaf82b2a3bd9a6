/*
 * Checks and stores sanitization plans and logs, and reads them back. A create or update first
 * runs the in-memory checks, then hands record_write a lambda with the repository calls and a
 * function that reads the record back; deletes go straight to record_write. A log and its issues
 * are written in the same lambda, so they succeed or fail together. List reads fetch logs and
 * issues separately in one transaction, and add_issues joins them by log id. The validators stop
 * at the first failing test, so their order decides which message the user gets.
 */
#include "services/sanitization_service.h"

#include <algorithm>
#include <unordered_map>

#include "db/rows.h"
#include "repositories/sanitization_repository.h"
#include "services/record_write.h"
#include "util/unicode_text.h"

namespace mirelva::services::sanitization_service {
namespace {
namespace repo = repositories::sanitization_repository;

// No log target: these operations write no line of their own.
constexpr record_write::Subject kPlans{"sanitization_plans", {}, "sanitization plan"};
constexpr record_write::Subject kLogs{"sanitization_logs", {}, "sanitization log"};

// Gives back a std::unexpected instead of a Result, so one helper serves functions whatever value
// type their Result carries.
std::unexpected<AppError> invalid(std::string_view text) {
  return std::unexpected(AppError::validation(std::string(text)));
}

// Text made only of whitespace counts as blank. The trimming is done on a copy: the checks never
// change the value that is stored.
bool blank(const std::string& s) { return util::trim_unicode(s).empty(); }
// An absent value and a blank one are treated alike, so callers need no separate test for null.
bool blank(const std::optional<std::string>& s) { return !s || blank(*s); }

// Reports one failure at a time: type, then name, then interval, then target. An interval of 0 is
// refused, 1 is the smallest accepted.
Result<void> validate_plan(const models::SanitizationPlanDto& p) {
  TRY(validate_sanitization_type(p.sanitization_type));
  if (blank(p.name)) return invalid("Indica un nome per il piano di sanificazione");
  if (p.interval_days <= 0) return invalid("L'intervallo in giorni deve essere maggiore di zero");
  return validate_single_target(p.storage_unit_id.has_value(), p.equipment_id.has_value(), p.area);
}

// The cheap field tests come first, then the target, the verification and the issues. An empty
// issue list passes, since a log may have no problems to report.
Result<void> validate_log(const models::SanitizationLogDto& l) {
  TRY(validate_sanitization_type(l.sanitization_type));
  if (l.performed_by <= 0) return invalid("Indica chi ha eseguito la sanificazione");
  // Only a blank value is refused here; the text is not parsed as a date.
  if (blank(l.performed_at)) return invalid("Indica la data di esecuzione");
  TRY(validate_single_target(l.storage_unit_id.has_value(), l.equipment_id.has_value(), l.area));
  TRY(validate_verification(l.outcome, l.verified_by.has_value(), l.verified_at));
  // Checked before the transaction opens, so a bad third issue is reported without the log or the
  // first two having been written.
  for (const auto& issue : l.issues) TRY(validate_issue(issue));
  return {};
}

// Inserts in array order and stops at the first error. It must run on the connection that wrote
// the log, because the caller relies on the log and its issues sharing one transaction.
Result<void> insert_issues(db::Connection& c, int64_t log_id, const std::vector<models::SanitizationIssueDto>& issues) {
  for (const auto& issue : issues) TRY(repo::create_sanitization_issue(c, log_id, issue));
  return {};
}

models::SanitizationLogWithIssues with_issues(models::SanitizationLogRow row,
                                              std::vector<models::SanitizationIssueWithNames> issues) {
  models::SanitizationLogWithIssues out;
  // Assigns only the base part of the result, moving the row's columns across in one go; a column
  // added to SanitizationLogRow follows without a change here.
  static_cast<models::SanitizationLogRow&>(out) = std::move(row);
  out.issues = std::move(issues);
  return out;
}

// The log `id` with its issues, read on `c`; nothing when there is no such log.
Result<std::optional<models::SanitizationLogWithIssues>> find_log(db::Connection& c, int64_t id) {
  auto row = TRY(repo::get_sanitization_log_by_id(c, id));
  // The missing log is a success holding an empty optional, not an error:
  // get_sanitization_log_by_id turns it into NotFound, read_back into a database error. The issues
  // are not queried in that case.
  if (!row) return std::optional<models::SanitizationLogWithIssues>();
  return std::optional(with_issues(std::move(*row), TRY(repo::get_issues_by_log(c, id))));
}

// The read-back of a write: the log was just written on this transaction.
Result<models::SanitizationLogWithIssues> read_back(db::Connection& c, int64_t id) {
  auto log = TRY(find_log(c, id));
  // An absent row at this point is no ordinary NotFound, because the same transaction has just
  // written it; it is reported as a database error.
  if (!log) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*log);
}
}  // namespace

// ------------------------------------------------------------------------------ checks

Result<void> validate_sanitization_type(std::string_view type) {
  // The comparison is exact, so "Daily" or "daily " is refused while "daily" passes.
  if (std::ranges::find(kSanitizationTypes, type) == std::end(kSanitizationTypes))
    return invalid("Tipo di sanificazione non valido");
  return {};
}

Result<void> validate_single_target(bool has_storage_unit, bool has_equipment, const std::optional<std::string>& area) {
  // Counts the targets that are present. A storage unit with an area of two spaces gives 1 + 0 + 0
  // = 1 and passes; a storage unit with area "Cucina" gives 2, and nothing at all gives 0, both
  // refused.
  const int targets = int(has_storage_unit) + int(has_equipment) + int(!blank(area));
  if (targets != 1)
    return invalid(
        "La sanificazione deve riferirsi a ESATTAMENTE UNA destinazione (attrezzatura, unità di conservazione o "
        "area).");
  return {};
}

Result<void> validate_verification(const std::optional<std::string>& outcome, bool has_verifier,
                                   const std::optional<std::string>& verified_at) {
  // The test is on presence, not on content: an outcome that is present but empty enters this
  // branch and is refused as invalid. The verifier is not looked at here, so an outcome with a
  // date and no verifier passes.
  if (outcome) {
    if (*outcome != "conforme" && *outcome != "non_conforme") return invalid("Esito di verifica non valido");
    if (blank(verified_at)) return invalid("Per registrare un esito di verifica indica anche data della verifica.");
    return {};
  }
  // Without an outcome, a verifier or a date would describe a verification with no result, so
  // either one alone is enough to refuse.
  if (has_verifier || !blank(verified_at))
    return invalid("Se la sanificazione è stata verificata indica anche l'esito (conforme/non conforme).");
  return {};
}

Result<void> validate_issue(const models::SanitizationIssueDto& issue) {
  if (blank(issue.description)) return invalid("Ogni problema deve avere una descrizione");
  if (issue.issue_type_id <= 0) return invalid("Indica il tipo di problema");
  return {};
}

// ------------------------------------------------------------------------------ plans

Result<std::vector<models::SanitizationPlanWithNames>> get_sanitization_plans(db::Pool& pool) {
  return record_write::list(pool, kPlans, "sanitization plans", repo::get_sanitization_plans);
}

Result<models::SanitizationPlanWithNames> create_sanitization_plan(db::Pool& pool, Acting by,
                                                                   const models::SanitizationPlanDto& p) {
  // Runs before record_write is called, so a refused plan never reaches the database code.
  TRY(validate_plan(p));
  // The insert lambda yields the new id, and the by-id getter is passed as the read-back so that
  // the answer carries the joined names the payload lacks.
  return record_write::create(
      pool, by, kPlans, [&](db::Connection& c) { return repo::create_sanitization_plan(c, p, by.id); },
      repo::get_sanitization_plan_by_id);
}

Result<models::SanitizationPlanWithNames> update_sanitization_plan(db::Pool& pool, Acting by,
                                                                   const models::SanitizationPlanDto& p) {
  TRY(validate_plan(p));
  // The lambda answers the repository's result for the update, while the id to read back is passed
  // separately, as it is already known from the payload.
  return record_write::update(
      pool, by, kPlans, p.id, [&](db::Connection& c) { return repo::update_sanitization_plan(c, p); },
      repo::get_sanitization_plan_by_id);
}

Result<void> delete_sanitization_plan(db::Pool& pool, Acting by, int64_t id) {
  return record_write::remove(pool, by, kPlans, id,
                              [&](db::Connection& c) { return repo::deactivate_sanitization_plan(c, id); });
}

// ------------------------------------------------------------------------------ logs

// Two statements in one read transaction (the logs, then every issue by log), grouped here: the
// answer of one snapshot, without a query per log.
namespace {
// Each issue (by log id, then id) at the end of its log's list, in id order.
void add_issues(std::vector<models::SanitizationLogWithIssues>& out,
                std::vector<models::SanitizationIssueWithNames> issues) {
  // Maps a log id to its position in `out`. Positions are enough because `out` neither grows nor
  // is reordered while the issues are added.
  std::unordered_map<int64_t, std::size_t> at;
  at.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) at.emplace(out[i].id, i);
  // Walks the issues once and keeps their incoming order inside each log. An issue whose log is
  // not in `out` is dropped; a log without issues keeps an empty list.
  for (auto& issue : issues)
    if (auto it = at.find(issue.sanitization_log_id); it != at.end())
      out[it->second].issues.push_back(std::move(issue));
}
}  // namespace

Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs_page(
    db::Pool& pool, const models::SanitizationLogWithIssues* after, int64_t limit) {
  // One short read: the page's logs and their issues come from the same moment.
  auto tx = TRY(pool.begin());
  // The position in the list is the pair of date and id, so logs sharing one performed_at can
  // still be told apart. For the first page the date pointer is null and the id is passed as 0.
  auto out = TRY(repo::get_sanitization_logs_after(tx.conn(), after ? &after->performed_at : nullptr,
                                                   after ? after->id : 0, limit));
  // With no logs there are no issues to look for, so the second query is skipped.
  if (out.empty()) return out;
  std::vector<int64_t> ids;
  ids.reserve(out.size());
  for (const auto& log : out) ids.push_back(log.id);
  // Asks only for the issues of this page's logs, in one query for the whole page.
  add_issues(out, TRY(repo::get_issues_of_logs(tx.conn(), db::id_array(ids))));
  TRY(tx.commit());
  return out;
}

Result<std::vector<models::SanitizationLogWithIssues>> get_sanitization_logs(db::Pool& pool) {
  auto tx = TRY(pool.begin());
  auto out = TRY(repo::get_sanitization_logs(tx.conn()));
  auto issues = TRY(repo::get_all_issues(tx.conn()));
  TRY(tx.commit());
  // The grouping needs no database, so it happens after the commit and does not prolong the read
  // transaction.
  add_issues(out, std::move(issues));
  return out;
}

Result<models::SanitizationLogWithIssues> get_sanitization_log_by_id(db::Pool& pool, int64_t id) {
  auto tx = TRY(pool.begin());
  auto log = TRY(find_log(tx.conn(), id));
  TRY(tx.commit());
  // The read transaction is finished before absence is turned into NotFound.
  if (!log) return std::unexpected(AppError::not_found());
  return std::move(*log);
}

Result<models::SanitizationLogWithIssues> create_sanitization_log(db::Pool& pool, Acting by,
                                                                  const models::SanitizationLogDto& l) {
  TRY(validate_log(l));
  return record_write::create(
      pool, by, kLogs,
      [&](db::Connection& c) -> Result<int64_t> {
        // The log goes first because its new id is what the issue rows refer to.
        const int64_t id = TRY(repo::create_sanitization_log(c, l));
        TRY(insert_issues(c, id, l.issues));
        return id;
      },
      read_back);
}

Result<models::SanitizationLogWithIssues> update_sanitization_log(db::Pool& pool, Acting by,
                                                                  const models::SanitizationLogDto& l) {
  TRY(validate_log(l));
  return record_write::update(
      pool, by, kLogs, l.id,
      [&](db::Connection& c) -> Result<int64_t> {
        const int64_t changed = TRY(repo::update_sanitization_log(c, l));
        // Zero means no log has this id. Leaving here keeps the issue statements from running for
        // a log that does not exist.
        if (changed == 0) return changed;
        // The old issues go before the new ones are inserted; in the reverse order this delete,
        // which selects by log id, would remove the new rows too.
        TRY(repo::delete_issues_by_log(c, l.id));
        TRY(insert_issues(c, l.id, l.issues));
        return changed;
      },
      read_back);
}

Result<void> delete_sanitization_log(db::Pool& pool, Acting by, int64_t id) {
  return record_write::remove(pool, by, kLogs, id,
                              [&](db::Connection& c) { return repo::delete_sanitization_log(c, id); });
}

}  // namespace mirelva::services::sanitization_service
