/*
 * Opens the application's database and hands its pool to a new AppState. When the path has no
 * file, a template is copied there first; migrations then run on the new or existing file alike.
 * The copy is built under a temporary name and renamed at the end, so a start interrupted halfway
 * leaves no partial database for the next one to open.
 */
#include "app/database_init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/log.h"
#include "db/migrations.h"
#include "util/file_io.h"
#include "util/text.h"

namespace mirelva::app {
namespace {
constexpr std::string_view kLog = "mirelva_lib";

// Takes the error number as an argument because cleanup calls can overwrite errno before the text
// is built.
std::string os_error(const char* what, const std::filesystem::path& p, int err) {
  return fmt::format("{} {}: {} (os error {})", what, p.string(), std::strerror(err), err);
}

}  // namespace

Result<void> copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(AppError::io(os_error("apertura", from, errno)));
  std::filesystem::path tmp = to;
  // Staying in the target's directory keeps the rename within one filesystem, where it is atomic.
  // The process id separates two processes copying at once: x.db in process 4711 becomes
  // x.db.tmp-4711.
  tmp += fmt::format(".tmp-{}", ::getpid());
  // The database is the user's alone; SQLite gives its -wal and -shm files the same mode.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return std::unexpected(AppError::io(os_error("creazione", tmp, e)));
  }
  // Usable only while both descriptors are open; the later close and rename failures clean up by
  // hand so that nothing is closed twice.
  auto fail = [&](const char* what, const std::filesystem::path& p, int e) -> Result<void> {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return std::unexpected(AppError::io(os_error(what, p, e)));
  };
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("lettura", from, errno);
    }
    if (n == 0) break;
    // A write may accept less than asked: with n = 65536 and w = 40000, the next pass writes the
    // remaining 25536 bytes from offset 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail("scrittura", tmp, errno);
      }
      off += w;
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (::fsync(out) != 0) return fail("sincronizzazione", tmp, errno);
  ::close(in);
  if (::close(out) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(AppError::io(os_error("chiusura", tmp, e)));
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(AppError::io(os_error("rinomina", to, e)));
  }
  // Make the rename itself durable.
  int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the directory is not an error, since the complete file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Expected<std::shared_ptr<commands::AppState>, std::string> init_database(const commands::Platform& platform,
                                                                         db::PoolOptions options) {
  auto dir = platform.data_dir();
  if (!dir) return std::unexpected(fmt::format("Impossibile ottenere data dir: {}", dir.error()));
  log::info(kLog, "Directory dati: {}", util::debug_quote(dir->string()));
  std::filesystem::path db_path = *dir / kDatabaseFile;
  log::info(kLog, "PATH destinazione database: {}", util::debug_quote(db_path.string()));

  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0) {
    log::info(kLog, "PATH destinazione database NON ESISTE. Creo cartella e file DB {}",
              util::debug_quote(db_path.string()));
    auto res = platform.resolve_resource(std::string(kTemplateResource));
    if (!res) return std::unexpected(fmt::format("Impossibile risolvere resource DB: {}", res.error()));
    std::cout << "resource_path: " << util::debug_quote(res->string()) << std::endl;
    if (auto ec = util::create_private_directories(db_path.parent_path()))
      return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
    if (auto copied = copy_file_atomically(*res, db_path); !copied) return std::unexpected(copied.error().text());
    log::info(kLog, "Creata cartella di destinazione e copiato database VUOTO {}", util::debug_quote(db_path.string()));
  }

  std::string url = "sqlite:" + db_path.string();
  log::info(kLog, "database_url: {}", url);
  // Drops the 7 characters of "sqlite:", so the pool receives the plain path.
  auto pool = db::Pool::open(url.substr(7), options);
  if (!pool) return std::unexpected(pool.error().text());
  auto migrated = db::migrations::migrate(**pool);
  if (!migrated) {
    log_database_error(migrated.error());
    (*pool)->close();
    return std::unexpected(migrated.error().display_text());
  }
  // Reached only after the migrations succeed, so no command runs on an unmigrated schema.
  return std::make_shared<commands::AppState>(std::move(*pool));
}

}  // namespace mirelva::app
