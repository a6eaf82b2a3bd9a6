// Issue categories: the create payload, the update payload and the row — each built from the
// one before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// The record of `create_issue_category`: what a category is.
struct CreateIssueCategory {
  std::string code;
  std::string name;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(CreateIssueCategory, code, name, description);

// The record of `update_issue_category`: the data with its id and state.
struct UpdateIssueCategory : CreateIssueCategory {
  int32_t id = 0;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueCategory, id, (CreateIssueCategory), active);

// An `issue_categories` row.
struct DbIssueCategory : UpdateIssueCategory {
  std::string created_at;
  int64_t created_by = 0;
  std::string updated_at;
  int64_t updated_by = 0;
};
MIRELVA_PAYLOAD(DbIssueCategory, (UpdateIssueCategory), created_at, created_by, updated_at, updated_by);

}  // namespace mirelva::models
