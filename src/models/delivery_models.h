// Goods receiving: the delivery as pages and LAN devices send and receive it (document, control,
// lot lines with their food, outcome and issues), and the rows of the receiving tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/food_models.h"
#include "models/inspection_models.h"
#include "models/payload.h"

namespace mirelva::models {

// ------------------------------------------------------------------ outcome of a line's control
enum class ControlOutcome { Accepted, PartiallyAccepted, Rejected };

// The JSON text, also the stored form.
constexpr std::string_view outcome_text(ControlOutcome o) {
  switch (o) {
    case ControlOutcome::Accepted:
      return "accepted";
    case ControlOutcome::PartiallyAccepted:
      return "partially_accepted";
    case ControlOutcome::Rejected:
      return "rejected";
  }
  return "accepted";
}
// The value name, for diagnostic texts.
constexpr std::string_view outcome_name(ControlOutcome o) {
  switch (o) {
    case ControlOutcome::Accepted:
      return "Accepted";
    case ControlOutcome::PartiallyAccepted:
      return "PartiallyAccepted";
    case ControlOutcome::Rejected:
      return "Rejected";
  }
  return "Accepted";
}
// The outcome of a stored text, compared exactly; none for any other text.
std::optional<ControlOutcome> outcome_from_text(std::string_view text);

// Found by the JSON writer for enumerations.
inline std::string_view json_enum_text(ControlOutcome o) { return outcome_text(o); }

template <>
struct Codec<ControlOutcome> {
  static constexpr bool supported = true;
  // A JSON string equal to one of the three texts, or an object with exactly one of them as its
  // only key and null as its value.
  static Decoded<ControlOutcome> decode(const Json& j);
  static Json encode(const ControlOutcome& v) { return Json(std::string(outcome_text(v))); }
};

// ------------------------------------------------------------------ the delivery payload
// One issue found on a lot line.
struct DeliveryControlIssueDto {
  int64_t id = 0;
  std::optional<int64_t> issue_type_id;
  std::string description;
  std::optional<double> affected_quantity;
  std::optional<std::string> corrective_action;
};
MIRELVA_PAYLOAD(DeliveryControlIssueDto, id, issue_type_id, description, affected_quantity, corrective_action);

// One lot line of a transport document.
struct LotDto {
  int64_t lot_id = 0;
  FoodDto food;
  int64_t supplier_id = 0;
  std::string lot_number;
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
  double received_quantity = 0;
  double controlled_quantity = 0;
  double accepted_quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::optional<double> temp_detected;
  std::optional<double> temp_expected_min;
  std::optional<double> temp_expected_max;
  ControlOutcome outcome = ControlOutcome::Accepted;
  std::optional<std::string> notes;
  std::vector<DeliveryControlIssueDto> issues;
  std::optional<std::string> status_code;
};
MIRELVA_PAYLOAD(LotDto, lot_id, food, supplier_id, lot_number, production_date, expiration_date, received_quantity,
                controlled_quantity, accepted_quantity, unit_of_measure_id, temp_detected, temp_expected_min,
                temp_expected_max, outcome, notes, issues, status_code);

// The transport document.
struct DeliveryDocumentDto {
  int64_t id = 0;
  std::string document_number;
  std::string document_date;
  int64_t sender_id = 0;
  std::optional<int64_t> carrier_id;
  std::string received_date;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(DeliveryDocumentDto, id, document_number, document_date, sender_id, carrier_id, received_date, notes);

// The acceptance control of a delivery.
struct DeliveryControlDto : InspectionData {};
MIRELVA_PAYLOAD(DeliveryControlDto, (InspectionData));

// One delivery: the payload of the receipt and of the update, an element of the list.
struct DeliveryDto {
  DeliveryDocumentDto document;
  DeliveryControlDto control;
  std::vector<LotDto> items;
};
MIRELVA_PAYLOAD(DeliveryDto, document, control, items);

// A line as the diagnostic text of the receipt's log lines writes it.
std::string debug_text(const LotDto& line);

// ------------------------------------------------------------------ rows of the receiving tables
// A `delivery_documents` row.
struct DbDeliveryDocument : DeliveryDocumentDto {
  std::string created_at;
};
MIRELVA_PAYLOAD(DbDeliveryDocument, (DeliveryDocumentDto), created_at);

// A `delivery_controls` row.
struct DbDeliveryControl : DeliveryControlDto {
  int64_t delivery_document_id = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(DbDeliveryControl, id, delivery_document_id, protocol_number, inspector_user_id, inspection_date, notes,
                created_at);

// The control result of one line, as computed before it is stored.
struct DeliveryControlIssue {
  int64_t delivery_control_id = 0;
  std::optional<int64_t> lot_id;
  std::optional<int64_t> issue_category_id;
  std::optional<int64_t> issue_type_id;
  double controlled_quantity = 0;
  double accepted_quantity = 0;
  double rejected_quantity = 0;
  std::string outcome;
  std::optional<std::string> description;
  std::optional<std::string> corrective_action;
};
MIRELVA_PAYLOAD(DeliveryControlIssue, delivery_control_id, lot_id, issue_category_id, issue_type_id,
                controlled_quantity, accepted_quantity, rejected_quantity, outcome, description, corrective_action);

// A `delivery_control_issues` row.
struct DbDeliveryControlIssue : DeliveryControlIssue {
  int64_t id = 0;
  std::string created_at;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbDeliveryControlIssue, id, (DeliveryControlIssue), created_at, created_by);

// A `lots_rejected` row, its nineteen columns in table order.
struct DbLotRejected {
  int64_t id = 0;
  std::optional<int64_t> delivery_document_id;
  std::optional<std::string> delivery_document_number;
  std::optional<std::string> delivery_document_date;
  std::optional<int64_t> lot_id;
  int64_t supplier_id = 0;
  std::optional<std::string> supplier_food_barcode;
  std::string supplier_food_name;
  std::string supplier_lot_number;
  double received_quantity = 0;
  double rejected_quantity = 0;
  int64_t unit_of_measure_id = 0;
  int64_t issue_category_id = 0;
  int64_t issue_type_id = 0;
  std::optional<std::string> description;
  std::optional<int64_t> quality_control_lot_id;
  std::optional<std::string> protocol_number;
  std::string created_at;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbLotRejected, id, delivery_document_id, delivery_document_number, delivery_document_date, lot_id,
                supplier_id, supplier_food_barcode, supplier_food_name, supplier_lot_number, received_quantity,
                rejected_quantity, unit_of_measure_id, issue_category_id, issue_type_id, description,
                quality_control_lot_id, protocol_number, created_at, created_by);

// A document line of a lot, as the update reads it back.
struct DeliveryItemRow {
  int64_t id = 0;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(DeliveryItemRow, id, quantity, unit_of_measure_id, notes);

// ------------------------------------------------------------------ rows of the deliveries list
// One document line with its document, control, lot, food and the lot's status.
struct DeliveryListRow : FoodDescription {
  int64_t delivery_id = 0;
  std::string document_number;
  std::string document_date;
  int64_t sender_id = 0;
  int64_t carrier_id = 0;
  std::string received_date;
  std::optional<std::string> delivery_notes;
  double received_quantity = 0;
  int64_t lot_id = 0;
  int64_t supplier_id = 0;
  std::string lot_number;
  std::optional<std::string> production_date;
  std::string expiration_date;
  int64_t unit_of_measure_id = 0;
  std::optional<double> temp_detected;
  std::optional<double> temp_expected_min;
  std::optional<double> temp_expected_max;
  std::optional<std::string> lot_notes;
  int64_t food_id = 0;
  int64_t delivery_control_id = 0;
  std::string protocol_number;
  int64_t inspector_user_id = 0;
  std::string inspection_date;
  std::optional<std::string> delivery_control_notes;
  std::optional<std::string> status_code;
};
MIRELVA_PAYLOAD(DeliveryListRow, delivery_id, document_number, document_date, sender_id, carrier_id, received_date,
                delivery_notes, received_quantity, lot_id, supplier_id, lot_number, production_date, expiration_date,
                unit_of_measure_id, temp_detected, temp_expected_min, temp_expected_max, lot_notes, food_id,
                (FoodDescription), delivery_control_id, protocol_number, inspector_user_id, inspection_date,
                delivery_control_notes, status_code);

// One control result of a lot line, as the list attaches it to its line.
struct DeliveryResultRow {
  int64_t delivery_control_id = 0;
  int64_t lot_id = 0;
  int64_t id = 0;
  std::optional<int64_t> issue_type_id;
  std::optional<std::string> description;
  double rejected_quantity = 0;
  std::optional<std::string> corrective_action;
  double controlled_quantity = 0;
  double accepted_quantity = 0;
  std::string outcome;
};
MIRELVA_PAYLOAD(DeliveryResultRow, delivery_control_id, lot_id, id, issue_type_id, description, rejected_quantity,
                corrective_action, controlled_quantity, accepted_quantity, outcome);

}  // namespace mirelva::models
