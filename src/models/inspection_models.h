// An inspection as the acceptance control of a delivery and the quality control of own lots both
// record it: who inspected, when, under which protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct InspectionData {
  int64_t id = 0;
  std::string protocol_number;
  int64_t inspector_user_id = 0;
  std::string inspection_date;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(InspectionData, id, protocol_number, inspector_user_id, inspection_date, notes);

}  // namespace mirelva::models
