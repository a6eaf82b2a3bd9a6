// SQL of the dishes: every recipe with what its ingredients cost at the foods' purchase prices.
#pragma once

#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/gastronomy_models.h"

namespace mirelva::repositories::dish_repository {

// One row per recipe, by name: its course and technique names (null when missing), servings,
// sale price and the plain sum of quantity times purchase price of its ingredient rows (a food
// without a price, or gone, adds 0). A row that does not read fails the whole list.
Result<std::vector<models::DishCostRow>> get_dish_cost_rows(db::Connection& c);

}  // namespace mirelva::repositories::dish_repository
