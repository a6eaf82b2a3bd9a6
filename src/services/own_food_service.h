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
#include "models/inventory_models.h"
#include "models/list_page.h"
#include "models/lot_models.h"
#include "models/own_food_models.h"

namespace mirelva::services::own_food_service {

inline constexpr std::string_view kRecipeMissingText = "La ricetta specificata non esiste";
inline constexpr std::string_view kRecipeUpdateIdText = "ID ricetta non valido per l'aggiornamento";
// A component's quantity for one unit of product: above zero and at most this many units.
inline constexpr double kMaxComponentQuantity = 1e9;
inline constexpr std::string_view kComponentQuantityText =
    "La quantità di ogni ingrediente della ricetta deve essere un numero maggiore di zero.";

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

// ---- production
// Executes a production in one BEGIN IMMEDIATE transaction: the output food (created on the
// recipe's first production, renamed after), the output lot, the batch, the output movement, the
// placement, and the consumed ingredient lots (chosen first-expiring-first, or the user's). Every
// read runs on the transaction. The request is checked first (quantity, dates, unit, storage
// unit); lot numbers and batch codes already used get "-2", "-3", ...
Result<models::ProductionResult> execute_production(db::Pool& pool, const models::ProductionRequestDto& request,
                                                    Acting by, int64_t owner_company_id);
// The same production on the caller's open transaction (a plan of several productions); the
// caller commits. A failure leaves the transaction to be rolled back by the caller.
Result<models::ProductionResult> execute_production(db::Connection& tx, const models::ProductionRequestDto& request,
                                                    Acting by, int64_t owner_company_id);
// What a quantity of a recipe needs of each component and which lots could cover it.
Result<models::ProductionRequirements> calculate_production_requirements(db::Pool& pool, int64_t recipe_id,
                                                                         double quantity);
// Every batch, newest first.
Result<std::vector<models::ProductionBatchSummary>> get_production_history(db::Pool& pool);
// The same a page at a time: the next `batches` batches after the key `after` (from the newest
// when null), as JSON text.
Result<models::TextPage<models::ProductionBatchKey>> get_production_history_after(
    db::Pool& pool, const models::ProductionBatchKey* after, int64_t batches);
// One batch with its consumed lots (by food name); a batch id with no row is a Database error.
Result<models::ProductionDetail> get_production_detail(db::Pool& pool, int64_t batch_id);
// Undoes a production in one BEGIN IMMEDIATE transaction, as `by`, refused while its output lot
// fed another production, was sold, or has any other movement, quality control or recall;
// answers the confirmation with the output lot's food name.
Result<std::string> delete_production(db::Pool& pool, Acting by, int64_t batch_id);

// ---- views of own-production lots (one statement each)
Result<std::vector<models::ProducedFoodSummary>> get_production_warehouse(db::Pool& pool);
Result<std::vector<models::ProductionWarehouseLot>> get_production_warehouse_lots(db::Pool& pool, int64_t food_id);
Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(db::Pool& pool, int64_t lot_id);
Result<std::vector<models::ProductionQcLot>> get_production_qc_lots(db::Pool& pool, int64_t food_id);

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
