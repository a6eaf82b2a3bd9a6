/*
 * Runs prepared statements and turns SQLite's failures into DbResult errors. A statement is bound,
 * then stepped; while step() gives true, a Row reads the current columns from the same handle. The
 * first step notes which tables the statement touches, and its end, by step or by destructor, is
 * where the connection is asked whether a transaction has ended.
 */
#include "db/statement.h"

#include <fmt/format.h>

#include "db/connection.h"

namespace mirelva::db {

DbError last_error(sqlite3* db) {
  if (!db) return DbError{SQLITE_ERROR, "no database connection"};
  return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

int Row::index_of(std::string_view name) const {
  int n = size();
  for (int i = 0; i < n; ++i)
    if (this->name(i) == name) return i;
  return -1;
}

// The text is asked for before its byte count, because the first call may convert the value and so
// change the count. The count also keeps zero bytes inside the text.
std::string Row::text(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

std::string_view Row::text_view(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

std::optional<std::string> Row::opt_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}
std::optional<int64_t> Row::opt_int64(int i) const {
  if (is_null(i)) return std::nullopt;
  return int64(i);
}
std::optional<double> Row::opt_real(int i) const {
  if (is_null(i)) return std::nullopt;
  return real(i);
}

DbError Row::mismatch(int i, const char* want) const {
  // Indexed by SQLite's type codes, 1 to 5, so slot 0 is filler: a text (3) read as int64_t gives
  // "expected INTEGER, found TEXT".
  static const char* names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  int t = type(i);
  return DbError{kDecodeErrorCode,
                 fmt::format("error occurred while decoding column \"{}\": mismatched types; expected {}, found {}",
                             name(i), want, (t >= 1 && t <= 5) ? names[t] : "?")};
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    Statement old;  // takes the statement held so far and lets it go at the end of this block
    old.s_ = s_;
    old.owner_ = owner_;
    old.cached_ = cached_;
    s_ = o.s_;
    owner_ = o.owner_;
    cached_ = o.cached_;
    noted_ = o.noted_;
    tables_ = std::move(o.tables_);
    // With a null handle the destructor of `o` does nothing, so the handle is not let go twice.
    o.s_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (!s_) return;
  Connection* owner = owner_;
  if (cached_ && owner_) {
    sqlite3_reset(s_);
    // A reset keeps the bound values; left in place, they would reach the next user of the cached
    // statement.
    sqlite3_clear_bindings(s_);
    owner_->release_cached(s_);
  } else {
    sqlite3_finalize(s_);
  }
  s_ = nullptr;
  // A statement left before its end (one row of a RETURNING write) commits when it is reset.
  if (owner && owner->transaction_noted()) owner->transaction_may_have_ended();
}

DbResult<void> Statement::bind(int idx, std::nullptr_t) {
  if (sqlite3_bind_null(s_, idx) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, int64_t v) {
  if (sqlite3_bind_int64(s_, idx, v) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, double v) {
  if (sqlite3_bind_double(s_, idx, v) != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}
DbResult<void> Statement::bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the view may die before the
  // step.
  if (sqlite3_bind_text64(s_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return std::unexpected(last_error(sqlite3_db_handle(s_)));
  return {};
}

DbResult<bool> Statement::step() {
  if (!noted_) note_tables();
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  // Reached when the statement is done or has failed; while it still gives rows it is running, and
  // the question waits.
  if (owner_ && owner_->transaction_noted()) owner_->transaction_may_have_ended();
  if (rc == SQLITE_DONE) return false;
  DbError e = last_error(sqlite3_db_handle(s_));
  sqlite3_reset(s_);
  return std::unexpected(std::move(e));
}

}  // namespace mirelva::db
