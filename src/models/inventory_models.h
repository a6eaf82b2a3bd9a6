// Inventory movements and the warehouse views of received lots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// Movement types. The sign of each in a lot's stock is given by the stock formula of
// inventory_repository, the one place that knows it.
inline constexpr std::string_view kMoveIncoming = "incoming";
inline constexpr std::string_view kMoveProductionOutput = "production_output";
inline constexpr std::string_view kMoveProductionInput = "production_input";
inline constexpr std::string_view kMoveSale = "sale";
inline constexpr std::string_view kMoveWaste = "waste";
inline constexpr std::string_view kMoveReturn = "return";
inline constexpr std::string_view kMoveAdjustment = "adjustment";

// Notes of the waste movement that writes off a recalled lot.
inline constexpr std::string_view kRecallWasteNotes = "Quantità rimossa per richiamo (ritiro)";
inline constexpr std::string_view kTemperatureWasteNotes = "Eliminazione per anomalia temperatura";

// Stock of one purchased food over the movements of its received lots.
struct WarehouseSituationDto {
  int64_t food_id = 0;
  std::string gtin;
  std::string food_name;
  int64_t producer_id = 0;
  std::string producer_name;
  double quantity_in = 0;
  double quantity_out = 0;
  double quantity_available = 0;
};
MIRELVA_PAYLOAD(WarehouseSituationDto, food_id, gtin, food_name, producer_id, producer_name, quantity_in, quantity_out,
                quantity_available);

// One movement of a received lot of a food; the quantity as stored (positive).
struct WarehouseDetailDto {
  int64_t lot_id = 0;
  std::string lot_number;
  int64_t supplier_id = 0;
  std::string supplier_name;
  std::string movement_type;
  double quantity = 0;
  std::string movement_date;
};
MIRELVA_PAYLOAD(WarehouseDetailDto, lot_id, lot_number, supplier_id, supplier_name, movement_type, quantity,
                movement_date);

// One movement of a lot, with the code of the record it comes from ("" when none).
struct ProductionLotMovement {
  int64_t id = 0;
  int64_t lot_id = 0;
  std::string movement_type;
  double quantity = 0;
  std::string movement_date;
  std::optional<std::string> notes;
  std::optional<std::string> um_symbol;
  std::string origin_label;
};
MIRELVA_PAYLOAD(ProductionLotMovement, id, lot_id, movement_type, quantity, movement_date, notes, um_symbol,
                origin_label);

}  // namespace mirelva::models
