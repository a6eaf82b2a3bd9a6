// Random (version 4) UUIDs in their canonical lower-case text form.
#pragma once

#include <string>

namespace mirelva::util {

// 36 characters, 8-4-4-4-12 lower-case hexadecimal digits; random bits from OpenSSL.
std::string uuid_v4();

}  // namespace mirelva::util
