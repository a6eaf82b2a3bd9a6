#include "repositories/database_file_repository.h"

namespace mirelva::repositories::database_file_repository {
namespace {
DbResult<std::string> first_text(const db::Row& r) { return r.text(0); }
}  // namespace

// SQLite refuses VACUUM INTO inside an open transaction, or when the target exists and is not
// empty.
DbResult<void> copy_into(db::Connection& c, const std::string& path) {
  // VACUUM INTO reads one consistent snapshot of the database, log included.
  TRY(c.execute("VACUUM INTO ?1", path));
  return {};
}

DbResult<std::optional<std::string>> quick_check(db::Connection& c) {
  return c.query_optional("PRAGMA quick_check", first_text);
}

DbResult<std::optional<std::string>> user_version(db::Connection& c) {
  return c.query_optional("PRAGMA user_version", first_text);
}

// The comparison is case-sensitive, and a view of that name does not count.
DbResult<bool> has_table(db::Connection& c, std::string_view name) {
  return TRY(c.query_optional("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", first_text, name))
      .has_value();
}

}  // namespace mirelva::repositories::database_file_repository
