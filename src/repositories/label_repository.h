// SQL of the `label_templates` table: the count, the one insert (the default format) and the
// active formats. The system never updates nor deletes a row.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/label_models.h"

namespace mirelva::repositories::label_repository {

// Every row, active or not.
Result<int64_t> count_templates(db::Connection& c);
// The default format "Etichetta alimento 60x40", active, written by `created_by`.
Result<void> insert_default_template(db::Connection& c, int64_t created_by);
// The rows with `active` = 1, ascending by name.
Result<std::vector<models::DbLabelTemplate>> get_active_templates(db::Connection& c);

}  // namespace mirelva::repositories::label_repository
