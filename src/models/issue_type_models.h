// Issue types: the create payload, the update payload and the row — each built from the one
// before it, on the parts shared with the issue categories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/issue_category_models.h"
#include "models/payload.h"

namespace mirelva::models {

// The record of `create_issue_type`: its category, the entry and its default severity.
struct CreateIssueType : IssueCatalogueEntry {
  int64_t issue_category_id = 0;
  std::optional<std::string> severity_default;
};
MIRELVA_PAYLOAD(CreateIssueType, issue_category_id, (IssueCatalogueEntry), severity_default);

// The record of `update_issue_type`: the data with its id and state.
struct UpdateIssueType : CreateIssueType {
  int32_t id = 0;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueType, id, (CreateIssueType), active);

// An `issue_types` row.
struct DbIssueType : UpdateIssueType, IssueCatalogueStamps {};
MIRELVA_PAYLOAD(DbIssueType, (UpdateIssueType), (IssueCatalogueStamps));

}  // namespace mirelva::models
