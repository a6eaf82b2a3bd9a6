// Rules and transactions of recipes and own production.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/food_models.h"
#include "models/own_food_models.h"

namespace mirelva::services::own_food_service {

inline constexpr std::string_view kRecipeMissingText = "La ricetta specificata non esiste";
inline constexpr std::string_view kRecipeUpdateIdText = "ID ricetta non valido per l'aggiornamento";

// ---- recipes
// Writes the recipe with its components and allergens in one transaction, under a generated
// identifier ("R" + local date and time), then answers it read back.
Result<models::RecipeWithDetails> create_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe);
// Rewrites the recipe `recipe.id` and replaces its components and allergens whole, then answers
// it read back. Id 0 is refused before anything is read; an id that names no recipe is refused
// (kRecipeMissingText) and nothing is written.
Result<models::RecipeWithDetails> update_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe);
// Every recipe, by name, each completed.
Result<std::vector<models::RecipeWithDetails>> get_recipes(db::Pool& pool);
// One recipe completed; kRecipeMissingText when there is none.
Result<models::RecipeWithDetails> get_recipe_by_id(db::Pool& pool, int64_t recipe_id);
// Completes one recipe row with its components, allergens and the names of its process
// references. A failing lookup leaves its name null; a failing component or allergen read fails.
Result<models::RecipeWithDetails> assemble_recipe(db::Connection& c, const models::DbRecipe& row);
// In one transaction, as `by`: refused while productions use the recipe; otherwise its
// allergens, components and row go, with an audit row. Answers the confirmation with its name.
Result<std::string> delete_recipe(db::Pool& pool, Acting by, int64_t recipe_id);

// ---- lookups
// The three process lookups together; any failure fails the whole answer.
Result<models::RecipeProcessLookups> get_recipe_process_lookups(db::Pool& pool);
Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Pool& pool);

// ---- ingredients
// Every food (by name) with its unit, allergens and what its usable lots hold: a lot counts
// unless its expiry reads as a date before today. A food whose unit row is missing fails the
// whole call.
Result<std::vector<models::AvailableIngredient>> get_available_ingredients(db::Pool& pool);

}  // namespace mirelva::services::own_food_service
