// Row-reading helpers shared by the registry repositories: texts that must be valid UTF-8,
// the local timestamp the registry writes, and the error of a query that expected a row.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "db/database.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::repositories::registry_rows {

// The SQL layer's error for a query that must find exactly one row and found none.
inline DbError row_not_found() {
  return DbError{0, "no rows returned by a query that expected to return at least one row"};
}

inline DbError invalid_utf8(const db::Row& r, int i) {
  return DbError{db::kDecodeErrorCode,
                 "error occurred while decoding column " + std::string(r.name(i)) + ": invalid utf-8 sequence"};
}

// Text column: NULL reads as "", bytes that are not UTF-8 fail.
inline DbResult<std::string> text(const db::Row& r, int i) {
  std::string s = r.text(i);
  if (!util::is_valid_utf8(s)) return std::unexpected(invalid_utf8(r, i));
  return s;
}

// Optional text column: NULL stays absent.
inline DbResult<std::optional<std::string>> opt_text(const db::Row& r, int i) {
  if (r.is_null(i)) return std::optional<std::string>{};
  auto s = text(r, i);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}

using util::now_local;

}  // namespace mirelva::repositories::registry_rows
