#pragma once

#include <functional>
#include <optional>
#include <string>

#include "db/database.h"

namespace mirelva::services::configuration_service {

// The desktop language from a stored value and the environment (no database access).
// `lookup` reads an environment variable.
std::string language_from(const std::optional<std::string>& stored,
                          const std::function<std::optional<std::string>(const char*)>& lookup, bool& from_env);

// The start-up language: stored value trimmed, else LANG / LC_ALL / LC_MESSAGES, else "it";
// a language found in the environment or the default is stored.
std::string load_desktop_language(db::Pool& pool);

}  // namespace mirelva::services::configuration_service
