// Recipes and own production: the recipe payload and answer, the rows of the recipe queries, the
// process lookups and the ingredients offered for a recipe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What the pages and LAN devices send to create or change a recipe; `id` names the recipe of an
// update and is ignored by creation.
struct RecipeDto {
  int64_t id = 0;
  std::string name;
  std::string gtin;
  int64_t default_unit_of_measure_id = 0;
  std::optional<std::string> description;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  std::optional<double> sale_price;
  std::vector<RecipeComponentDto> components;
  std::vector<int64_t> allergen_ids;
  std::optional<RecipeProcessParamsDto> process_params;
};
MIRELVA_PAYLOAD(RecipeDto, id, name, gtin, default_unit_of_measure_id, description, shelf_life_days,
                storage_min_temp, storage_max_temp, sale_price, components, allergen_ids, process_params);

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
struct RecipeProcessParams {
  std::optional<double> maturazione_ore;
  std::optional<double> pastorizzazione_celsius;
  std::optional<double> idratazione_percentuale;
  std::optional<double> lievitazione_ore;
  std::optional<double> temperatura_forno_celsius;
  std::optional<int64_t> tipo_cottura_id;
  std::optional<std::string> tipo_cottura_name;
  std::optional<int64_t> porzioni;
  std::optional<int64_t> categoria_menu_id;
  std::optional<std::string> categoria_menu_name;
  std::optional<int64_t> tecnica_cottura_id;
  std::optional<std::string> tecnica_cottura_name;
};
MIRELVA_PAYLOAD(RecipeProcessParams, maturazione_ore, pastorizzazione_celsius, idratazione_percentuale,
                lievitazione_ore, temperatura_forno_celsius, tipo_cottura_id, tipo_cottura_name, porzioni,
                categoria_menu_id, categoria_menu_name, tecnica_cottura_id, tecnica_cottura_name);

// A recipe as every recipe command and route answers it. The stored identifier is never sent;
// `process_params` is always an object.
struct RecipeWithDetails {
  int64_t id = 0;
  std::string name;
  std::string gtin;
  int64_t default_unit_of_measure_id = 0;
  std::string um_name;
  std::string um_symbol;
  std::optional<std::string> description;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  std::optional<double> sale_price;
  std::vector<RecipeComponentDetail> components;
  std::vector<RecipeAllergen> allergens;
  RecipeProcessParams process_params;
};
MIRELVA_PAYLOAD(RecipeWithDetails, id, name, gtin, default_unit_of_measure_id, um_name, um_symbol, description,
                shelf_life_days, storage_min_temp, storage_max_temp, sale_price, components, allergens,
                process_params);

// ------------------------------------------------------------------------------ recipe rows

// One recipe row with the name and symbol of its unit ('' when the unit row is missing), read by
// position in this order.
struct DbRecipe {
  int64_t id = 0;
  std::string identifier;
  std::string name;
  std::string gtin;
  int64_t default_unit_of_measure_id = 0;
  std::optional<std::string> description;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
  std::optional<double> sale_price;
  std::string um_name;
  std::string um_symbol;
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
MIRELVA_PAYLOAD(DbRecipe, id, identifier, name, gtin, default_unit_of_measure_id, description, shelf_life_days,
                storage_min_temp, storage_max_temp, sale_price, um_name, um_symbol, maturazione_ore,
                pastorizzazione_celsius, idratazione_percentuale, lievitazione_ore, temperatura_forno_celsius,
                tipo_cottura_id, porzioni, categoria_menu_id, tecnica_cottura_id);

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
struct DbRecipeAllergen {
  int64_t recipe_id = 0;
  int64_t allergen_id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(DbRecipeAllergen, recipe_id, allergen_id, name);

// ------------------------------------------------------------------------------ process lookups

// A row of cooking_types, menu_categories or cooking_techniques.
struct DbLookup {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  int64_t sort_order = 0;
};
MIRELVA_PAYLOAD(DbLookup, id, name, description, sort_order);

struct LookupItem {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(LookupItem, id, name);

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
MIRELVA_PAYLOAD(AvailableIngredient, food_id, food_name, gtin, nearest_expiration_date, quantity_available,
                is_expired, unit_of_measure_id, um_name, um_symbol, allergens);

}  // namespace mirelva::models
