// Issue types: the create payload, the update payload and the row — each built from the one
// before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// The record of `create_issue_type`: what a type is, and its category.
struct CreateIssueType {
  int64_t issue_category_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> severity_default;
};
MIRELVA_PAYLOAD(CreateIssueType, issue_category_id, code, name, description, severity_default);

// The record of `update_issue_type`: the data with its id and state.
struct UpdateIssueType : CreateIssueType {
  int32_t id = 0;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueType, id, (CreateIssueType), active);

// An `issue_types` row.
struct DbIssueType : UpdateIssueType {
  std::string created_at;
  int64_t created_by = 0;
  std::string updated_at;
  int64_t updated_by = 0;
};
MIRELVA_PAYLOAD(DbIssueType, (UpdateIssueType), created_at, created_by, updated_at, updated_by);

}  // namespace mirelva::models
