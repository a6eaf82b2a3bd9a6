// Recalls and the lot graph: the payload of a lot consequence, the lot named by the tracing
// routes, a lot reached by the descendant walk and the descendants preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// The argument `data` of `apply_lot_consequence` and the body of POST
// /api/traceability/apply-consequence.
struct ApplyConsequenceDto {
  std::vector<int64_t> lot_ids;
  std::string consequence;
  std::string reason;
  std::optional<std::string> notes;
  bool authority_notified = false;
  std::optional<bool> include_descendants;
};
MIRELVA_PAYLOAD(ApplyConsequenceDto, lot_ids, consequence, reason, notes, authority_notified, include_descendants);

// The body of the tracing and descendants-preview routes.
struct TraceLotParams {
  int64_t lot_id = 0;
};
MIRELVA_PAYLOAD(TraceLotParams, lot_id);

// A lot reached by the descendant walk, at the length of its shortest chain of links.
struct LotDepth {
  int64_t lot_id = 0;
  int64_t depth = 0;
};
MIRELVA_PAYLOAD(LotDepth, lot_id, depth);

// An element of the descendants preview.
struct DescendantLot {
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
};
MIRELVA_PAYLOAD(DescendantLot, lot_id, lot_number, food_name);

// The code of the recall type of the recalls opened by a lot consequence.
inline constexpr std::string_view kRecallTypeSupplier = "supplier";

}  // namespace mirelva::models
