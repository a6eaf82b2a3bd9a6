#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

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

int open_fd(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

const char* level_word(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return buf;
}

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

bool open(const std::filesystem::path& dir) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  g_raw_fd = -1;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  s.path = dir / kFileName;
  struct stat st{};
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
  line += message;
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
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  size_t n = std::strftime(head, sizeof head, "[%Y-%m-%d][%H:%M:%S][mirelva_lib][ERROR] ", &tm);
  write_all(fd, head, n);
  write_all(fd, message.data(), message.size());
  write_all(fd, "\n", 1);
}

}  // namespace mirelva::log
