// The helpers of the row descriptions (rows.h).
#include "db/rows.h"

namespace mirelva::db {

DbError detail::invalid_utf8(const Row& r, int i) {
  return DbError{kDecodeErrorCode,
                 "error occurred while decoding column " + std::string(r.name(i)) + ": invalid utf-8 sequence"};
}

DbError row_not_found() { return DbError{0, "no rows returned by a query that expected to return at least one row"}; }

}  // namespace mirelva::db
