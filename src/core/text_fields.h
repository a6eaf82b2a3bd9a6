// Names and codes typed by a person: no control characters. One check for every service, so that
// a page command and a LAN route refuse the same text with the same words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace mirelva::text_fields {

// Whether the text holds a control character: C0 (U+0000-U+001F, tab and line breaks included),
// DEL (U+007F) or C1 (U+0080-U+009F).
bool has_control_character(std::string_view text);

// The refusal of a name or code holding one, naming its field: `label` is the field as the page
// shows it ("Nome", "Codice").
Result<void> check_name(const std::string& text, std::string_view label);
Result<void> check_name(const std::optional<std::string>& text, std::string_view label);

// The refusal's text for the field.
std::string refusal(std::string_view label);

}  // namespace mirelva::text_fields
