// The one error type of services and repositories, and the Result alias built on it.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace mirelva {

// std::expected that the compiler refuses to let go unread: dropping a returned value warns
// (-Wunused-result), and the build treats warnings as errors. Everything else is std::expected's
// own; equality is restated only so that comparing two of these does not recurse into
// std::expected's comparison with a plain value.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  Expected() = default;
  Expected(const Base& b) : Base(b) {}
  Expected(Base&& b) : Base(std::move(b)) {}

  template <class U>
  friend constexpr bool operator==(const Expected& a, const U& b) {
    if constexpr (requires { typename U::Base; requires std::is_base_of_v<typename U::Base, U>; })
      return static_cast<const Base&>(a) == static_cast<const typename U::Base&>(b);
    else
      return static_cast<const Base&>(a) == b;
  }
};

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
  enum class Kind { Database, UserNotFound, InvalidCredentials, Unauthorized, PasswordHash, Validation, NotFound };

  // Logs "Errore database: {}" and wraps the error; the only way to make a Database error.
  friend AppError from_db_error(DbError e);
  static AppError user_not_found() { return AppError(Kind::UserNotFound); }
  static AppError invalid_credentials() { return AppError(Kind::InvalidCredentials); }
  static AppError unauthorized() { return AppError(Kind::Unauthorized); }
  static AppError password_hash(std::string msg) { return AppError(Kind::PasswordHash, std::move(msg)); }
  static AppError validation(std::string msg) { return AppError(Kind::Validation, std::move(msg)); }
  static AppError not_found() { return AppError(Kind::NotFound); }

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
};

AppError from_db_error(DbError e);

template <class T>
using Result = Expected<T, AppError>;

inline std::string user_message(const AppError& e) { return e.user_message(); }
inline std::string display_text(const AppError& e) { return e.display_text(); }

// {"message": text}
nlohmann::json error_body(const std::string& text);

}  // namespace mirelva

// Early return of the error of a Result-like value; the expression's value otherwise. The value
// is bound by reference (a temporary lives to the end of the expression), so it is moved out of
// a temporary and copied out of a named variable, never copied twice.
#define TRY(expr)                                                                     \
  ({                                                                                  \
    auto&& _try_r = (expr);                                                           \
    if (!_try_r) [[unlikely]]                                                         \
      return std::unexpected(std::forward<decltype(_try_r)>(_try_r).error());         \
    std::forward<decltype(_try_r)>(_try_r).value();                                   \
  })

// Like TRY, for a DbResult inside a function returning Result: the error goes through
// from_db_error, which logs it.
#define TRY_DB(expr)                                                                  \
  ({                                                                                  \
    auto&& _try_r = (expr);                                                           \
    if (!_try_r) [[unlikely]]                                                         \
      return std::unexpected(::mirelva::from_db_error(std::forward<decltype(_try_r)>(_try_r).error())); \
    std::forward<decltype(_try_r)>(_try_r).value();                                   \
  })
