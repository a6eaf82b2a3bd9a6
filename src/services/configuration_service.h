#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/errors.h"
#include "db/database.h"
#include "models/configuration_models.h"

namespace mirelva::services::configuration_service {

// Every key/value row.
Result<std::vector<models::DbConfiguration>> get_configurations(db::Pool& pool);
// The value of a key; none when the key is missing or its value is NULL.
Result<std::optional<std::string>> get_configuration_value(db::Pool& pool, const std::string& key);
// Stores one pair as it comes (data_type 'integer'); "OK".
Result<std::string> set_configuration_value(db::Pool& pool, const std::string& key, const std::string& value);
// Stores one text pair with the local time (data_type 'string').
Result<void> save_string_configuration(db::Pool& pool, const std::string& key, const std::string& value);

// The desktop language from a stored value and the environment (no database access).
// `lookup` reads an environment variable.
std::string language_from(const std::optional<std::string>& stored,
                          const std::function<std::optional<std::string>(const char*)>& lookup, bool& from_env);

// The start-up language: stored value trimmed, else LANG / LC_ALL / LC_MESSAGES, else "it";
// a language found in the environment or the default is stored.
std::string load_desktop_language(db::Pool& pool);

}  // namespace mirelva::services::configuration_service
