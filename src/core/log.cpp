#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

#include "util/file_io.h"
#include "util/time_text.h"

namespace mirelva::log {
namespace {

struct Sink {
  std::mutex mu;
  int fd = -1;
  std::filesystem::path path;
  std::uintmax_t size = 0;
};

Sink& sink() {
  static Sink s;
  return s;
}

// Raw copy of the descriptor for the fatal-signal path, which must not take the mutex.
volatile int g_raw_fd = -1;

// The log is the user's alone: the file is created 0600.
int open_fd(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// The escape of the character at the start of `text` when it is a control character (C0, DEL,
// C1) or a line or paragraph separator (U+2028, U+2029): "\n", "\r", "\t" or "\uXXXX", its
// length in `out`, and how many bytes of `text` it stands for in `used`; 0 for any other
// character. A log line is then always one line, whatever a reader takes as a line break.
// Signal-safe (no allocation).
size_t control_escape(std::string_view text, char out[7], size_t& used) {
  const auto c = static_cast<unsigned char>(text[0]);
  unsigned code = 0;
  used = 1;
  if (c < 0x20 || c == 0x7F) {
    code = c;
  } else if (c == 0xC2 && text.size() >= 2 && static_cast<unsigned char>(text[1]) >= 0x80 &&
             static_cast<unsigned char>(text[1]) <= 0x9F) {
    code = static_cast<unsigned char>(text[1]);
    used = 2;
  } else if (c == 0xE2 && text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0x80 &&
             (static_cast<unsigned char>(text[2]) == 0xA8 || static_cast<unsigned char>(text[2]) == 0xA9)) {
    code = 0x2000 | (static_cast<unsigned char>(text[2]) - 0x80u);
    used = 3;
  } else {
    return 0;
  }
  out[0] = '\\';
  if (code == '\n' || code == '\r' || code == '\t') {
    out[1] = code == '\n' ? 'n' : code == '\r' ? 'r' : 't';
    return 2;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out[1] = 'u';
  out[2] = kHex[(code >> 12) & 0xF];
  out[3] = kHex[(code >> 8) & 0xF];
  out[4] = kHex[(code >> 4) & 0xF];
  out[5] = kHex[code & 0xF];
  return 6;
}

const char* level_word(Level l) {
  switch (l) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string stamp() { return util::format_utc(std::time(nullptr), "[%Y-%m-%d][%H:%M:%S]"); }

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes `text` with its control characters escaped, in runs between them.
void write_escaped(int fd, std::string_view text) {
  size_t start = 0;
  char esc[7];
  for (size_t i = 0; i < text.size();) {
    size_t used = 1;
    size_t n = control_escape(text.substr(i), esc, used);
    if (n == 0) {
      ++i;
      continue;
    }
    write_all(fd, text.data() + start, i - start);
    write_all(fd, esc, n);
    i += used;
    start = i;
  }
  write_all(fd, text.data() + start, text.size() - start);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char esc[7];
  for (size_t i = 0; i < text.size();) {
    size_t used = 1;
    size_t n = control_escape(text.substr(i), esc, used);
    if (n == 0)
      out.push_back(text[i]);
    else
      out.append(esc, n);
    i += used;
  }
  return out;
}

bool open(const std::filesystem::path& dir) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  g_raw_fd = -1;
  util::create_private_directories(dir);
  s.path = dir / kFileName;
  struct stat st {};
  if (::stat(s.path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kMaxFileSize) {
    ::unlink(s.path.c_str());
  }
  s.fd = open_fd(s.path);
  if (s.fd < 0) return false;
  s.size = (::fstat(s.fd, &st) == 0) ? static_cast<std::uintmax_t>(st.st_size) : 0;
  g_raw_fd = s.fd;
  return true;
}

void close() {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  g_raw_fd = -1;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

std::filesystem::path current_file() {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  return s.path;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (level > Level::Info) return;
  Sink& s = sink();
  std::string line = stamp();
  line += '[';
  line += target;
  line += "][";
  line += level_word(level);
  line += "] ";
  line += escape_controls(message);
  line += '\n';
  std::lock_guard lock(s.mu);
  if (s.fd < 0) return;
  if (s.size > 0 && s.size + line.size() > kMaxFileSize) {
    // Keep only the current file: start a new one with the line that did not fit.
    ::close(s.fd);
    ::unlink(s.path.c_str());
    s.fd = open_fd(s.path);
    g_raw_fd = s.fd;
    s.size = 0;
    if (s.fd < 0) return;
  }
  write_all(s.fd, line.data(), line.size());
  s.size += line.size();
}

void write_fatal_raw(std::string_view message) noexcept {
  int fd = g_raw_fd;
  if (fd < 0) return;
  char head[64];
  size_t n = util::format_utc(head, sizeof head, std::time(nullptr), "[%Y-%m-%d][%H:%M:%S][mirelva_lib][ERROR] ");
  write_all(fd, head, n);
  write_escaped(fd, message);
  write_all(fd, "\n", 1);
}

}  // namespace mirelva::log
