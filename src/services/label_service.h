// Food labels: the data printed on one lot's label, and the label formats (the default format is
// written the first time the formats are asked for and the table is empty).
#pragma once

#include <cstdint>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/label_models.h"

namespace mirelva::services::label_service {

// The company, the lot, its food and the food's allergens, in four separate reads; nothing is
// written. A lot or a food that is missing is a database error, never an empty label.
Result<models::LabelData> get_label_data(db::Pool& pool, int64_t lot_id);
// The active formats by name; on an empty table the default format is written first, by `by`.
Result<std::vector<models::LabelTemplate>> get_label_templates(db::Pool& pool, Acting by);

}  // namespace mirelva::services::label_service
