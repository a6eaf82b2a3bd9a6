// A row of a small coded list the user keeps in order (the document categories, the sale
// channels): its code, name and description, whether it is in use, and where it sorts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct CodedListRow {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  int64_t active = 0;
  int64_t sort_order = 0;
};
MIRELVA_PAYLOAD(CodedListRow, id, code, name, description, active, sort_order);

}  // namespace mirelva::models
