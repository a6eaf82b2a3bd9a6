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
// not valid text; each character but an ASCII letter or digit becomes one "_".
std::string upload_extension(const std::optional<std::string>& declared_name);

// What the upload may be given by a test instead of the clock and the system's write.
struct UploadSeams {
  std::function<int64_t()> now_ms;                              // milliseconds since 1970
  std::function<long(int fd, const char* data, size_t size)> write;  // as ::write
};
// The seams in force; default: the system clock and ::write. Tests set and restore them.
UploadSeams& upload_seams();

// Stores `content` as "doc_{ms}.{ext}" in the upload folder (created 0700 when missing). The
// file is created anew, 0600, never over another: a name already taken moves on to the next
// millisecond. A failed write removes its file. Failure: the operating system's error text.
std::expected<models::UploadedDocumentFile, std::string> store_upload(const std::filesystem::path& data_dir,
                                                                       const std::optional<std::string>& declared_name,
                                                                       std::string_view content);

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
std::expected<OpenedFile, OpenError> open_document_file(db::Pool& pool, int64_t id);

}  // namespace mirelva::services::document_file_service
