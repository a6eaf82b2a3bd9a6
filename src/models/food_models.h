// Foods: the data the pages and LAN devices exchange, the row as stored, and the record with
// its allergens — the last two built from the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/allergen_models.h"
#include "models/payload.h"

namespace mirelva::models {

// A food's barcode, names, links and keeping data: what every record of a food carries.
struct FoodDescription {
  std::string gtin;
  std::string name;
  int64_t default_unit_of_measure_id = 0;
  int64_t category_id = 0;
  int64_t producer_id = 0;
  std::string country;
  std::optional<std::string> description;
  std::optional<int64_t> shelf_life_days;
  std::optional<double> storage_min_temp;
  std::optional<double> storage_max_temp;
};
MIRELVA_PAYLOAD(FoodDescription, gtin, name, default_unit_of_measure_id, category_id, producer_id, country, description,
                shelf_life_days, storage_min_temp, storage_max_temp);

// What a food is to the pages: its id, the description and its price.
struct FoodData : FoodDescription {
  int64_t id = 0;
  std::optional<double> purchase_price;
};
MIRELVA_PAYLOAD(FoodData, id, (FoodDescription), purchase_price);

// A `foods` row: the data and the columns the pages do not see, listed in the table's column
// order.
struct DbFood : FoodData {
  std::optional<std::string> food_uuid;
  int64_t internal_production = 0;
  int64_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
  std::optional<int64_t> source_recipe_id;
};
MIRELVA_PAYLOAD(DbFood, id, food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, description,
                country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, purchase_price,
                active, created_at, created_by, source_recipe_id);

// A food with its allergens: the record of the food list and of the food edit.
struct FoodDto : FoodData {
  std::vector<AllergenDto> allergens;
};
MIRELVA_PAYLOAD(FoodDto, (FoodData), allergens);

// A `food_categories` row (a read-only catalogue).
struct DbFoodCategory {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(DbFoodCategory, id, name, description);

}  // namespace mirelva::models
