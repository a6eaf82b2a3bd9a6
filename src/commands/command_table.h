// The table of page commands: for each name, the argument keys in reading order, which of them
// are optional, what the handler is supplied with and the form its failures take. Fixed at build
// time; handlers are registered separately (dispatcher.h) and plug into it by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mirelva::commands {

// The form of the failure value a page receives from the handler.
enum class FailureForm : std::uint8_t {
  Text,     // a JSON string: the user message of the AppError
  Message,  // {"message": user message}
  Own,      // a value the handler builds itself
  Never,    // the command never fails
};

// What the handler takes besides its argument keys.
enum class Supplied : std::uint8_t {
  AppState,   // the application state (pool, logged-in user, ...)
  I18nState,  // the language state
  Nothing,
};

inline constexpr std::size_t kMaxKeys = 3;

struct CommandRow {
  std::string_view name;
  std::array<std::string_view, kMaxKeys> keys{};
  std::uint8_t key_count = 0;
  std::uint8_t optional_mask = 0;  // bit i: keys[i] is optional
  FailureForm form = FailureForm::Text;
  Supplied supplied = Supplied::AppState;
  bool immediate = false;  // answered on the caller's thread instead of as a task

  std::span<const std::string_view> key_list() const { return {keys.data(), key_count}; }
  bool is_optional(std::size_t i) const { return (optional_mask >> i) & 1u; }
};

inline constexpr std::size_t kCommandCount = 174;

// Every row, grouped by the subject that owns the handler.
std::span<const CommandRow> command_table();
// Exact, byte-for-byte lookup; nullptr when the name is not a command.
const CommandRow* find_command(std::string_view name);

}  // namespace mirelva::commands
