// Prepared statements with typed binding, and the rows they give, read through typed getters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "db/write_watch.h"

namespace mirelva::db {

// SQLite's own result codes are never negative, so these codes cannot collide with one of them in
// a DbError.
inline constexpr int kPoolClosedCode = -1;
inline constexpr int kPoolTimeoutCode = -2;
inline constexpr int kDecodeErrorCode = -3;

DbError last_error(sqlite3* db);

// A view of the row its statement stands on: it owns nothing, and the next step changes what a Row
// on that handle reads.
class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  int size() const { return sqlite3_column_count(s_); }
  bool is_null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int type(int i) const { return sqlite3_column_type(s_, i); }
  std::string_view name(int i) const { return sqlite3_column_name(s_, i); }
  int index_of(std::string_view name) const;

  // Lenient reads: SQLite's own conversions, NULL reads as 0 / "".
  int64_t int64(int i) const { return sqlite3_column_int64(s_, i); }
  double real(int i) const { return sqlite3_column_double(s_, i); }
  std::string text(int i) const;
  // The text of a column in the statement's own buffer: valid until the next step or reset.
  std::string_view text_view(int i) const;
  std::optional<std::string> opt_text(int i) const;
  std::optional<int64_t> opt_int64(int i) const;
  std::optional<double> opt_real(int i) const;

  // Strict reads: the stored type must match (integer for int64_t, integer or real for double,
  // text for std::string); std::optional<T> also accepts NULL.
  template <class T>
  DbResult<T> get(int i) const;
  template <class T>
  DbResult<T> get(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) return std::unexpected(DbError{kDecodeErrorCode, "no column found for name: " + std::string(column)});
    return get<T>(i);
  }

 private:
  DbError mismatch(int i, const char* want) const;
  sqlite3_stmt* s_;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
DbResult<T> Row::get(int i) const {
  // SQLite leaves the result of a column index out of range undefined, so it is refused before any
  // value is read.
  if (i < 0 || i >= size()) return std::unexpected(DbError{kDecodeErrorCode, "column index out of bounds"});
  if constexpr (is_optional<T>::value) {
    if (is_null(i)) return T{};
    // The inner read keeps its strict type check: a TEXT in an optional integer is an error, not
    // nullopt.
    return T{TRY(get<typename T::value_type>(i))};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (type(i) != SQLITE_TEXT) return std::unexpected(mismatch(i, "TEXT"));
    return text(i);
  } else if constexpr (std::is_same_v<T, double>) {
    if (type(i) != SQLITE_FLOAT && type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "REAL"));
    return real(i);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "BOOLEAN"));
    return int64(i) != 0;
  } else {
    static_assert(std::is_integral_v<T>, "unsupported column type");
    if (type(i) != SQLITE_INTEGER) return std::unexpected(mismatch(i, "INTEGER"));
    return static_cast<T>(int64(i));
  }
}

class Connection;

// Owns one prepared handle, so it can be moved but not copied. The connection has to outlive it,
// since the destructor calls back into the owner.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* s, Connection* owner, bool cached, std::shared_ptr<const StatementTables> tables = {})
      : s_(s), owner_(owner), cached_(cached), tables_(std::move(tables)) {}
  // The member initialisers have already set s_ to null, so the assignment finds no earlier handle
  // to let go.
  Statement(Statement&& o) noexcept { *this = std::move(o); }
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  DbResult<void> bind(int idx, std::nullptr_t);
  DbResult<void> bind(int idx, std::nullopt_t) { return bind(idx, nullptr); }
  DbResult<void> bind(int idx, int64_t v);
  // int, long long and unsigned have overloads of their own because such a call would otherwise be
  // ambiguous between int64_t, double and bool.
  DbResult<void> bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, long long v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, unsigned v) { return bind(idx, static_cast<int64_t>(v)); }
  DbResult<void> bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  DbResult<void> bind(int idx, double v);
  DbResult<void> bind(int idx, std::string_view v);
  DbResult<void> bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
  // Without this overload a string literal would pick the bool one, since a built-in pointer
  // conversion is preferred to building a string_view, and 1 would be bound.
  DbResult<void> bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
  template <class T>
  DbResult<void> bind(int idx, const std::optional<T>& v) {
    if (!v) return bind(idx, nullptr);
    return bind(idx, *v);
  }

  // Parameters count from 1: bind_all(7, "kg") binds 7 to the first and "kg" to the second. After
  // a failure the remaining arguments are skipped and that first error is returned.
  template <class... A>
  DbResult<void> bind_all(const A&... args) {
    int idx = 0;
    DbResult<void> r;
    ((r ? (r = bind(++idx, args), 0) : 0), ...);
    return r;
  }

  // true when a row is ready, false when done.
  DbResult<bool> step();
  Row row() const { return Row(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  // Tells the thread's read scope and the connection's write list what this statement touches.
  void note_tables();
  sqlite3_stmt* s_ = nullptr;
  Connection* owner_ = nullptr;
  // Decides how the handle ends: with an owner, true gives it back to the connection for reuse;
  // otherwise it is finalized.
  bool cached_ = false;
  // Set by the first step and carried along by a move, so the tables are noted once however many
  // rows follow.
  bool noted_ = false;
  // Null when the tables are not known; note_tables() then treats the statement as one that may
  // write anything.
  std::shared_ptr<const StatementTables> tables_;
};

}  // namespace mirelva::db
