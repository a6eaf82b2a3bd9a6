// Foods: the row as stored and the record the pages and LAN devices exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/allergen_models.h"
#include "models/payload.h"

namespace mirelva::models {

// A `foods` row, in the table's column order.
struct DbFood {
  int64_t id = 0;
  std::optional<std::string> food_uuid;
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
  int64_t internal_production = 0;
  std::optional<double> purchase_price;
  int64_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
  std::optional<int64_t> source_recipe_id;
};
MIRELVA_PAYLOAD(DbFood, id, food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, description,
                country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, purchase_price,
                active, created_at, created_by, source_recipe_id);

struct FoodDto {
  int64_t id = 0;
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
  std::optional<double> purchase_price;
  std::vector<AllergenDto> allergens;
};
MIRELVA_PAYLOAD(FoodDto, id, gtin, name, default_unit_of_measure_id, category_id, producer_id, country, description,
                shelf_life_days, storage_min_temp, storage_max_temp, purchase_price, allergens);

inline FoodDto to_food_dto(DbFood f) {
  FoodDto d;
  d.id = f.id;
  d.gtin = std::move(f.gtin);
  d.name = std::move(f.name);
  d.default_unit_of_measure_id = f.default_unit_of_measure_id;
  d.category_id = f.category_id;
  d.producer_id = f.producer_id;
  d.country = std::move(f.country);
  d.description = std::move(f.description);
  d.shelf_life_days = f.shelf_life_days;
  d.storage_min_temp = f.storage_min_temp;
  d.storage_max_temp = f.storage_max_temp;
  d.purchase_price = f.purchase_price;
  return d;
}

}  // namespace mirelva::models
