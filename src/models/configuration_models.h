// Records of the configurations table.
#pragma once

#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbConfiguration {
  std::string key;
  std::string value;
  std::string data_type;
  std::string updated_at;
};
MIRELVA_PAYLOAD(DbConfiguration, key, value, data_type, updated_at);

}  // namespace mirelva::models
