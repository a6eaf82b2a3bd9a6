// Tracing: a lot of a backward or forward trace with its sale lines, and the pickers' suppliers
// and lots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/lot_models.h"
#include "models/payload.h"

namespace mirelva::models {

// One sale line of a traced lot.
struct TracedLotSale {
  std::optional<std::string> customer_name;
  std::optional<std::string> document_number;
  std::optional<std::string> sale_date;
  double quantity = 0;
};
MIRELVA_PAYLOAD(TracedLotSale, customer_name, document_number, sale_date, quantity);

// A lot offered by the pickers.
struct TraceableLot : NamedLot {
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
};
MIRELVA_PAYLOAD(TraceableLot, (NamedLot), production_date, expiration_date);

// One lot of a trace; `sales` only forward, newest first. The forward trace writes these keys (and
// those of TracedLotSale) itself, straight from the rows, in this order.
struct TracedLot : TraceableLot {
  std::string supplier_name;
  int64_t depth = 0;
  bool is_root = false;
  std::vector<TracedLotSale> sales;
  std::optional<std::string> status_code;
};
MIRELVA_PAYLOAD(TracedLot, lot_id, lot_number, food_name, supplier_name, production_date, expiration_date, depth,
                is_root, sales, status_code);

// A company that supplied at least one received lot.
struct TraceableSupplier {
  int64_t id = 0;
  std::string name;
};
MIRELVA_PAYLOAD(TraceableSupplier, id, name);

}  // namespace mirelva::models
