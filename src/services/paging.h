// The rule of the lists a page reads a part at a time: a limit from 1 to the list's most, an
// offset from 0 (none: 0). `how_many` and `what` name the records in the refusals ("quante
// vendite", "vendite").
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/errors.h"

namespace mirelva::services {

inline Result<void> check_page(std::optional<int64_t> offset, std::optional<int64_t> limit, int64_t most,
                               std::string_view how_many, std::string_view what) {
  if (!limit) return std::unexpected(AppError::validation(fmt::format("Indicare {} leggere per pagina", how_many)));
  if (*limit < 1 || *limit > most)
    return std::unexpected(
        AppError::validation(fmt::format("Il numero di {} per pagina deve essere tra 1 e {}", what, most)));
  if (offset.value_or(0) < 0)
    return std::unexpected(AppError::validation("La posizione di partenza non può essere negativa"));
  return {};
}

}  // namespace mirelva::services
