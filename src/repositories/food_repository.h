// SQL of the `foods` table and of its allergen links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// Inserts a purchased food (not own production, active) with a new UUID, the purchase price left
// to the column default; gives the new id.
Result<int64_t> create_food(db::Connection& c, const models::FoodData& f, int64_t created_by);
Result<void> update_food_gtin(db::Connection& c, int64_t id, const std::string& gtin);
Result<void> delete_food_allergens(db::Connection& c, int64_t food_id);
Result<void> create_food_allergen(db::Connection& c, int64_t food_id, int64_t allergen_id);
// Lots, recipe components and compositions that name the food.
Result<int64_t> count_food_references(db::Connection& c, int64_t food_id);
Result<void> delete_food(db::Connection& c, int64_t id);
// ---- own production
// The id of the food category with that name; none when there is none.
Result<std::optional<int64_t>> get_food_category_id_by_name(db::Connection& c, std::string_view name);
// The food a recipe's productions make (the first the database finds); none before the first.
Result<std::optional<int64_t>> get_food_id_by_source_recipe(db::Connection& c, int64_t recipe_id);
Result<void> update_food_name(db::Connection& c, const std::string& name, int64_t food_id);
// The output food of a recipe's first production: an own, active food; gives the new id.
struct InternalFood {
  std::string food_uuid;
  std::string gtin;
  std::string name;
  int64_t default_unit_of_measure_id = 0;
  int64_t category_id = 0;
  int64_t producer_id = 0;
  std::optional<std::string> description;
  std::string country;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  int64_t created_by = 0;
  int64_t source_recipe_id = 0;
};
Result<int64_t> create_internal_food(db::Connection& c, const InternalFood& f);
// The food categories, by name.
Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Connection& c);
// ---- gastronomy
// Sets (or, with none, clears) a food's purchase price; gives the rows changed.
Result<int64_t> update_food_purchase_price(db::Connection& c, int64_t food_id, std::optional<double> price);

}  // namespace mirelva::repositories::food_repository
