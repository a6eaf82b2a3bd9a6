// The allergen catalogue (read-only).
#pragma once

#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/allergen_models.h"

namespace mirelva::services::allergen_service {

// The catalogue ordered by name.
Result<std::vector<models::DbAllergen>> get_allergens(db::Pool& pool);

}  // namespace mirelva::services::allergen_service
