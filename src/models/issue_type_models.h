// Issue types: the row and the two write payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbIssueType {
  int32_t id = 0;
  int64_t issue_category_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> severity_default;
  int32_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
  std::string updated_at;
  int64_t updated_by = 0;
};
MIRELVA_PAYLOAD(DbIssueType, id, issue_category_id, code, name, description, severity_default, active, created_at,
                created_by, updated_at, updated_by);

struct CreateIssueType {
  int64_t issue_category_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> severity_default;
};
MIRELVA_PAYLOAD(CreateIssueType, issue_category_id, code, name, description, severity_default);

struct UpdateIssueType {
  int32_t id = 0;
  int64_t issue_category_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> severity_default;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueType, id, issue_category_id, code, name, description, severity_default, active);

}  // namespace mirelva::models
