// SQL of the three quality-control tables. The writes run on the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/quality_control_models.h"

namespace mirelva::repositories::quality_control_repository {

// The control; no row is a Database failure (the row-not-found error).
Result<models::DbQualityControl> get_qc_by_id(db::Connection& c, int64_t qc_id);
// The control's entries, unordered.
Result<std::vector<models::DbQualityControlLot>> get_qc_lots(db::Connection& c, int64_t qc_id);
// The entry with that id, or none.
Result<std::optional<models::DbQualityControlLot>> get_qc_lot_by_id(db::Connection& c, int64_t entry_id);
Result<int64_t> insert_qc(db::Connection& c, const models::InternalQcDto& qc, const std::string& protocol);
Result<void> update_qc(db::Connection& c, const models::InternalQcDto& qc);
Result<int64_t> insert_qc_lot(db::Connection& c, int64_t qc_id, const models::InternalQcLotDto& e);
// Rewrites the quantities and outcome of an entry of this control.
Result<void> update_qc_lot(db::Connection& c, int64_t qc_id, const models::InternalQcLotDto& e);
Result<void> delete_qc_lot(db::Connection& c, int64_t entry_id);
Result<void> insert_qc_issue(db::Connection& c, int64_t entry_id, const models::InternalQcIssueDto& issue);
Result<std::vector<int64_t>> get_issue_ids_by_qc_lot(db::Connection& c, int64_t entry_id);
Result<void> delete_qc_issue(db::Connection& c, int64_t issue_id);
Result<void> delete_qc_lots(db::Connection& c, int64_t qc_id);
Result<void> delete_qc(db::Connection& c, int64_t qc_id);

// ---- reads of the controls as answered
// A row handed to a visitor as it is read; its texts are valid until the visitor returns.
using RowVisitor = std::function<DbResult<void>(const db::Row&)>;
// Every control whose inspector has a user row (or, with `qc_ids`, a JSON array of ids, only
// those), newest inspection date first, then higher id: the columns of QualityControlHeader.
Result<void> for_each_qc(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit);
// The entries whose lot and food have rows (of every control, or of the controls of `qc_ids`), by
// ascending entry id: the columns of QualityControlLotView, then the control's id.
Result<void> for_each_qc_lot(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit);
// The issues (of every entry, or of the entries of the controls of `qc_ids`), by ascending id: the
// columns of QualityControlIssueDetail, then the entry's id.
Result<void> for_each_qc_issue(db::Connection& c, const std::optional<std::string>& qc_ids, const RowVisitor& visit);
// The keys of at most `limit` of the controls for_each_qc lists, in its order, that follow the
// control `after` (from the first when null).
Result<std::vector<models::QualityControlListKey>> get_qc_keys_after(db::Connection& c,
                                                                     const models::QualityControlListKey* after,
                                                                     int64_t limit);
// The ids of one page of the controls for_each_qc lists, in its order.
Result<std::vector<int64_t>> get_qc_page_ids(db::Connection& c, int64_t offset, int64_t limit);
// Every control, listed or not (what the list's text is sized for).
Result<int64_t> count_qcs(db::Connection& c);
// Every control for_each_qc lists, in its order, each followed by its entries: `control` for the
// control (the columns of QualityControlHeader), then `entry` for each of its entries as
// for_each_qc_lot lists them (the columns of QualityControlLotView from kQcLotColumn), then
// `control_end`.
inline constexpr int kQcLotColumn = 6;
Result<void> for_each_qc_with_lots(db::Connection& c, const RowVisitor& control, const RowVisitor& entry,
                                   const std::function<DbResult<void>()>& control_end);
// Every entry, listed or not (what the list's text is sized for).
Result<int64_t> count_qc_lots(db::Connection& c);
Result<std::optional<models::QualityControlHeader>> get_qc_detail_by_id(db::Connection& c, int64_t qc_id);
// The entries of one control (or of every control when `qc_id` is none) whose lot and food have
// rows, by ascending entry id.
Result<std::vector<models::QualityControlLotRow>> get_qc_lot_details(db::Connection& c, std::optional<int64_t> qc_id);
// The issues of one entry (or of every entry when `entry_id` is none), by ascending issue id.
Result<std::vector<models::QualityControlIssueRow>> get_qc_lot_issues(db::Connection& c,
                                                                      std::optional<int64_t> entry_id);

}  // namespace mirelva::repositories::quality_control_repository
