// SQL of the `foods` table and of its allergen links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/food_models.h"

namespace mirelva::repositories::food_repository {

// Every food, ordered by name.
Result<std::vector<models::DbFood>> get_all_foods(db::Connection& c);
// The food with this id; no row is the database's row-not-found error.
Result<models::DbFood> get_food_by_id(db::Connection& c, int64_t id);
// The food with exactly this barcode and the lowest id.
Result<std::optional<models::DbFood>> get_food_by_gtin(db::Connection& c, const std::string& gtin);
// The food whose barcode equals `gtin` once both are trimmed, lowest id first (the uniqueness
// check of the food edit).
Result<std::optional<models::DbFood>> get_food_by_trimmed_gtin(db::Connection& c, const std::string& gtin);
// Name, unit, category, producer, country, description, shelf life and temperatures by id.
Result<void> update_food(db::Connection& c, const models::FoodData& f);
Result<void> update_food_gtin(db::Connection& c, int64_t id, const std::string& gtin);
Result<void> delete_food_allergens(db::Connection& c, int64_t food_id);
Result<void> create_food_allergen(db::Connection& c, int64_t food_id, int64_t allergen_id);
// Lots, recipe components and compositions that name the food.
Result<int64_t> count_food_references(db::Connection& c, int64_t food_id);
Result<void> delete_food(db::Connection& c, int64_t id);
// The food categories, by name.
Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Connection& c);

}  // namespace mirelva::repositories::food_repository
