// ASCII text helpers shared by the protocol code and the services: trimming, lower case and
// the debug form of a text used by log lines and error renderings.
#pragma once

#include <string>
#include <string_view>

namespace mirelva::util {

// Removes ASCII white space (blank, \t, \n, \r, \f, \v) from both ends.
std::string_view trim_ascii(std::string_view s);

// Removes blanks and tabs from both ends: the optional white space around HTTP header values
// and their parts.
std::string_view trim_blanks(std::string_view s);

// The letters A-Z made lower case; every other byte, UTF-8 included, unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);

// The debug form of a text: in double quotes, with '"' and '\' escaped, \n \r \t \0 by name and
// every other control character (C0, DEL, and C1 written in UTF-8) as \u{hex}.
std::string debug_quote(std::string_view s);

// A number as messages write it: plain decimal notation with the fewest digits that read back
// as the same double, no exponent, no trailing ".0" (10.0 -> "10", 9.5 -> "9.5", 1e-7 ->
// "0.0000001"). Not-a-number and infinities as "NaN", "inf" and "-inf".
std::string plain_number(double v);

}  // namespace mirelva::util
