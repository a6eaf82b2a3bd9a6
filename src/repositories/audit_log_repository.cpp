#include "repositories/audit_log_repository.h"

namespace mirelva::repositories::audit_log_repository {
namespace {

DbResult<models::DbAuditLog> decode(const db::Row& r) {
  models::DbAuditLog a;
  auto id = r.get<std::optional<int64_t>>("id");
  if (!id) return std::unexpected(id.error());
  a.id = id->value_or(0);
  for (auto [column, field] : {std::pair{"table_name", &a.table_name}, std::pair{"record_id", &a.record_id},
                               std::pair{"operation", &a.operation}, std::pair{"created_at", &a.created_at}}) {
    auto v = r.get<std::optional<std::string>>(column);
    if (!v) return std::unexpected(v.error());
    *field = v->value_or("");
  }
  auto old_values = r.get<std::optional<std::string>>("old_values");
  if (!old_values) return std::unexpected(old_values.error());
  a.old_values = std::move(*old_values);
  auto new_values = r.get<std::optional<std::string>>("new_values");
  if (!new_values) return std::unexpected(new_values.error());
  a.new_values = std::move(*new_values);
  auto user_id = r.get<std::optional<int64_t>>("user_id");
  if (!user_id) return std::unexpected(user_id.error());
  a.user_id = *user_id;
  return a;
}

}  // namespace

Result<void> create_audit_log(db::Connection& tx, std::string_view table_name, int64_t record_id,
                              std::string_view operation, int64_t user_id) {
  TRY_DB(tx.execute("INSERT INTO audit_logs (table_name, record_id, operation, user_id) VALUES (?, ?, ?, ?)",
                    table_name, record_id, operation, user_id));
  return {};
}

Result<std::vector<models::DbAuditLog>> get_audit_logs(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return TRY_DB(c->query("SELECT * FROM audit_logs ORDER BY created_at", decode));
}

}  // namespace mirelva::repositories::audit_log_repository
