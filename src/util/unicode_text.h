// UTF-8 text helpers: validity, length in characters, trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelva::util {

bool is_valid_utf8(std::string_view s);

// Number of characters (code points) of valid UTF-8 text; a malformed byte counts as one.
size_t utf8_length(std::string_view s);

// Removes the characters with the Unicode White_Space property from both ends.
std::string trim_unicode(std::string_view s);

}  // namespace mirelva::util
