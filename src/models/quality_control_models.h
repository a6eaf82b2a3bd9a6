// Quality controls of own-production lots: the payload of a control with its entries and issues,
// the stored rows and the controls as read back with their lots and issues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/inspection_models.h"
#include "models/payload.h"

namespace mirelva::models {

// One problem found on a controlled lot. Its `id` is read but not used: the issues of an entry
// are always written anew.
struct InternalQcIssueDto {
  int64_t id = 0;
  int64_t issue_type_id = 0;
  std::string description;
  double affected_quantity = 0;
  std::optional<std::string> corrective_action;
};
MIRELVA_PAYLOAD(InternalQcIssueDto, id, issue_type_id, description, affected_quantity, corrective_action);

// One controlled lot: `id` 0 for an entry new to the control, else the stored entry's id.
struct QcEntryData {
  int64_t id = 0;
  int64_t lot_id = 0;
  double controlled_quantity = 0;
  double accepted_quantity = 0;
  std::string outcome;
};
MIRELVA_PAYLOAD(QcEntryData, id, lot_id, controlled_quantity, accepted_quantity, outcome);

struct InternalQcLotDto : QcEntryData {
  std::vector<InternalQcIssueDto> issues;
};
MIRELVA_PAYLOAD(InternalQcLotDto, (QcEntryData), issues);

// The argument `data` of `create_qc` and `update_qc`, and the body of POST and PUT
// /api/own-foods/qcs.
struct InternalQcDto : InspectionData {
  std::vector<InternalQcLotDto> lots;
};
MIRELVA_PAYLOAD(InternalQcDto, (InspectionData), lots);

// A `quality_controls` row.
struct DbQualityControl : InspectionData {
  std::string created_at;
};
MIRELVA_PAYLOAD(DbQualityControl, (InspectionData), created_at);

// A `quality_control_lots` row (an entry of a control).
struct DbQualityControlLot : QcEntryData {
  int64_t quality_control_id = 0;
};
MIRELVA_PAYLOAD(DbQualityControlLot, id, quality_control_id, lot_id, controlled_quantity, accepted_quantity, outcome);

// An issue as answered; `issue_type_name` is '' when the type has no row.
struct QualityControlIssueDetail : InternalQcIssueDto {
  std::string issue_type_name;
};
MIRELVA_PAYLOAD(QualityControlIssueDetail, id, issue_type_id, issue_type_name, description, affected_quantity,
                corrective_action);

// An issue row with the entry it belongs to, read to group the issues; the answer drops the entry.
struct QualityControlIssueRow : QualityControlIssueDetail {
  int64_t quality_control_lot_id = 0;
};
MIRELVA_PAYLOAD(QualityControlIssueRow, (QualityControlIssueDetail), quality_control_lot_id);

// An entry as answered, without its issues.
struct QualityControlLotView : QcEntryData {
  std::string lot_number;
  std::string food_name;
};
MIRELVA_PAYLOAD(QualityControlLotView, id, lot_id, lot_number, food_name, controlled_quantity, accepted_quantity,
                outcome);

// An entry as answered, with its issues by ascending id.
struct QualityControlLotDetail : QualityControlLotView {
  std::vector<QualityControlIssueDetail> issues;
};
MIRELVA_PAYLOAD(QualityControlLotDetail, (QualityControlLotView), issues);

// An entry row with its control, read to group the entries; the answer drops the control and
// takes the issues afterwards.
struct QualityControlLotRow : QualityControlLotView {
  int64_t quality_control_id = 0;
};
MIRELVA_PAYLOAD(QualityControlLotRow, (QualityControlLotView), quality_control_id);

// The header of a control as read (`inspector_name` '' when a part of the name is NULL).
struct QualityControlHeader : InspectionData {
  std::string inspector_name;
};
MIRELVA_PAYLOAD(QualityControlHeader, id, protocol_number, inspection_date, inspector_user_id, inspector_name, notes);

// Where a control stands in the list's order: its inspection date as stored and its id.
struct QualityControlListKey {
  std::string inspection_date;
  int64_t id = 0;
};

// A control as answered by `get_qcs` and `get_qc_by_id`.
struct QualityControlDetail : QualityControlHeader {
  std::vector<QualityControlLotDetail> lots;
};
MIRELVA_PAYLOAD(QualityControlDetail, (QualityControlHeader), lots);

inline constexpr std::string_view kQcWasteNotes = "Decurtazione controllo qualità";

}  // namespace mirelva::models
