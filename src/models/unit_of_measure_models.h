// Units of measure: the data of a unit, the two write payloads, the answer record and the row —
// each built from the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// What a unit is: its code, names, kind and conversion to a base unit.
struct UnitOfMeasureData {
  std::string code;
  std::string name;
  std::string symbol;
  std::string unit_type;
  std::optional<int64_t> base_unit_id;
  std::optional<double> conversion_factor;
};
MIRELVA_PAYLOAD(UnitOfMeasureData, code, name, symbol, unit_type, base_unit_id, conversion_factor);

// The record of `create_unit_of_measure`. Its code is required but not used: the stored code is
// generated.
struct CreateUnitOfMeasure : UnitOfMeasureData {
  std::optional<int64_t> decimal_places;
};
MIRELVA_PAYLOAD(CreateUnitOfMeasure, (UnitOfMeasureData), decimal_places);

// The record of `update_unit_of_measure`.
struct UpdateUnitOfMeasure : CreateUnitOfMeasure {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateUnitOfMeasure, id, (CreateUnitOfMeasure), active);

// What the commands and the route answer: the row without `created_at`.
struct UnitOfMeasure : UnitOfMeasureData {
  int64_t id = 0;
  int64_t decimal_places = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UnitOfMeasure, id, (UnitOfMeasureData), decimal_places, active);

// A `units_of_measure` row.
struct DbUnitOfMeasure : UnitOfMeasure {
  std::string created_at;
};
MIRELVA_PAYLOAD(DbUnitOfMeasure, (UnitOfMeasure), created_at);

}  // namespace mirelva::models
