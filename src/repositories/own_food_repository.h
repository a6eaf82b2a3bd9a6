// SQL of recipes (with their components and allergens), the three process lookups, and the
// production batches with their ingredient rows. Every operation runs on the connection it is
// given: a pooled connection, or the connection of the caller's open transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/dashboard_models.h"
#include "models/list_page.h"
#include "models/own_food_models.h"

namespace mirelva::repositories::own_food_repository {

// ---- recipes
// The recipe with its unit's name and symbol; none when no recipe has that id.
Result<std::optional<models::DbRecipe>> get_recipe_by_id(db::Connection& c, int64_t recipe_id);
// Every recipe, by name.
Result<std::vector<models::DbRecipe>> get_all_recipes(db::Connection& c);
// The components of a recipe whose food exists, by food name.
Result<std::vector<models::DbRecipeFood>> get_recipe_foods(db::Connection& c, int64_t recipe_id);
// The components of every recipe, by recipe id, then food name (the list read).
Result<std::vector<models::DbRecipeFood>> get_all_recipe_foods(db::Connection& c);
// The allergens of a recipe that exist in the catalogue, by name.
Result<std::vector<models::RecipeAllergen>> get_recipe_allergens(db::Connection& c, int64_t recipe_id);
// The allergens of every recipe, by recipe id, then name (the list read).
Result<std::vector<models::DbRecipeAllergen>> get_all_recipe_allergens(db::Connection& c);

// Inserts the recipe row (the payload's id is not used); gives the new id.
Result<int64_t> create_recipe(db::Connection& c, const std::string& identifier, const models::RecipeDto& r,
                              const models::RecipeProcessParamsDto& p, int64_t user_id);
// Rewrites every data column of the recipe `r.id`, with updated_by and updated_at (the
// database's UTC time); gives the number of changed rows.
Result<int64_t> update_recipe(db::Connection& c, const models::RecipeDto& r, const models::RecipeProcessParamsDto& p,
                              int64_t user_id);
Result<void> create_recipe_food(db::Connection& c, int64_t recipe_id, int64_t food_id, double quantity);
Result<void> create_recipe_allergen(db::Connection& c, int64_t recipe_id, int64_t allergen_id);
Result<void> delete_recipe_foods(db::Connection& c, int64_t recipe_id);
Result<void> delete_recipe_allergens(db::Connection& c, int64_t recipe_id);
Result<void> delete_recipe(db::Connection& c, int64_t recipe_id);
// Production batches whose output lot is a lot of a food made from the recipe.
Result<int64_t> count_recipe_productions(db::Connection& c, int64_t recipe_id);

// ---- production batches
// Inserts a batch (no notes); gives the new id.
Result<int64_t> create_production_batch(db::Connection& c, const std::string& batch_code, int64_t output_lot_id,
                                        const std::string& production_date, int64_t responsible_user_id);
Result<bool> batch_code_exists(db::Connection& c, const std::string& batch_code);
// One consumed lot of a batch; an absent unit is stored as NULL.
Result<void> create_production_batch_ingredient(db::Connection& c, int64_t batch_id, int64_t source_lot_id,
                                                double quantity, std::optional<int64_t> unit_of_measure_id);
// Every batch whose output lot and food exist, newest first (equal times: the later batch first).
Result<std::vector<models::ProductionBatchSummary>> get_production_batches(db::Connection& c);
// The rows of get_production_batches of the next `batches` batches after the key `after` (from the
// newest when null), written as JSON text; the page's key is that of its last batch.
Result<models::TextPage<models::ProductionBatchKey>> get_production_batches_after(
    db::Connection& c, const models::ProductionBatchKey* after, int64_t batches);
// One batch; no row is the database's row-not-found error.
Result<models::ProductionBatchSummary> get_production_batch_by_id(db::Connection& c, int64_t batch_id);
// The consumed lots of a batch whose lot and food exist, by food name.
Result<std::vector<models::ProductionBatchIngredientRow>> get_production_batch_ingredients(db::Connection& c,
                                                                                           int64_t batch_id);
// Batch ingredient rows that consumed the lot.
Result<int64_t> count_ingredient_uses_of_lot(db::Connection& c, int64_t lot_id);
// Quality-control entries and recall links that name the lot.
Result<int64_t> count_lot_controls_and_recalls(db::Connection& c, int64_t lot_id);
Result<void> delete_production_batch_ingredients(db::Connection& c, int64_t batch_id);
Result<void> delete_production_batch(db::Connection& c, int64_t batch_id);

// ---- process lookups (each by sort_order, NULL first, then name)
Result<std::vector<models::DbLookup>> get_cooking_types(db::Connection& c);
Result<std::vector<models::DbLookup>> get_menu_categories(db::Connection& c);
Result<std::vector<models::DbLookup>> get_cooking_techniques(db::Connection& c);

// ---- dashboard
// Production batches with a production date per "YYYY-MM" month (the date's strftime label; a date SQLite cannot read
// gives ""), from `start` ("%Y-%m-%d", compared as text) on, months without rows left out, by label.
Result<std::vector<models::ChartPoint>> count_production_batches_per_month(db::Connection& c, const std::string& start);
}  // namespace mirelva::repositories::own_food_repository
