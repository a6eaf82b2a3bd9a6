// The answer of `check_for_updates`.
#pragma once

#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// A default-constructed result means no update; `new_version` and `notes` can stay unset, while
// `message` is a plain string, never null.
struct UpdateCheckResult {
  bool update_available = false;
  std::optional<std::string> new_version;
  std::optional<std::string> notes;
  std::string message;
};
MIRELVA_PAYLOAD(UpdateCheckResult, update_available, new_version, notes, message);

}  // namespace mirelva::models
