// Rules and transactions of the food registry.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/food_models.h"

namespace mirelva::services::food_service {

inline constexpr std::string_view kFoodInUseText =
    "Impossibile eliminare questo alimento: risulta utilizzato in lotti, ricette o produzioni. Rimuovi prima i "
    "relativi riferimenti.";

// Every food with its allergens (ascending allergen id), sorted by name byte by byte.
Result<std::vector<models::FoodDto>> get_foods(db::Pool& pool);
// Checks the food, then in one transaction: the barcode is free, the columns, the barcode and
// the allergen links are replaced.
Result<void> update_outer_food(db::Pool& pool, const models::FoodDto& food);
// Deletes a food that no lot, recipe or composition names, with its allergen links.
Result<void> remove_outer_food(db::Pool& pool, int64_t food_id);

}  // namespace mirelva::services::food_service
