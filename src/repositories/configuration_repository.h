// SQL of the configurations table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/configuration_models.h"

namespace mirelva::repositories::configuration_repository {

using models::DbConfiguration;

// INSERT OR REPLACE with data_type 'integer' (also on the caller's transaction).
Result<void> set_configuration_value(db::Connection& c, const std::string& key, const std::string& value);
// INSERT OR REPLACE with data_type 'string' and the local time in updated_at.
Result<void> save_string_configuration(db::Connection& c, const std::string& key, const std::string& value);
Result<std::optional<std::string>> get_configuration_value(db::Connection& c, const std::string& key);
Result<std::vector<DbConfiguration>> get_configurations(db::Connection& c);

}  // namespace mirelva::repositories::configuration_repository
