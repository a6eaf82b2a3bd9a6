// Recipes and own production: the recipe payload and answer, the rows of the recipe queries, the
// process lookups and the ingredients offered for a recipe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json_writer.h"
#include "models/lot_models.h"
#include "models/payload.h"

namespace mirelva::models {

// ------------------------------------------------------------------------------ recipe payload

// One food of a recipe, its quantity for one unit of product. The unit is read (and its type
// checked) but never stored: a component's quantity is always in the food's default unit.
struct RecipeComponentDto {
  int64_t food_id = 0;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
};
MIRELVA_PAYLOAD(RecipeComponentDto, food_id, quantity, unit_of_measure_id);

// The nine process parameters, each optional.
struct RecipeProcessParamsDto {
  std::optional<double> maturazione_ore;
  std::optional<double> pastorizzazione_celsius;
  std::optional<double> idratazione_percentuale;
  std::optional<double> lievitazione_ore;
  std::optional<double> temperatura_forno_celsius;
  std::optional<int64_t> tipo_cottura_id;
  std::optional<int64_t> porzioni;
  std::optional<int64_t> categoria_menu_id;
  std::optional<int64_t> tecnica_cottura_id;
};
MIRELVA_PAYLOAD(RecipeProcessParamsDto, maturazione_ore, pastorizzazione_celsius, idratazione_percentuale,
                lievitazione_ore, temperatura_forno_celsius, tipo_cottura_id, porzioni, categoria_menu_id,
                tecnica_cottura_id);

// What a recipe is, whichever way it travels: its name, barcode, unit and keeping data.
struct RecipeData {
  std::string name;
  std::string gtin;
  int64_t default_unit_of_measure_id = 0;
  std::optional<std::string> description;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  std::optional<double> sale_price;
};
MIRELVA_PAYLOAD(RecipeData, name, gtin, default_unit_of_measure_id, description, shelf_life_days, storage_min_temp,
                storage_max_temp, sale_price);

// What the pages and LAN devices send to create or change a recipe; `id` names the recipe of an
// update and is ignored by creation.
struct RecipeDto : RecipeData {
  int64_t id = 0;
  std::vector<RecipeComponentDto> components;
  std::vector<int64_t> allergen_ids;
  std::optional<RecipeProcessParamsDto> process_params;
};
MIRELVA_PAYLOAD(RecipeDto, id, (RecipeData), components, allergen_ids, process_params);

// ------------------------------------------------------------------------------ recipe answer

struct RecipeComponentDetail {
  int64_t food_id = 0;
  std::string food_name;
  std::optional<std::string> gtin;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::string um_name;
  std::string um_symbol;
};
MIRELVA_PAYLOAD(RecipeComponentDetail, food_id, food_name, gtin, quantity, unit_of_measure_id, um_name, um_symbol);

// An allergen of a recipe; also the allergen of an available ingredient.
struct RecipeAllergen {
  int64_t allergen_id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(RecipeAllergen, allergen_id, name);

// The process parameters as answered: the nine values and the names of the three references.
struct RecipeProcessParams : RecipeProcessParamsDto {
  std::optional<std::string> tipo_cottura_name;
  std::optional<std::string> categoria_menu_name;
  std::optional<std::string> tecnica_cottura_name;
};
MIRELVA_PAYLOAD(RecipeProcessParams, maturazione_ore, pastorizzazione_celsius, idratazione_percentuale,
                lievitazione_ore, temperatura_forno_celsius, tipo_cottura_id, tipo_cottura_name, porzioni,
                categoria_menu_id, categoria_menu_name, tecnica_cottura_id, tecnica_cottura_name);

// A recipe as every recipe command and route answers it. The stored identifier is never sent;
// `process_params` is always an object.
struct RecipeWithDetails : RecipeData {
  int64_t id = 0;
  std::string um_name;
  std::string um_symbol;
  std::vector<RecipeComponentDetail> components;
  std::vector<RecipeAllergen> allergens;
  RecipeProcessParams process_params;
};
MIRELVA_PAYLOAD(RecipeWithDetails, id, name, gtin, default_unit_of_measure_id, um_name, um_symbol, description,
                shelf_life_days, storage_min_temp, storage_max_temp, sale_price, components, allergens, process_params);

// ------------------------------------------------------------------------------ recipe rows

// One recipe row with the name and symbol of its unit ('' when the unit row is missing), read by
// position in this order.
struct DbRecipe : RecipeData, RecipeProcessParamsDto {
  int64_t id = 0;
  std::string identifier;
  std::string um_name;
  std::string um_symbol;
};
MIRELVA_PAYLOAD(DbRecipe, id, identifier, (RecipeData), um_name, um_symbol, (RecipeProcessParamsDto));

// One component of a recipe with its food and the food's default unit (none when that unit row
// is missing). A component whose food row is missing is not read.
struct DbRecipeFood {
  int64_t id = 0;
  int64_t recipe_id = 0;
  int64_t food_id = 0;
  double food_quantity = 0;
  std::string food_name;
  std::optional<std::string> gtin;
  int64_t default_unit_of_measure_id = 0;
  std::optional<std::string> um_name;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(DbRecipeFood, id, recipe_id, food_id, food_quantity, food_name, gtin, default_unit_of_measure_id,
                um_name, um_symbol);

// An allergen of a recipe, with the recipe it belongs to (the list read of every recipe).
struct DbRecipeAllergen : RecipeAllergen {
  int64_t recipe_id = 0;
};
MIRELVA_PAYLOAD(DbRecipeAllergen, recipe_id, (RecipeAllergen));

// ------------------------------------------------------------------------------ process lookups

// An entry of a process lookup as offered to the recipe form.
struct LookupItem {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(LookupItem, id, name);

// A row of cooking_types, menu_categories or cooking_techniques.
struct DbLookup : LookupItem {
  std::optional<std::string> description;
  int64_t sort_order = 0;
};
MIRELVA_PAYLOAD(DbLookup, (LookupItem), description, sort_order);

struct RecipeProcessLookups {
  std::vector<LookupItem> cooking_types;
  std::vector<LookupItem> menu_categories;
  std::vector<LookupItem> cooking_techniques;
};
MIRELVA_PAYLOAD(RecipeProcessLookups, cooking_types, menu_categories, cooking_techniques);

// ------------------------------------------------------------------------------ ingredients

// A food with what the warehouse holds of it in usable lots, offered when a recipe is composed.
struct AvailableIngredient {
  int64_t food_id = 0;
  std::string food_name;
  std::string gtin;
  std::optional<std::string> nearest_expiration_date;
  double quantity_available = 0;
  bool is_expired = false;
  int64_t unit_of_measure_id = 0;
  std::string um_name;
  std::string um_symbol;
  std::vector<RecipeAllergen> allergens;
};
MIRELVA_PAYLOAD(AvailableIngredient, food_id, food_name, gtin, nearest_expiration_date, quantity_available, is_expired,
                unit_of_measure_id, um_name, um_symbol, allergens);

// ------------------------------------------------------------------------------ production

// One lot the user chose for an ingredient; a lot id of 0 or less means none chosen.
struct ProductionIngredientDto {
  int64_t food_id = 0;
  double quantity = 0;
  int64_t lot_id = 0;
};
MIRELVA_PAYLOAD(ProductionIngredientDto, food_id, quantity, lot_id);

// The request to produce a recipe's product: every key required, none null.
struct ProductionRequestDto {
  int64_t recipe_id = 0;
  std::string food_type;
  std::string food_name;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::string production_date;
  std::string expiration_date;
  int64_t status_id = 0;
  int64_t storage_unit_id = 0;
  bool manual_lot_selection = false;
  std::vector<ProductionIngredientDto> selected_lots;
  // The lot number the page showed before the save; absent, the production makes one.
  std::optional<std::string> lot_number;
};
MIRELVA_PAYLOAD(ProductionRequestDto, recipe_id, food_type, food_name, quantity, unit_of_measure_id, production_date,
                expiration_date, status_id, storage_unit_id, manual_lot_selection, selected_lots, lot_number);

// One ingredient lot a production consumed.
struct UsedIngredient {
  int64_t food_id = 0;
  std::string food_name;
  int64_t lot_id = 0;
  std::string lot_number;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::string um_symbol;
};
MIRELVA_PAYLOAD(UsedIngredient, food_id, food_name, lot_id, lot_number, quantity, unit_of_measure_id, um_symbol);

struct ProductionResult {
  int64_t batch_id = 0;
  std::string batch_code;
  int64_t output_lot_id = 0;
  std::string output_lot_number;
  std::string food_name;
  double quantity = 0;
  std::string production_date;
  std::string expiration_date;
  int64_t storage_unit_id = 0;
  std::vector<UsedIngredient> used_ingredients;
};
MIRELVA_PAYLOAD(ProductionResult, batch_id, batch_code, output_lot_id, output_lot_number, food_name, quantity,
                production_date, expiration_date, storage_unit_id, used_ingredients);

// The one JSON writer of a production's result: the page command, the production route and the
// production of dishes answer with it.
inline void serialize_production_result(const ProductionResult& r, std::string& out) { write_json(out, r); }

// One production batch as the history and the detail show it; read by position in this order.
struct ProductionBatchSummary {
  int64_t batch_id = 0;
  std::string batch_code;
  std::string production_date;
  int64_t food_id = 0;
  std::string food_name;
  std::optional<std::string> food_gtin;
  int64_t output_lot_id = 0;
  std::string output_lot_number;
  std::optional<double> output_quantity;
  std::optional<std::string> output_expiration_date;
  std::optional<std::string> um_symbol;
  std::optional<std::string> notes;
  std::string created_at;
};
MIRELVA_PAYLOAD(ProductionBatchSummary, batch_id, batch_code, production_date, food_id, food_name, food_gtin,
                output_lot_id, output_lot_number, output_quantity, output_expiration_date, um_symbol, notes,
                created_at);

// Where a batch stands in the production history's order (newest first).
struct ProductionBatchKey {
  std::string created_at;
  int64_t batch_id = 0;
};

// One consumed lot of a batch, as a production's detail answers it.
struct ProductionDetailIngredient {
  int64_t source_lot_id = 0;
  std::string lot_number;
  int64_t food_id = 0;
  std::string food_name;
  double quantity = 0;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(ProductionDetailIngredient, source_lot_id, lot_number, food_id, food_name, quantity, um_symbol);

// One consumed lot of a batch, as read: the ingredient as answered, with its row and unit.
struct ProductionBatchIngredientRow : ProductionDetailIngredient {
  int64_t id = 0;
  int64_t production_batch_id = 0;
  std::optional<int64_t> unit_of_measure_id;
};
MIRELVA_PAYLOAD(ProductionBatchIngredientRow, id, production_batch_id, source_lot_id, lot_number, food_id, food_name,
                quantity, unit_of_measure_id, um_symbol);

struct ProductionDetail {
  ProductionBatchSummary batch;
  std::vector<ProductionDetailIngredient> ingredients;
};
MIRELVA_PAYLOAD(ProductionDetail, batch, ingredients);

// ---- requirements of a planned production
struct RequirementLot : LotStock {};
MIRELVA_PAYLOAD(RequirementLot, (LotStock));

struct IngredientRequirement {
  int64_t food_id = 0;
  std::string food_name;
  int64_t unit_of_measure_id = 0;
  std::string um_symbol;
  double quantity_per_unit = 0;
  double quantity_needed = 0;
  double quantity_available = 0;
  std::vector<RequirementLot> available_lots;
};
MIRELVA_PAYLOAD(IngredientRequirement, food_id, food_name, unit_of_measure_id, um_symbol, quantity_per_unit,
                quantity_needed, quantity_available, available_lots);

struct ProductionRequirements {
  int64_t recipe_id = 0;
  std::string food_name;
  double quantity = 0;
  int64_t unit_of_measure_id = 0;
  std::vector<IngredientRequirement> ingredients;
};
MIRELVA_PAYLOAD(ProductionRequirements, recipe_id, food_name, quantity, unit_of_measure_id, ingredients);

}  // namespace mirelva::models
