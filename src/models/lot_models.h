// Lots: the `lots` row as read, and the row of a lot of a food that can still be consumed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// Lot types.
inline constexpr std::string_view kLotIncoming = "incoming";
inline constexpr std::string_view kLotInternal = "internal";

// Lot status codes; their ids are always looked up by code.
inline constexpr std::string_view kLotStatusActive = "active";
inline constexpr std::string_view kLotStatusQuarantined = "quarantined";
inline constexpr std::string_view kLotStatusBlocked = "blocked";
inline constexpr std::string_view kLotStatusRecalled = "recalled";
inline constexpr std::string_view kLotStatusExpired = "expired";

// A lot named the way the lists show it: its id, number and the name of its food.
struct NamedLot {
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
};
MIRELVA_PAYLOAD(NamedLot, lot_id, lot_number, food_name);

// A row of `lot_status`.
struct DbLotStatus {
  int64_t id = 0;
  std::string code;
  std::optional<std::string> description;
};
MIRELVA_PAYLOAD(DbLotStatus, id, code, description);

// A `lots` row, its columns in table order. `expiration_date` is '' when the lot has no date.
struct DbLot {
  int64_t id = 0;
  std::string lot_uuid;
  int64_t supplier_id = 0;
  std::string number;
  int64_t food_id = 0;
  std::string lot_type;
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
  int64_t unit_of_measure_id = 0;
  std::optional<double> temp_detected;
  std::optional<double> temp_expected_min;
  std::optional<double> temp_expected_max;
  std::optional<std::string> notes;
  int64_t status_id = 0;
  std::string created_at;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbLot, id, lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date,
                unit_of_measure_id, temp_detected, temp_expected_min, temp_expected_max, notes, status_id, created_at,
                created_by);

// One lot of a food with stock left, as the ingredient and sale choices list it. Read by column
// name with inventory_repository::decode_available_lot.
// A lot with what is left of it, as a production's requirements and the lot choices offer it.
struct LotStock {
  int64_t lot_id = 0;
  std::string lot_number;
  std::optional<std::string> expiration_date;
  double quantity_available = 0;
};
MIRELVA_PAYLOAD(LotStock, lot_id, lot_number, expiration_date, quantity_available);

struct AvailableLotDto : LotStock {
  int64_t unit_of_measure_id = 0;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(AvailableLotDto, (LotStock), unit_of_measure_id, um_symbol);

// ---- the views of own-production lots

// Notes of the waste movement that books the part a quality control did not accept.
inline constexpr std::string_view kQualityControlWasteNotes = "Decurtazione controllo qualità";

// One food with own-production lots: how many, what they hold, the next expiry with stock.
struct ProducedFoodSummary {
  int64_t food_id = 0;
  std::string gtin;
  std::string food_name;
  int64_t unit_of_measure_id = 0;
  std::optional<std::string> um_symbol;
  std::optional<std::string> food_category;
  int64_t lots_count = 0;
  double total_quantity = 0;
  std::optional<std::string> next_expiration;
};
MIRELVA_PAYLOAD(ProducedFoodSummary, food_id, gtin, food_name, unit_of_measure_id, um_symbol, food_category, lots_count,
                total_quantity, next_expiration);

// One own-production lot of a food with its stock to two decimals.
struct ProductionWarehouseLot {
  int64_t lot_id = 0;
  std::string lot_number;
  std::optional<std::string> expiration_date;
  double available = 0;
  std::optional<std::string> um_symbol;
  int64_t recalled = 0;
  int64_t status_id = 0;
  std::optional<std::string> status_code;
};
MIRELVA_PAYLOAD(ProductionWarehouseLot, lot_id, lot_number, expiration_date, available, um_symbol, recalled, status_id,
                status_code);

// One own-production lot offered for quality control, with what was produced into it.
struct ProductionQcLot {
  int64_t lot_id = 0;
  std::string lot_number;
  std::optional<std::string> expiration_date;
  double produced = 0;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(ProductionQcLot, lot_id, lot_number, expiration_date, produced, um_symbol);

}  // namespace mirelva::models
