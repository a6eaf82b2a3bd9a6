/*
 * Logs a fault with its source position, then ends the process.
 */
#include "core/panic.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/log.h"

namespace mirelva {

std::string panic_text(std::string_view file, unsigned line, unsigned column, std::string_view message) {
  return fmt::format("PANIC: panicked at {}:{}:{}:\n{}", file, line, column, message);
}

[[noreturn]] void panic(std::string_view message, std::source_location where) {
  log::write(log::Level::Error, "mirelva_lib", panic_text(where.file_name(), where.line(), where.column(), message));
  // Skips destructors and atexit handlers; the log needs no flush, as it writes unbuffered.
  std::_Exit(101);
}

}  // namespace mirelva
