// The error types of services and repositories and the Result aliases built on them (Expected
// itself and TRY are in util/expected.h, so that every layer has them; TRY passes a DbResult's
// error on from a function returning Result through convert_error below).
#pragma once

#include <fmt/format.h>

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/panic.h"
#include "util/expected.h"

namespace mirelva {

// The database layer's own error: SQLite's result code and its text (or the pool's).
struct DbError {
  int code = 0;
  std::string message;

  // Text used in the "Errore database: {}" log line.
  std::string text() const;
  // Debug form, as printed by the command error logs.
  std::string debug() const;
};

template <class T>
using DbResult = Expected<T, DbError>;

class AppError {
 public:
  // Io: a failure outside the database (a file, a socket, a library, a peer's answer); its text is
  // the detail as the failing call reported it, shown and logged as it is.
  enum class Kind { Database, UserNotFound, InvalidCredentials, Unauthorized, PasswordHash, Validation, NotFound, Io };

  // Wraps the error; the only way to make a Database error. It logs nothing: the code that
  // handles the error writes its line (log_database_error).
  friend AppError from_db_error(DbError e);
  friend void log_database_error(const AppError& e);
  static AppError user_not_found() { return AppError(Kind::UserNotFound); }
  static AppError invalid_credentials() { return AppError(Kind::InvalidCredentials); }
  static AppError unauthorized() { return AppError(Kind::Unauthorized); }
  static AppError password_hash(std::string msg) { return AppError(Kind::PasswordHash, std::move(msg)); }
  static AppError validation(std::string msg) { return AppError(Kind::Validation, std::move(msg)); }
  static AppError not_found() { return AppError(Kind::NotFound); }
  static AppError io(std::string detail) { return AppError(Kind::Io, std::move(detail)); }

  // The same error carrying the line its handler writes for it (under the log target `target`;
  // a {} in `line` stands for the error's debug form), for a service that names what failed.
  // Building it writes nothing: log_database_error writes the line where the error's way ends.
  AppError noted(std::string_view target, std::string_view line) const;

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const DbError& db_error() const { return db_; }

  std::string user_message() const;
  std::string display_text() const;
  std::string debug() const;

  bool operator==(const AppError& o) const { return kind_ == o.kind_ && text_ == o.text_; }

 private:
  explicit AppError(Kind k, std::string text = {}) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  DbError db_;
  std::string note_target_;
  std::string note_;
};

AppError from_db_error(DbError e);

// Writes the lines of an error: the line noted on it (AppError::noted), then the
// "Errore database: {}" line of a database error; nothing for an error of another kind without a
// note. Building an error logs nothing: the code where an error's way ends (the answer to a page
// or a LAN device, a fallback value, a line of its own) calls this once, before any line of its own.
void log_database_error(const AppError& e);

template <class T>
using Result = Expected<T, AppError>;

// A DbError returned from a function whose result is a Result (TRY's early return among them)
// becomes a Database AppError through from_db_error; nothing is logged on the way.
inline AppError convert_error(std::type_identity<AppError>, DbError e) { return from_db_error(std::move(e)); }

inline std::string user_message(const AppError& e) { return e.user_message(); }
inline std::string display_text(const AppError& e) { return e.display_text(); }

// {"message": text}
nlohmann::json error_body(const std::string& text);

// An error as text for a log line, whatever its type.
template <class E>
std::string error_text(const E& e) {
  if constexpr (std::is_convertible_v<const E&, std::string>)
    return e;
  else if constexpr (requires { e.debug(); })
    return e.debug();
  else if constexpr (requires { e.dump(); })
    return e.dump();
  else if constexpr (std::is_integral_v<E>)
    return "code " + std::to_string(e);
  else
    return "error";
}

}  // namespace mirelva

// An error inside a message ("...: {}") reads as its display text; an Io error, as its detail.
template <>
struct fmt::formatter<mirelva::AppError> : fmt::formatter<std::string_view> {
  auto format(const mirelva::AppError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display_text(), ctx);
  }
};

// The value of a call that cannot fail; if it fails all the same, the process ends with a panic
// line naming the call and its error (nothing after it could be trusted).
#define MUST(expr)                                                                                \
  ({                                                                                              \
    auto&& _must_r = (expr);                                                                      \
    if (!_must_r) [[unlikely]]                                                                    \
      ::mirelva::panic(std::string("MUST " #expr ": ") + ::mirelva::error_text(_must_r.error())); \
    std::forward<decltype(_must_r)>(_must_r).value();                                             \
  })
