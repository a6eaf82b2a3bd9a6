// The application log: one file, "[date][time][target][LEVEL] message" lines in UTC,
// Info and above, reset when it would pass its size limit.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelva::log {

enum class Level { Error, Warn, Info, Debug, Trace };

inline constexpr std::uintmax_t kMaxFileSize = 500000;
inline constexpr std::string_view kFileName = "mirelva-logs.log";

// Opens (appending, creating it when missing, 0600 in a 0700 folder) <dir>/mirelva-logs.log. A file already holding
// kMaxFileSize bytes or more is replaced by an empty one. Before open, lines are dropped.
bool open(const std::filesystem::path& dir);
void close();
std::filesystem::path current_file();

// Every line is one event: control characters of the message are written escaped ("\n",
// "\r", "\t", "\u0000" ...).
void write(Level level, std::string_view target, std::string_view message);

// The message as a log line holds it.
std::string escape_controls(std::string_view text);

// Writes a line with the raw file descriptor only (for the fatal-signal path).
void write_fatal_raw(std::string_view message) noexcept;

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace mirelva::log
