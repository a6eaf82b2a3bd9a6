// SQL of the allergen catalogue and of the food/allergen pairs.
#pragma once

#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/allergen_models.h"

namespace mirelva::repositories::allergen_repository {

// The catalogue, ordered by name.
Result<std::vector<models::DbAllergen>> get_all_allergens(db::Connection& c);
// Every food/allergen link with the allergen's data, by food id, then allergen id.
Result<std::vector<models::FoodAllergenRow>> get_food_allergens(db::Connection& c);

// The allergens of one food, by name; empty for a food without allergens.
Result<std::vector<models::DbAllergen>> get_allergens_by_food(db::Connection& c, int64_t food_id);

}  // namespace mirelva::repositories::allergen_repository
