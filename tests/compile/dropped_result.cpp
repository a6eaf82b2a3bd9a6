// Compiled by the "dropped_result" check only (cmake/check_dropped_result.cmake), never linked.
// Without a DROP_* definition it reads every value and must compile cleanly; with one, it drops
// a returned value, which must be refused under -Werror=unused-result.
#include "core/errors.h"

mirelva::Result<void> save();
mirelva::Result<int> count();
mirelva::DbResult<void> bind();
// The results of the shell, the LAN server and the start-up: a text error, or an OS error code.
mirelva::Expected<std::string, std::string> load_text();
mirelva::Expected<std::string, int> read_bytes();

mirelva::Result<int> caller() {
#if defined(DROP_RESULT_VOID)
  save();
#elif defined(DROP_RESULT_VALUE)
  count();
#elif defined(DROP_DB_RESULT)
  bind();
#elif defined(DROP_TEXT_RESULT)
  load_text();
#elif defined(DROP_CODE_RESULT)
  read_bytes();
#else
  TRY(save());
  TRY(bind());  // a database error goes on as the function's own
  if (!bind()) return std::unexpected(mirelva::AppError::not_found());
  if (!load_text() || !read_bytes()) return std::unexpected(mirelva::AppError::not_found());
#endif
  return count();
}
