/*
 * Stores uploaded content under the data folder and opens a document's file for sending. An upload
 * makes sure of its folder, reserves its bytes in a per-uploader daily quota, checks the free
 * space, then creates and writes a new file; a failure after the reservation returns the bytes.
 * The quota is one process-wide object behind a mutex, while the clock, the write call and the
 * space reading go through replaceable functions. On the way out, a document's row supplies the
 * path, and the opened descriptor is checked before a stream takes it over.
 */
#include "services/document_file_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <map>
#include <mutex>

#include "core/log.h"
#include "services/document_service.h"
#include "util/document_types.h"
#include "util/file_io.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::services::document_file_service {
namespace {

constexpr std::string_view kLog = "mirelva_lib::services::document_file_service";

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::optional<DiskSpace> statvfs_space(const std::filesystem::path& folder) {
  // Widening to 64 bits comes before the multiplication, so the product is not computed in a
  // narrower type. Both counts are in units of `f_frsize`.
  struct statvfs v {};
  if (::statvfs(folder.c_str(), &v) != 0) return std::nullopt;
  return DiskSpace{static_cast<uint64_t>(v.f_bavail) * v.f_frsize, static_cast<uint64_t>(v.f_blocks) * v.f_frsize};
}

// Bytes stored today by each uploader, keyed by a hash of its token; only today's day is kept.
struct Quota {
  // Guards `day` and `used` together: a new day replaces one and empties the other, and both
  // changes must be seen as one.
  std::mutex mutex;
  std::string day;
  std::map<size_t, uint64_t> used;
};
Quota& quota() {
  static Quota q;
  return q;
}

UploadError store_failed(std::string_view what, int err) {
  log::error(kLog, "Caricamento documento non salvato ({}): {}", what, os_error_text(err));
  return UploadError{UploadRefusal::StoreFailed, std::string(kStoreFailedText)};
}

// A system clock set before 1970 gives 0, so a file name built from it carries no minus sign.
int64_t clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
size_t valid_sequence(std::string_view s) {
  // `s` must not be empty, since its first byte is read at once. Lead bytes 0xF5 to 0xFF fall into
  // the three-byte case and are left to is_valid_utf8.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  return util::is_valid_utf8(s.substr(0, n)) ? n : 0;
}

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string lossy_text(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t n = valid_sequence(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Exactly one byte is skipped after a bad one, so a valid sequence right behind it survives:
      // "a", 0xFF, "b" becomes "a", U+FFFD, "b".
      n = 1;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

class FileStream : public std::istream {
 public:
  // The base is built before `buf_` exists, so it starts with no buffer. Setting the buffer in the
  // body also clears the bad state that a null buffer leaves.
  explicit FileStream(int fd) : std::istream(nullptr), buf_(fd, std::ios::in) { rdbuf(&buf_); }

 private:
  __gnu_cxx::stdio_filebuf<char> buf_;  // closes the descriptor
};

}  // namespace

std::filesystem::path upload_folder(const std::filesystem::path& data_dir) { return data_dir / "documents"; }

UploadSeams& upload_seams() {
  // Built once, at the first call, and shared by reference. No lock covers it, so the functions
  // must be replaced only while no upload runs.
  static UploadSeams seams{clock_ms, [](int fd, const char* p, size_t n) -> long { return ::write(fd, p, n); },
                           statvfs_space, kDailyUploadBytesPerToken};
  return seams;
}

std::string upload_extension(const std::optional<std::string>& declared) {
  if (!declared) return "bin";
  std::string_view last = util::last_component(*declared);
  if (last.empty() || last == "..") return "bin";
  size_t dot = last.rfind('.');
  // A leading dot does not start an extension: ".pdf" gives "bin", while "a.b.pdf" goes on with
  // "pdf".
  if (dot == std::string_view::npos || dot == 0) return "bin";
  std::string_view ext = last.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return "bin";
  std::string out;
  while (!ext.empty()) {
    // Stepping by whole sequences makes a two-byte "è" one "_" rather than two.
    size_t n = valid_sequence(ext);
    unsigned char c = static_cast<unsigned char>(ext[0]);
    out += n == 1 && std::isalnum(c) ? static_cast<char>(c) : '_';
    ext.remove_prefix(n == 0 ? 1 : n);
  }
  // Only document types keep their extension: anything else (a program, a script, a page)
  // is stored as plain data that no desktop program runs.
  if (!util::document_mime_type(out)) return "bin";
  return out;
}

void reset_upload_quota() {
  std::lock_guard lock(quota().mutex);
  quota().used.clear();
}

Expected<models::UploadedDocumentFile, UploadError> store_upload(const std::filesystem::path& data_dir,
                                                                 const std::optional<std::string>& declared,
                                                                 std::string_view content, std::string_view quota_key) {
  const auto folder = upload_folder(data_dir);
  if (auto ec = util::create_private_directories(folder)) return std::unexpected(store_failed("cartella", ec.value()));
  auto& seams = upload_seams();

  // The day's quota is taken before writing and given back when the write fails.
  const size_t key = std::hash<std::string_view>{}(quota_key);
  {
    // The check and the addition share one lock, so two uploads of the same token cannot both
    // claim the last free bytes. The lock is released before the disk is touched.
    std::lock_guard lock(quota().mutex);
    auto& q = quota();
    const std::string today = util::today_local();
    if (q.day != today) {
      q.day = today;
      q.used.clear();
    }
    uint64_t& used = q.used[key];
    // The limit itself may be reached: with 256 MiB allowed and 250 used, 6 MiB more passes and 7
    // MiB is refused, leaving the sum as it was.
    if (used + content.size() > seams.daily_bytes_per_token) {
      log::warn(kLog, "Caricamento documento rifiutato: limite giornaliero raggiunto ({} byte oggi)", used);
      return std::unexpected(UploadError{UploadRefusal::DailyQuota, std::string(kDailyQuotaText)});
    }
    used += content.size();
  }
  auto give_back = [&] {
    std::lock_guard lock(quota().mutex);
    // The entry may be gone if the day changed during the upload. The subtraction is capped at
    // what is there, because the unsigned sum would otherwise wrap around.
    auto it = quota().used.find(key);
    if (it != quota().used.end()) it->second -= std::min<uint64_t>(it->second, content.size());
  };

  auto space = seams.disk_space(folder);
  if (space) {
    // Dividing first keeps the product from overflowing. A 10 GiB file system has a floor of about
    // 0.5 GiB; at 100 GiB, 5% would be 5 GiB, so the 1 GiB limit applies.
    const uint64_t floor = std::min(kFreeSpaceFloorBytes, space->total / 100 * kFreeSpaceFloorPercent);
    // The first comparison protects the unsigned subtraction in the second. When the space could
    // not be read, this test is skipped and the write itself decides.
    if (space->available < floor || space->available - floor < content.size()) {
      give_back();
      log::warn(kLog, "Caricamento documento rifiutato: spazio libero {} byte, soglia {} byte", space->available,
                floor);
      return std::unexpected(UploadError{UploadRefusal::DiskFull, std::string(kDiskFullText)});
    }
  }

  const std::string ext = upload_extension(declared);
  int64_t ms = seams.now_ms();
  std::string name;
  std::filesystem::path path;
  int fd = -1;
  // A name another upload holds is never written over: the next millisecond is tried instead.
  for (;;) {
    name = fmt::format("doc_{}.{}", ms, ext);
    path = folder / name;
    // O_EXCL makes the test for an existing name and the creation one step, so concurrent uploads
    // cannot get the same file. If "doc_1000.pdf" exists, "doc_1001.pdf" is tried.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) {
      // Saved first, because the calls that follow may change errno.
      const int err = errno;
      give_back();
      return std::unexpected(store_failed("apertura", err));
    }
    ++ms;
  }
  int failed = 0;
  // A write may take only part of the data, so the loop resumes at `done`. A result of 0 counts as
  // an I/O error, which keeps the loop from spinning; empty content skips it and leaves an empty
  // file.
  for (size_t done = 0; done < content.size();) {
    long n = seams.write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Closing can report a write error that came late, so it counts as a failure too, but an earlier
  // error is kept as the cause.
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) {
    ::unlink(path.c_str());
    give_back();
    return std::unexpected(store_failed("scrittura", failed));
  }
  return models::UploadedDocumentFile{lossy_text(path.string()), name};
}

std::string download_name(std::string_view file_name, std::string_view file_path) {
  if (!util::trim_unicode(file_name).empty()) return std::string(file_name);
  std::string_view last = util::last_component(file_path);
  if (last.empty() || last == "..") return "document";
  return lossy_text(last);
}

std::string encode_download_name(std::string_view name) {
  std::string out;
  for (char ch : name) {
    // Work is per byte, so "è" becomes "%C3%A8". The unsigned value is needed for both isalnum and
    // the hexadecimal format.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_')
      out += ch;
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Expected<OpenedFile, OpenError> open_document_file(db::Pool& pool, int64_t id) {
  auto doc = document_service::get_document(pool, id);
  // Any error of the read ends here, not just a missing row; the error is passed along so that the
  // caller can tell them apart.
  if (!doc) return std::unexpected(OpenError{OpenFailure::NoDocument, doc.error(), {}});
  const std::string& path = doc->file_path;
  if (!document_service::file_exists(path)) return std::unexpected(OpenError{OpenFailure::NotAFile, {}, {}});
  // Non-blocking, so that a path turned into a pipe meanwhile does not hang the open; the
  // descriptor is checked again before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OpenError{OpenFailure::Unreadable, {}, os_error_text(errno)});
  struct stat st {};
  // Type and size come from the descriptor, so they describe the file really opened even if the
  // path was replaced after the check above.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(OpenError{OpenFailure::NotAFile, {}, {}});
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenedFile f;
  // From here the stream owns the descriptor; the earlier exits have to close it themselves.
  f.stream = std::make_shared<FileStream>(fd);
  f.length = static_cast<uint64_t>(st.st_size);
  // Moved last, because `path` refers into this document.
  f.document = std::move(*doc);
  return f;
}

}  // namespace mirelva::services::document_file_service
