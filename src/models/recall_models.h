// Recalls and the lot graph: the payloads of a recall, of a lot consequence and of a reopening,
// the lot named by the tracing routes, a lot reached by the descendant walk and the descendants
// preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/lot_models.h"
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
struct DescendantLot : NamedLot {};
MIRELVA_PAYLOAD(DescendantLot, (NamedLot));

// The argument `data` of `create_recall` and the body of POST /api/recalls: a recall opened on the
// lot of a quality-control entry that was not accepted.
struct NewRecallDto {
  int64_t qc_lot_id = 0;
  int64_t lot_id = 0;
  std::string consequence;
  std::string reason;
  std::optional<std::string> notes;
  bool authority_notified = false;
};
MIRELVA_PAYLOAD(NewRecallDto, qc_lot_id, lot_id, consequence, reason, notes, authority_notified);

// The body of POST /api/recalls/reopen.
struct RecallReopenParams {
  int64_t lot_id = 0;
  std::string reason;
};
MIRELVA_PAYLOAD(RecallReopenParams, lot_id, reason);

// One lot of a recall in the recall list; `status_code` is "" when the lot's status has no row.
struct RecallListLot : NamedLot {
  std::string status_code;
};
MIRELVA_PAYLOAD(RecallListLot, (NamedLot), status_code);

// A recall with its type's name, as the recall list reads it.
struct RecallSummary {
  int64_t id = 0;
  std::string recall_code;
  std::string recall_type_name;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string reason;
  int64_t authority_notified = 0;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(RecallSummary, id, recall_code, recall_type_name, opened_at, closed_at, reason, authority_notified,
                notes);

// A recall of the recall list, with its lots.
struct RecallListItem : RecallSummary {
  std::vector<RecallListLot> lots;
};
MIRELVA_PAYLOAD(RecallListItem, (RecallSummary), lots);

// The body of POST /api/recalls/preview.
struct RecallPreviewParams {
  int64_t lot_id = 0;
};
MIRELVA_PAYLOAD(RecallPreviewParams, lot_id);

// A lot a recall would reach: its stock (unrounded, negative when more left than entered), what
// was sold of it and to how many customers.
struct RecallPreviewLot : NamedLot {
  bool is_root = false;
  int64_t depth = 0;
  double available = 0;
  double sold_quantity = 0;
  int64_t sold_customers = 0;
};
MIRELVA_PAYLOAD(RecallPreviewLot, (NamedLot), is_root, depth, available, sold_quantity, sold_customers);

// What a recall of a lot would reach; `total_sold_customers` adds the customers of each lot, so a
// customer of two lots counts twice.
struct RecallPreview {
  int64_t root_lot_id = 0;
  std::string root_lot_number;
  std::string root_food_name;
  bool root_is_semi = false;
  std::vector<RecallPreviewLot> lots;
  int64_t total_lots = 0;
  int64_t total_sold_customers = 0;
};
MIRELVA_PAYLOAD(RecallPreview, root_lot_id, root_lot_number, root_food_name, root_is_semi, lots, total_lots,
                total_sold_customers);

// A customer who bought lots of a recall, with the quantity of those lots sold to it.
struct RecallCustomer {
  int64_t customer_id = 0;
  std::string customer_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  double quantity = 0;
};
MIRELVA_PAYLOAD(RecallCustomer, customer_id, customer_name, email, phone, quantity);

// A quarantined or blocked lot, as the reopening list shows it.
struct BlockedLot : RecallListLot {
  std::optional<std::string> status_description;
};
MIRELVA_PAYLOAD(BlockedLot, (RecallListLot), status_description);

// The recall type of the recalls opened from a quality control.
inline constexpr int64_t kRecallTypeQualityControl = 1;

// The code of the recall type of the recalls opened by a lot consequence.
inline constexpr std::string_view kRecallTypeSupplier = "supplier";

}  // namespace mirelva::models
