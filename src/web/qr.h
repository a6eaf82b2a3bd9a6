// The access address of a new token drawn as a QR code, answered as an SVG text.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace mirelva::web::qr {

// Encodes the bytes of `text` at error-correction level M (never raised), smallest version,
// and writes the SVG picture: a 4-module quiet zone, square modules of ceil(200 / (n + 8))
// pixels, one white rect and one black path. "data too long" when version 40 cannot hold it.
Result<std::string> svg_for(std::string_view text);

// The same picture for a module matrix read row by row (true = dark); `n` modules a side.
std::string svg_from_modules(int n, const std::function<bool(int row, int col)>& dark);

}  // namespace mirelva::web::qr
