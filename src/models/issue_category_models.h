// Issue categories: the create payload, the update payload and the row — each built from the
// one before it — and the two parts that the issue types share with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// What an entry of the issue catalogue (a category or a type) is called.
struct IssueCatalogueEntry {
  std::string code;
  std::string name;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(IssueCatalogueEntry, code, name, description);

// Who created and who last changed an entry of the issue catalogue, and when.
struct IssueCatalogueStamps {
  std::string created_at;
  int64_t created_by = 0;
  std::string updated_at;
  int64_t updated_by = 0;
};
MIRELVA_PAYLOAD(IssueCatalogueStamps, created_at, created_by, updated_at, updated_by);

// The record of `create_issue_category`.
struct CreateIssueCategory : IssueCatalogueEntry {};
MIRELVA_PAYLOAD(CreateIssueCategory, (IssueCatalogueEntry));

// The record of `update_issue_category`: the entry with its id and state.
struct UpdateIssueCategory : CreateIssueCategory {
  int32_t id = 0;
  int32_t active = 0;
};
MIRELVA_PAYLOAD(UpdateIssueCategory, id, (CreateIssueCategory), active);

// An `issue_categories` row.
struct DbIssueCategory : UpdateIssueCategory, IssueCatalogueStamps {};
MIRELVA_PAYLOAD(DbIssueCategory, (UpdateIssueCategory), (IssueCatalogueStamps));

}  // namespace mirelva::models
