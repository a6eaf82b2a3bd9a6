// One row of the audit log as the command answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbAuditLog {
  int64_t id = 0;
  std::string table_name;
  std::string record_id;
  std::string operation;
  std::optional<std::string> old_values;
  std::optional<std::string> new_values;
  std::optional<int64_t> user_id;
  std::string created_at;
};
MIRELVA_PAYLOAD(DbAuditLog, id, table_name, record_id, operation, old_values, new_values, user_id, created_at);

}  // namespace mirelva::models
