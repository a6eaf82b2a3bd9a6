// Units of measure: the row, the answer record and the two write payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

struct DbUnitOfMeasure {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string symbol;
  std::string unit_type;
  std::optional<int64_t> base_unit_id;
  std::optional<double> conversion_factor;
  int64_t decimal_places = 0;
  int64_t active = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(DbUnitOfMeasure, id, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places,
                active, created_at);

// What the commands and the route answer: the row without `created_at`.
struct UnitOfMeasure {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string symbol;
  std::string unit_type;
  std::optional<int64_t> base_unit_id;
  std::optional<double> conversion_factor;
  int64_t decimal_places = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UnitOfMeasure, id, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places,
                active);

struct CreateUnitOfMeasure {
  std::string code;  // required, not used: the stored code is generated
  std::string name;
  std::string symbol;
  std::string unit_type;
  std::optional<int64_t> base_unit_id;
  std::optional<double> conversion_factor;
  std::optional<int64_t> decimal_places;
};
MIRELVA_PAYLOAD(CreateUnitOfMeasure, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places);

struct UpdateUnitOfMeasure {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string symbol;
  std::string unit_type;
  std::optional<int64_t> base_unit_id;
  std::optional<double> conversion_factor;
  std::optional<int64_t> decimal_places;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateUnitOfMeasure, id, code, name, symbol, unit_type, base_unit_id, conversion_factor, decimal_places,
                active);

inline UnitOfMeasure to_unit_of_measure(DbUnitOfMeasure r) {
  return UnitOfMeasure{r.id,
                       std::move(r.code),
                       std::move(r.name),
                       std::move(r.symbol),
                       std::move(r.unit_type),
                       r.base_unit_id,
                       r.conversion_factor,
                       r.decimal_places,
                       r.active};
}

}  // namespace mirelva::models
