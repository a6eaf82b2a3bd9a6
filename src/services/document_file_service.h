// Files of the documents that LAN devices send and fetch: the uploads stored in the `documents`
// folder of the data folder, and the file of a document opened for sending.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "db/database.h"
#include "models/document_models.h"

namespace mirelva::services::document_file_service {

// The upload folder under the data folder.
std::filesystem::path upload_folder(const std::filesystem::path& data_dir);

// The extension a stored upload gets from the name the device declared: the text after the
// last "." of its last component ("" after a trailing dot), "bin" when there is none or it is
// not valid text; each character but an ASCII letter or digit becomes one "_". An extension
// that is not one of the document types (util::document_mime_type) also gives "bin".
std::string upload_extension(const std::optional<std::string>& declared_name);

// Uploads never take the disk below a floor: after the file at least the smaller of 1 GiB and
// 5% of the file system stays free (the database and the log need it).
inline constexpr uint64_t kFreeSpaceFloorBytes = 1ull << 30;
inline constexpr uint64_t kFreeSpaceFloorPercent = 5;
// What one token may upload in a day (local calendar day), in bytes.
inline constexpr uint64_t kDailyUploadBytesPerToken = 256ull << 20;

// Free space of the file system that holds a folder: what an unprivileged writer may still
// use and the whole size, in bytes; none when it cannot be read.
struct DiskSpace {
  uint64_t available = 0;
  uint64_t total = 0;
};

// What the upload may be given by a test instead of the clock, the system's write and the
// file system's free space.
struct UploadSeams {
  std::function<int64_t()> now_ms;                                                   // milliseconds since 1970
  std::function<long(int fd, const char* data, size_t size)> write;                  // as ::write
  std::function<std::optional<DiskSpace>(const std::filesystem::path&)> disk_space;  // as statvfs
  uint64_t daily_bytes_per_token = 0;                                                // kDailyUploadBytesPerToken
};
// The seams in force; default: the system clock and ::write. Tests set and restore them.
UploadSeams& upload_seams();

inline constexpr std::string_view kDiskFullText = "Spazio su disco insufficiente: il file non è stato salvato.";
inline constexpr std::string_view kDailyQuotaText =
    "Limite giornaliero di caricamento raggiunto per questo accesso: riprova domani.";
inline constexpr std::string_view kStoreFailedText = "Impossibile salvare il file caricato.";

enum class UploadRefusal { DiskFull, DailyQuota, StoreFailed };
struct UploadError {
  UploadRefusal kind;
  std::string text;  // the Italian answer; the system's own reason goes to the log only
};

// Stores `content` as "doc_{ms}.{ext}" in the upload folder (created 0700 when missing). The
// file is created anew, 0600, never over another: a name already taken moves on to the next
// millisecond. A failed write removes its file. `quota_key` names the uploader (its token):
// together with what it stored today the content must stay within the daily bytes per token,
// and the disk must keep its floor, else nothing is written.
Expected<models::UploadedDocumentFile, UploadError> store_upload(const std::filesystem::path& data_dir,
                                                                 const std::optional<std::string>& declared_name,
                                                                 std::string_view content,
                                                                 std::string_view quota_key = {});
// Forgets what every token uploaded (tests).
void reset_upload_quota();

// The name a download is offered under: `file_name` when it holds anything but white space, else
// the last component of `file_path` (invalid bytes replaced), else "document".
std::string download_name(std::string_view file_name, std::string_view file_path);
// `name` for the `filename*` parameter: ASCII letters, digits, "-", "." and "_" kept, every
// other byte "%XX" in uppercase hexadecimal.
std::string encode_download_name(std::string_view name);

// A document's file opened for sending.
struct OpenedFile {
  std::shared_ptr<std::istream> stream;
  uint64_t length = 0;
  models::DbDocument document;
};
enum class OpenFailure { NoDocument, NotAFile, Unreadable };
struct OpenError {
  OpenFailure kind;
  std::optional<AppError> error;  // NoDocument: the read's error
  std::string text;               // Unreadable: the operating system's error text
};
// Reads the document `id` whatever its `active` and opens the regular file its path names
// (links followed) without reading it.
Expected<OpenedFile, OpenError> open_document_file(db::Pool& pool, int64_t id);

}  // namespace mirelva::services::document_file_service
