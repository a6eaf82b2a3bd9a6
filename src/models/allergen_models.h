// Allergens: the catalogue row, the allergen of a food, and one row of the food/allergen pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// An `allergens` row.
struct DbAllergen {
  int64_t id = 0;
  std::string name;
  std::string category;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(DbAllergen, id, name, category, note);

// An allergen as a food lists it: the catalogue row.
struct AllergenDto : DbAllergen {};
MIRELVA_PAYLOAD(AllergenDto, (DbAllergen));

// One row of the food/allergen pair query: the food's id, then the allergen.
struct FoodAllergenRow : AllergenDto {
  int64_t food_id = 0;
};
MIRELVA_PAYLOAD(FoodAllergenRow, food_id, (AllergenDto));

}  // namespace mirelva::models
