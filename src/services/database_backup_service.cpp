#include "services/database_backup_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <fstream>
#include <mutex>

#include "core/log.h"
#include "db/migrations.h"
#include "repositories/database_file_repository.h"
#include "util/time_text.h"

namespace mirelva::services::database_backup_service {
namespace {
namespace fs = std::filesystem;
namespace repo = repositories::database_file_repository;
constexpr std::string_view kLog = "mirelva_lib::services::database_backup_service";

// The tables every database of this application holds since its first version.
constexpr std::array<std::string_view, 4> kRequiredTables = {"configurations", "users", "audit_logs", "companies"};

// One restore (or backup) at a time: a restore closes the pool under everyone's feet.
std::mutex g_file_work;

AppError refused(std::string text) { return AppError::validation(std::move(text)); }

std::string os_text(const std::error_code& ec) { return ec.message(); }

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void remove_side_files(const fs::path& db) {
  remove_quietly(with_suffix(db, "-wal"));
  remove_quietly(with_suffix(db, "-shm"));
  remove_quietly(with_suffix(db, "-journal"));
}

bool sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Checks the candidate file; an empty text means it may replace the live database.
std::string check_candidate(const fs::path& file) {
  constexpr std::string_view kHeader("SQLite format 3\0", 16);
  {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 16> head{};
    if (!in.read(head.data(), head.size()) || std::string_view(head.data(), head.size()) != kHeader)
      return "Il file selezionato non è un database valido";
  }
  auto opened = db::Connection::open(file.string(), 0, 4);
  if (!opened) return "Il file selezionato non è un database valido";
  db::Connection& db = **opened;
  auto quick = repo::quick_check(db);
  auto version = repo::user_version(db);
  if (!quick || !*quick || **quick != "ok") {
    return "Il file selezionato è danneggiato (controllo di integrità non superato)";
  }
  if (!version || !*version || std::stoll(**version) < 0 || std::stoll(**version) > db::migrations::kLatestVersion) {
    return "Il file selezionato viene da una versione più recente dell'applicazione";
  }
  for (std::string_view table : kRequiredTables) {
    auto found = repo::has_table(db, table);
    if (!found || !*found) return "Il file selezionato non è un database di Mirelva";
  }
  return {};
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point when) {
  return fmt::format("mirelva_backup_{}.db",
                     util::format_utc(std::chrono::system_clock::to_time_t(when), "%Y-%m-%dT%H-%M-%S"));
}

Result<std::string> backup_database(db::Pool& pool, const std::string& folder) {
  std::lock_guard work(g_file_work);
  std::error_code ec;
  fs::path dir(folder);
  if (folder.empty() || !fs::is_directory(dir, ec))
    return std::unexpected(refused(fmt::format("La cartella di backup non esiste: {}", folder)));
  fs::path target = dir / backup_file_name(std::chrono::system_clock::now());
  if (fs::exists(target, ec))
    return std::unexpected(refused(fmt::format("Il file di backup esiste già: {}", target.string())));
  // Written under a temporary name and renamed once complete, so a failed copy leaves no
  // half-written backup behind.
  fs::path part = with_suffix(target, ".part");
  remove_quietly(part);
  {
    auto c = pool.acquire();
    if (!c) return std::unexpected(from_db_error(c.error()));
    if (auto r = repo::copy_into(**c, part.string()); !r) {
      remove_quietly(part);
      log::error(kLog, "Backup del database non riuscito: {}", r.error().debug());
      return std::unexpected(from_db_error(r.error()));
    }
  }
  if (!sync_file(part) || (fs::rename(part, target, ec), ec)) {
    std::string why = ec ? os_text(ec) : "scrittura su disco non riuscita";
    remove_quietly(part);
    return std::unexpected(refused(fmt::format("Impossibile scrivere il backup {}: {}", target.string(), why)));
  }
  log::info(kLog, "Backup del database eseguito in {}", target.string());
  return target.string();
}

Result<void> restore_database(db::Pool& pool, const std::string& source) {
  std::lock_guard work(g_file_work);
  std::error_code ec;
  const fs::path live(pool.path());
  const fs::path candidate = with_suffix(live, ".restore");
  const fs::path previous = with_suffix(live, ".bak");
  fs::path from(source);
  if (source.empty() || !fs::is_regular_file(from, ec))
    return std::unexpected(refused(fmt::format("Il file da ripristinare non esiste: {}", source)));
  if (fs::equivalent(from, live, ec)) return std::unexpected(refused("Il file selezionato è il database in uso"));

  // 1. A private copy beside the live file, checked before anything is touched.
  remove_quietly(candidate);
  remove_side_files(candidate);
  // The copy becomes the live database: the user's alone, whatever the mode of the file picked.
  if (!fs::copy_file(from, candidate, fs::copy_options::overwrite_existing, ec) ||
      (fs::permissions(candidate, fs::perms::owner_read | fs::perms::owner_write, ec), ec) || !sync_file(candidate)) {
    std::string why = ec ? os_text(ec) : "scrittura su disco non riuscita";
    remove_quietly(candidate);
    return std::unexpected(refused(fmt::format("Impossibile leggere il file da ripristinare: {}", why)));
  }
  if (std::string problem = check_candidate(candidate); !problem.empty()) {
    remove_quietly(candidate);
    remove_side_files(candidate);
    log::warn(kLog, "Ripristino rifiutato ({}): {}", source, problem);
    return std::unexpected(refused(problem));
  }
  remove_side_files(candidate);

  // 2. Every connection closed: the last close folds the log into the live file. What is left
  // beside it belongs to the old file and must never meet the restored one.
  pool.close();
  remove_side_files(live);

  // 3. The live file becomes the .bak, the checked copy takes its place.
  remove_quietly(previous);
  fs::rename(live, previous, ec);
  if (ec) {
    pool.reopen();
    remove_quietly(candidate);
    return std::unexpected(refused(fmt::format("Impossibile mettere da parte il database attuale: {}", os_text(ec))));
  }
  fs::rename(candidate, live, ec);
  if (ec) {
    std::error_code back;
    fs::rename(previous, live, back);
    pool.reopen();
    remove_quietly(candidate);
    return std::unexpected(refused(fmt::format("Impossibile sostituire il database: {}", os_text(ec))));
  }

  // 4. Opened again and brought to the current schema; on failure the previous file returns.
  pool.reopen();
  auto migrated = db::migrations::migrate(pool);
  if (!migrated) {
    log_database_error(migrated.error());
    log::error(kLog, "Database ripristinato non aggiornabile: {}", migrated.error().debug());
    pool.close();
    remove_side_files(live);
    std::error_code back;
    fs::rename(live, candidate, back);
    fs::rename(previous, live, back);
    remove_quietly(candidate);
    pool.reopen();
    return std::unexpected(
        refused("Il database selezionato non può essere aggiornato: il database attuale è stato mantenuto"));
  }
  log::info(kLog, "Database ripristinato da {}; il precedente è in {}", source, previous.string());
  return {};
}

}  // namespace mirelva::services::database_backup_service
