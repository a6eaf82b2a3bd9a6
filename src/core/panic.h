// The end of the process on a fault that leaves nothing sound to go on with.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace mirelva {

// "PANIC: panicked at file:line:column:\n<message>"
std::string panic_text(std::string_view file, unsigned line, unsigned column, std::string_view message);

// Logs the panic text under the root target "mirelva_lib" and ends the process at once.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace mirelva
