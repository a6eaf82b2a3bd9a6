/*
 * Words one failure for several readers: user_message() gives the sentence to show, display_text()
 * a short label, and debug() the kind with its details for the log. A database error is wrapped by
 * from_db_error(), may get a log line through noted(), and is written out by log_database_error().
 * Making the texts logs nothing, so a failure leaves a trace only when that last function is
 * called.
 */
#include "core/errors.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "util/text.h"

namespace mirelva {
namespace {
constexpr std::string_view kLog = "mirelva_lib::errors";
}

// With code 0 the message stands alone; code 5 with "locked" gives "error returned from database:
// (5) locked".
std::string DbError::text() const {
  if (code == 0) return message;
  return fmt::format("error returned from database: ({}) {}", code, message);
}

std::string DbError::debug() const {
  return fmt::format("DbError {{ code: {}, message: {} }}", code, util::debug_quote(message));
}

AppError from_db_error(DbError e) {
  AppError a(AppError::Kind::Database);
  a.db_ = std::move(e);
  return a;
}

// Returns a copy with the note and leaves this error as it was; noting the copy again replaces the
// first note.
AppError AppError::noted(std::string_view target, std::string_view line) const {
  AppError a = *this;
  a.note_target_ = target;
  // The pattern is known only at run time, so fmt cannot check it while compiling and a malformed
  // one throws here. "create_recall error: {}" on a NotFound error becomes "create_recall error:
  // NotFound".
  a.note_ = fmt::format(fmt::runtime(line), debug());
  return a;
}

// A noted database error writes two lines, the note first; another kind writes its note alone, or
// nothing without one.
void log_database_error(const AppError& e) {
  if (!e.note_.empty()) log::write(log::Level::Error, e.note_target_, e.note_);
  if (e.kind() == AppError::Kind::Database) log::error(kLog, "Errore database: {}", e.db_error().text());
}

std::string AppError::user_message() const {
  switch (kind_) {
    case Kind::Database:
      // The code and message of the database stay out of this sentence; they appear in debug() and
      // in the log line.
      return "Si è verificato un errore di lettura nella base di dati";
    case Kind::UserNotFound:
      return "User not found";
    case Kind::InvalidCredentials:
      return "Invalid credentials";
    case Kind::Unauthorized:
      return "Unauthorized";
    case Kind::PasswordHash:
      return "Errore nella creazione dell'hash della password";
    case Kind::Validation:
      // Passed on word for word, as for Io below, so whoever builds such an error must write text
      // fit to be shown.
      return text_;
    case Kind::NotFound:
      return "Record non trovato";
    case Kind::Io:
      return text_;
  }
  // Reached only by a value outside the listed kinds. With no default in the switch, compilers can
  // warn about a new Kind that lacks its case.
  return {};
}

std::string AppError::display_text() const {
  switch (kind_) {
    case Kind::Database:
      return "Database error";
    case Kind::PasswordHash:
      return "Password hash error";
    case Kind::Validation:
      return "Validation error: " + text_;
    case Kind::NotFound:
      return "Record not found";
    case Kind::UserNotFound:
    case Kind::InvalidCredentials:
    case Kind::Unauthorized:
    case Kind::Io:
      return user_message();  // the same words for both
  }
  return {};
}

std::string AppError::debug() const {
  switch (kind_) {
    case Kind::Database:
      return "Database(" + db_.debug() + ")";
    case Kind::UserNotFound:
      return "UserNotFound";
    case Kind::InvalidCredentials:
      return "InvalidCredentials";
    case Kind::Unauthorized:
      return "Unauthorized";
    case Kind::PasswordHash:
      return "PasswordHash(" + util::debug_quote(text_) + ")";
    case Kind::Validation:
      return "Validation(" + util::debug_quote(text_) + ")";
    case Kind::NotFound:
      return "NotFound";
    case Kind::Io:
      return "Io(" + util::debug_quote(text_) + ")";
  }
  return {};
}

nlohmann::json error_body(const std::string& text) { return nlohmann::json{{"message", text}}; }

}  // namespace mirelva
