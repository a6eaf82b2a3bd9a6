// Issue categories: the row and the two write payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbIssueCategory {
  int32_t id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  int32_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
  std::string updated_at;
  int64_t updated_by = 0;
};
MIRELVA_PAYLOAD(DbIssueCategory, id, code, name, description, active, created_at, created_by, updated_at, updated_by);

struct CreateIssueCategory {
  std::string code;
  std::string name;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(CreateIssueCategory, code, name, description);

struct UpdateIssueCategory {
  int32_t id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueCategory, id, code, name, description, active);

}  // namespace mirelva::models
