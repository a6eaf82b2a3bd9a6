/*
 * Scans typed names byte by byte for control characters and turns a hit into a validation error
 * that names the field.
 */
#include "core/text_fields.h"

#include <fmt/format.h>

namespace mirelva::text_fields {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080-U+009F are written 0xC2 0x80-0x9F; 0xC2 only ever starts a character.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // U+0085 is 0xC2 0x85 and is refused; U+00A0, 0xC2 0xA0, passes.
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string refusal(std::string_view label) {
  return fmt::format("Il campo \"{}\" contiene caratteri di controllo, che non sono ammessi.", label);
}

Result<void> check_name(const std::string& text, std::string_view label) {
  if (has_control_character(text)) return std::unexpected(AppError::validation(refusal(label)));
  return {};
}

Result<void> check_name(const std::optional<std::string>& text, std::string_view label) {
  // An absent value passes, as does an empty string, which has no byte to refuse.
  if (!text) return {};
  return check_name(*text, label);
}

}  // namespace mirelva::text_fields
