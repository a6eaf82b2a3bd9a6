// Rules of the units of measure: the list, create, update and delete.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/unit_of_measure_models.h"

namespace mirelva::services::unit_of_measure_service {

// Active units by name, then unit type.
Result<std::vector<models::UnitOfMeasure>> get_units_of_measure(db::Pool& pool);
// Stores the unit under a new random code (the payload's code is not used) and reads it back.
Result<models::UnitOfMeasure> create_unit_of_measure(db::Pool& pool, const models::CreateUnitOfMeasure& p);
// Rewrites the unit and reads it back; an id naming no row is NotFound.
Result<models::UnitOfMeasure> update_unit_of_measure(db::Pool& pool, const models::UpdateUnitOfMeasure& p);
// Hard delete; an id naming no row is no error.
Result<void> delete_unit_of_measure(db::Pool& pool, int64_t id);

}  // namespace mirelva::services::unit_of_measure_service
