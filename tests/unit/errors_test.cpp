/*
 * Checks the three texts of an AppError, the moment at which errors reach the log, and the TRY
 * macro that passes them up. Building, copying or returning an error writes nothing;
 * log_database_error() does the writing, once, where the error is handled. The log tests open the
 * log in a temporary folder, read its lines, and close it before checking them, so a failed
 * assertion does not leave it open for the next test. The TRY tests count copies through a static
 * counter that has to be reset first.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "support/temp_env.h"

using mirelva::AppError;
using mirelva::DbError;

// The user text is what the interface shows, the display text is a short English form, and the
// debug text names the variant with its detail in quotes. Validation and io messages reach the
// user unchanged, while the detail of password_hash appears only in the debug text. There, quotes
// and line breaks are escaped but the apostrophe is not.
TEST(AppErrorTest, RenderingsPerVariant) {
  struct Case {
    AppError e;
    std::string user, display, debug;
  };
  std::vector<Case> cases = {
      {AppError::user_not_found(), "User not found", "User not found", "UserNotFound"},
      {AppError::invalid_credentials(), "Invalid credentials", "Invalid credentials", "InvalidCredentials"},
      {AppError::unauthorized(), "Unauthorized", "Unauthorized", "Unauthorized"},
      {AppError::password_hash("salt too short"), "Errore nella creazione dell'hash della password",
       "Password hash error", "PasswordHash(\"salt too short\")"},
      {AppError::validation("La denominazione della categoria deve essere di almeno 2 caratteri"),
       "La denominazione della categoria deve essere di almeno 2 caratteri",
       "Validation error: La denominazione della categoria deve essere di almeno 2 caratteri",
       "Validation(\"La denominazione della categoria deve essere di almeno 2 caratteri\")"},
      {AppError::validation("L'intervallo \"x\"\n"), "L'intervallo \"x\"\n", "Validation error: L'intervallo \"x\"\n",
       "Validation(\"L'intervallo \\\"x\\\"\\n\")"},
      {AppError::not_found(), "Record non trovato", "Record not found", "NotFound"},
      {AppError::io("Address already in use"), "Address already in use", "Address already in use",
       "Io(\"Address already in use\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.user_message(), c.user);
    EXPECT_EQ(c.e.display_text(), c.display);
    EXPECT_EQ(c.e.debug(), c.debug);
    // Formatting an error with fmt gives the display text, so a plain "{}" leaves out the detail
    // that only debug() carries.
    EXPECT_EQ(fmt::format("{}", c.e), c.display);
  }
}

TEST(AppErrorTest, DatabaseErrorsAllReadTheSame) {
  // Unique violation, locked database, closed pool, missing column: one user text, one display.
  for (auto e :
       {DbError{2067, "UNIQUE constraint failed: users.nick_name"}, DbError{5, "database is locked"},
        DbError{-1, "attempted to acquire a connection on a closed pool"}, DbError{1, "no such column: foo"}}) {
    AppError a = mirelva::from_db_error(e);
    EXPECT_EQ(a.user_message(), "Si è verificato un errore di lettura nella base di dati");
    EXPECT_EQ(a.display_text(), "Database error");
    // The database's own message has to survive here, since the two texts above are the same for
    // every failure.
    EXPECT_NE(a.debug().find(e.message), std::string::npos);
  }
}

TEST(AppErrorTest, BuildingLogsNothingTheHandlerLogsTheDatabaseLine) {
  mirelva::test::TempDir dir;
  ASSERT_TRUE(mirelva::log::open(dir.path()));
  AppError db = mirelva::from_db_error(DbError{5, "database is locked"});
  AppError copy = db;
  // Taken before the first call that logs, and kept in a variable so that it can be checked once
  // the log is closed.
  const bool built_quietly = mirelva::test::log_lines().empty();
  mirelva::log_database_error(copy);
  // Neither this error nor the next comes from the database, so neither adds a line: three calls
  // leave one line.
  mirelva::log_database_error(AppError::validation("Codice già in uso"));
  mirelva::log_database_error(AppError::not_found());
  auto lines = mirelva::test::log_lines();
  mirelva::log::close();
  EXPECT_TRUE(built_quietly);
  ASSERT_EQ(lines.size(), 1u);
  // Only the end is compared because a line opens with its date and time.
  EXPECT_TRUE(lines[0].ends_with(
      "[mirelva_lib::errors][ERROR] Errore database: error returned from database: (5) database is locked"))
      << lines[0];
}

// A service's own line goes with the error: written by the handler, once, before the database's,
// under the service's target; the noted error is otherwise the same error.
TEST(AppErrorTest, ANotedLineIsWrittenWhereTheErrorIsHandled) {
  mirelva::test::TempDir dir;
  ASSERT_TRUE(mirelva::log::open(dir.path()));
  AppError db = mirelva::from_db_error(DbError{1, "no such table: units_of_measure"})
                    .noted("mirelva_lib::services::unit_service", "Failed to retrieve units: {}");
  // A note may sit on an error that is not from the database. Handling it writes the noted line
  // alone, whereas `db` writes its note and then the database line, which makes three lines in
  // all.
  AppError missing = AppError::not_found().noted("mirelva_lib::services::unit_service", "Failed to delete unit: {}");
  const bool built_quietly = mirelva::test::log_lines().empty();
  mirelva::log_database_error(db);
  mirelva::log_database_error(missing);
  auto lines = mirelva::test::log_lines();
  mirelva::log::close();
  EXPECT_TRUE(built_quietly);
  // Equality ignores the note: an error that carries one still equals the plain error.
  EXPECT_EQ(db, mirelva::from_db_error(DbError{1, "no such table: units_of_measure"}));
  EXPECT_EQ(db.user_message(), "Si è verificato un errore di lettura nella base di dati");
  ASSERT_EQ(lines.size(), 3u);
  // The "{}" of the note is filled with the debug text, not with the user or display text.
  EXPECT_TRUE(lines[0].ends_with("[mirelva_lib::services::unit_service][ERROR] Failed to retrieve units: " +
                                 mirelva::from_db_error(DbError{1, "no such table: units_of_measure"}).debug()))
      << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with("[mirelva_lib::errors][ERROR] Errore database: error returned from database: (1) no "
                         "such table: units_of_measure"))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with("[mirelva_lib::services::unit_service][ERROR] Failed to delete unit: NotFound"))
      << lines[2];
}

TEST(AppErrorTest, ErrorBody) {
  // The inner pair starts with a string, so the JSON library reads the list as an object and not
  // as an array.
  EXPECT_EQ(mirelva::error_body("Record non trovato"), nlohmann::json({{"message", "Record non trovato"}}));
  EXPECT_EQ(mirelva::error_body("Record non trovato").dump(), R"({"message":"Record non trovato"})");
}

namespace {
// Counts the copies made of it; moves are free.
struct Counted {
  // Shared by all instances and never reset by the type itself; a test sets it to 0 just before
  // the step it measures.
  static inline int copies = 0;
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) {}
  Counted(const Counted& o) : text(o.text) { ++copies; }
  // Defaulted moves leave the counter alone, so a count of 0 means that the value was only moved
  // or built in place.
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& o) {
    text = o.text;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
};

// The value is built as a temporary and moved into the result, so this function adds nothing to
// the count.
mirelva::Result<Counted> make(bool ok) {
  if (!ok) return std::unexpected(AppError::not_found());
  return Counted("valore");
}

// The result of make() is a temporary, so TRY may move the value out of it. On an error TRY
// returns from this function and `c` is never built.
mirelva::Result<std::string> take_temporary(bool ok) {
  Counted c = TRY(make(ok));
  return c.text;
}

// The result belongs to the caller and is const, so TRY has to copy from it.
mirelva::Result<std::string> take_named(const mirelva::Result<Counted>& r) {
  Counted c = TRY(r);
  return c.text;
}

// The error type here is DbError, not AppError, which makes count_plus_one() convert it on the way
// out.
mirelva::DbResult<int> read_count(bool ok) {
  if (!ok) return std::unexpected(DbError{5, "database is locked"});
  return 7;
}

// TRY yields a value and can stand inside an expression: 7 + 1 gives 8. On failure the addition is
// never reached.
mirelva::Result<int> count_plus_one(bool ok) { return TRY(read_count(ok)) + 1; }
}  // namespace

TEST(TryTest, TakesTheValueOfATemporaryWithoutCopyingAndPassesTheErrorOn) {
  Counted::copies = 0;
  EXPECT_EQ(take_temporary(true), mirelva::Result<std::string>("valore"));
  // Covers the whole path from make() to `c`. Returning c.text copies a string, which the counter
  // does not see.
  EXPECT_EQ(Counted::copies, 0);
  auto failed = take_temporary(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::not_found());
}

TEST(TryTest, CopiesANamedValueOnceAndLeavesItIntact) {
  const mirelva::Result<Counted> named = Counted("valore");
  Counted::copies = 0;
  EXPECT_EQ(take_named(named), mirelva::Result<std::string>("valore"));
  EXPECT_EQ(Counted::copies, 1);
  // Moving out of the named result could have left this text empty.
  EXPECT_EQ(named->text, "valore");
}

TEST(TryTest, PassesADatabaseErrorOnAsADatabaseErrorOfTheServicesLoggingNothing) {
  mirelva::test::TempDir dir;
  ASSERT_TRUE(mirelva::log::open(dir.path()));
  EXPECT_EQ(count_plus_one(true), mirelva::Result<int>(8));
  auto failed = count_plus_one(false);
  const bool quiet = mirelva::test::log_lines().empty();
  mirelva::log::close();
  EXPECT_TRUE(quiet);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Database);
  // The code and message stay readable after the conversion, so a caller can still tell a locked
  // database from another failure.
  EXPECT_EQ(failed.error().db_error().code, 5);
  EXPECT_EQ(failed.error().db_error().message, "database is locked");
  EXPECT_EQ(failed.error().debug(), mirelva::from_db_error(DbError{5, "database is locked"}).debug());
}
