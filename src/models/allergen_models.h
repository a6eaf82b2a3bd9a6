// Allergens: the catalogue row and the record exchanged with foods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbAllergen {
  int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(DbAllergen, id, name, category, note);

struct AllergenDto {
  int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(AllergenDto, id, name, category, note);

// One row of the food/allergen pair query.
struct FoodAllergenRow {
  int64_t food_id = 0;
  int64_t allergen_id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(FoodAllergenRow, food_id, allergen_id, name, category, note);

}  // namespace mirelva::models
