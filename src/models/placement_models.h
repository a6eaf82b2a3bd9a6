// Placements of lots in storage units: the element of a replacement and the row of the two
// placement views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// One placement asked for: a quantity of a lot in a unit. `id`, `start_date` and `end_date`
// are read and ignored; the core stamps the time.
struct LotStorage {
  int64_t id = 0;
  int64_t lot_id = 0;
  int64_t storage_unit_id = 0;
  double quantity = 0;
  std::string start_date;
  std::optional<std::string> end_date;
};
MIRELVA_PAYLOAD(LotStorage, id, lot_id, storage_unit_id, quantity, start_date, end_date);

// One row of the placement views: a received lot with one of its `incoming` movements, what is
// placed of it overall, and one of its open placements (all null when it has none).
struct LotWithStorageDto {
  int64_t lot_id = 0;
  std::string lot_number;
  std::string expiration_date;
  int64_t food_id = 0;
  int64_t supplier_id = 0;
  std::string gtin;
  std::string food_name;
  std::optional<int64_t> unit_of_measure_id;
  double received_quantity = 0;
  double allocated_quantity = 0;
  double quantity_to_allocate = 0;
  std::optional<int64_t> lot_storage_id;
  std::optional<double> stored_quantity;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<int64_t> storage_unit_id;
  std::optional<std::string> code;
  std::optional<std::string> storage_name;
  std::optional<std::string> storage_type;
  std::optional<double> min_temperature;
  std::optional<double> max_temperature;
};
// Where a row of the received lots' view stands in its order, as far as a page goes: the lot's
// expiry, food name and number. The rows of one such key always come in one page.
struct LotStorageKey {
  std::string expiration_date;
  std::string food_name;
  std::string number;
};

MIRELVA_PAYLOAD(LotWithStorageDto, lot_id, lot_number, expiration_date, food_id, supplier_id, gtin, food_name,
                unit_of_measure_id, received_quantity, allocated_quantity, quantity_to_allocate, lot_storage_id,
                stored_quantity, start_date, end_date, storage_unit_id, code, storage_name, storage_type,
                min_temperature, max_temperature);

}  // namespace mirelva::models
