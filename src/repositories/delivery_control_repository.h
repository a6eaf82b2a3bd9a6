// SQL of `delivery_controls` (the acceptance control of a delivery) and
// `delivery_control_issues` (the control result of each lot line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::delivery_control_repository {

// The values of a control row.
struct NewDeliveryControl {
  int64_t delivery_document_id = 0;
  std::string protocol_number;
  int64_t inspector_user_id = 0;
  std::string inspection_date;
  std::optional<std::string> notes;
};

Result<int64_t> create_delivery_control(db::Connection& c, const NewDeliveryControl& ctl);
// Rewrites protocol, inspector, date and notes of control `id`; gives the number of changed rows.
Result<int64_t> update_delivery_control(db::Connection& c, int64_t id, const NewDeliveryControl& ctl);
// The first control of the document, if any.
Result<std::optional<models::DbDeliveryControl>> get_delivery_controls_by_document(db::Connection& c,
                                                                                   int64_t delivery_document_id);

Result<int64_t> create_delivery_control_issue(db::Connection& c, const models::DeliveryControlIssue& issue,
                                              int64_t created_by);
// The results of one lot under a control, in id order.
Result<std::vector<models::DbDeliveryControlIssue>> get_control_issues_of_lot(db::Connection& c,
                                                                              int64_t delivery_control_id,
                                                                              int64_t lot_id);
// Rewrites the computed values of result `id` (creation stamps stay); gives the changed rows.
Result<int64_t> update_control_issue(db::Connection& c, int64_t id, const models::DeliveryControlIssue& issue);
Result<void> delete_control_issue(db::Connection& c, int64_t id);
// Every result of that control with that lot; succeeds when none matched.
Result<void> delete_control_issues_of_lot(db::Connection& c, int64_t delivery_control_id, int64_t lot_id);

}  // namespace mirelva::repositories::delivery_control_repository
