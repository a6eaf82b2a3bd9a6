// SQL of the deliveries list (three reads over the whole database, put together in memory by the
// receiving service) and the reads that check what a delivery payload names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/allergen_models.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::delivery_repository {

// One row per document line that has a lot, with its document, the document's control, the lot,
// its food and the lot's status code; newest received date first, then document id descending,
// then line id.
Result<std::vector<models::DeliveryListRow>> get_delivery_rows(db::Connection& c);
// Every food's allergens (food id first).
Result<std::vector<models::FoodAllergenRow>> get_food_allergen_rows(db::Connection& c);
// Every control result of a lot line, in id order.
Result<std::vector<models::DeliveryResultRow>> get_control_result_rows(db::Connection& c);

// One page of the deliveries the list shows (documents with a control and a line whose lot and
// food exist), in the list's order: document ids, skipping `offset`, at most `limit`.
Result<std::vector<int64_t>> get_delivery_page_ids(db::Connection& c, int64_t offset, int64_t limit);
// At most `limit` of those documents in that order, from the first (`after_received` null) or
// following the document (`after_received`, `after_id`).
Result<std::vector<int64_t>> get_delivery_ids_after(db::Connection& c, const std::string* after_received,
                                                    int64_t after_id, int64_t limit);
// get_delivery_rows and get_control_result_rows for the given documents only.
Result<std::vector<models::DeliveryListRow>> get_delivery_rows_of(db::Connection& c,
                                                                  const std::vector<int64_t>& document_ids);
Result<std::vector<models::DeliveryResultRow>> get_control_result_rows_of(db::Connection& c,
                                                                          const std::vector<int64_t>& document_ids);

// The SQL of the three reads, for the benchmark that runs them in the sqlite3 shell.
std::vector<std::string> list_statements();

// ---- what a payload names
// The company's type; none when no company has the id.
Result<std::optional<std::string>> get_company_type(db::Connection& c, int64_t id);
Result<bool> unit_of_measure_exists(db::Connection& c, int64_t id);
Result<bool> food_exists(db::Connection& c, int64_t id);
Result<bool> issue_type_exists(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::delivery_repository
