// Food labels: what one lot's label prints, and the paper formats a label can be printed on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// Everything printed on the label of one lot; built per request, never stored.
struct LabelData {
  std::optional<std::string> company_name;
  std::string food_name;
  std::vector<std::string> allergens;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  std::string lot_number;
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
};
MIRELVA_PAYLOAD(LabelData, company_name, food_name, allergens, storage_min_temp, storage_max_temp, lot_number,
                production_date, expiration_date);

// One paper format as the pages and LAN devices receive it.
struct LabelTemplate {
  int64_t id = 0;
  std::string name;
  std::string code;
  double paper_width_mm = 0;
  double paper_height_mm = 0;
  std::string orientation;
  std::string available_fields;
};
MIRELVA_PAYLOAD(LabelTemplate, id, name, code, paper_width_mm, paper_height_mm, orientation, available_fields);

// A `label_templates` row as read (a NULL column reads as 0, 0.0 or the empty text).
struct DbLabelTemplate : LabelTemplate {
  int64_t active = 0;
};
MIRELVA_PAYLOAD(DbLabelTemplate, (LabelTemplate), active);

}  // namespace mirelva::models
