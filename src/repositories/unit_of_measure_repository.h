// SQL of the `units_of_measure` table.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/unit_of_measure_models.h"

namespace mirelva::repositories::unit_of_measure_repository {

// Active units, by name, then unit type.
Result<std::vector<models::DbUnitOfMeasure>> get_units_of_measure(db::Connection& c);
// One unit, active or not; no row is the database's row-not-found error.
Result<models::DbUnitOfMeasure> get_unit_of_measure_by_id(db::Connection& c, int64_t id);
// Inserts with a generated code; gives the new id.
Result<int64_t> create_unit_of_measure(db::Connection& c, const std::string& code, const models::CreateUnitOfMeasure& p,
                                       int64_t decimal_places);
// Gives the number of changed rows.
Result<int64_t> update_unit_of_measure(db::Connection& c, const models::UpdateUnitOfMeasure& p, int64_t decimal_places);
Result<void> delete_unit_of_measure(db::Connection& c, int64_t id);
// Whether a unit (active or not) has that id.
Result<bool> unit_of_measure_exists(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::unit_of_measure_repository
