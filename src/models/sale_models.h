// Sales: the payload of a sale with its lines, the sale form's lookups and the sales as listed
// and read for editing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/coded_list_models.h"
#include "models/payload.h"

namespace mirelva::models {

// One sold lot quantity; the unit is copied unchanged into the line and its movement.
struct NewSaleItemDto {
  int64_t lot_id = 0;
  double quantity = 0;
  std::optional<int64_t> unit_of_measure_id;
};
MIRELVA_PAYLOAD(NewSaleItemDto, lot_id, quantity, unit_of_measure_id);

// The argument `data` of `create_sale` and `update_sale`, and the body of POST and PUT
// /api/sales. `sale_date` is stored as given.
struct NewSaleDto {
  int64_t customer_id = 0;
  std::optional<std::string> document_number;
  std::string sale_date;
  std::optional<std::string> notes;
  std::optional<std::string> pos_receipt_number;
  std::optional<std::string> service_point;
  std::optional<int64_t> sale_channel_id;
  std::vector<NewSaleItemDto> items;
};
MIRELVA_PAYLOAD(NewSaleDto, customer_id, document_number, sale_date, notes, pos_receipt_number, service_point,
                sale_channel_id, items);

// A `sale_channels` row, its columns in table order.
struct DbSaleChannel : CodedListRow {};
MIRELVA_PAYLOAD(DbSaleChannel, (CodedListRow));

// A food with at least one own lot that may still be sold.
struct SaleableFoodDto {
  int64_t food_id = 0;
  std::string gtin;
  std::string name;
  int64_t default_unit_of_measure_id = 0;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(SaleableFoodDto, food_id, gtin, name, default_unit_of_measure_id, um_symbol);

// A sale line as listed under its sale.
struct SaleItemView {
  int64_t id = 0;
  int64_t lot_id = 0;
  std::string lot_number;
  std::string food_name;
  std::string gtin;
  double quantity = 0;
  std::optional<int64_t> unit_of_measure_id;
  std::optional<std::string> um_symbol;
};
MIRELVA_PAYLOAD(SaleItemView, id, lot_id, lot_number, food_name, gtin, quantity, unit_of_measure_id, um_symbol);

// A listed line with the sale it belongs to, read to group the lines; the answer drops `sale_id`.
struct SaleItemRow : SaleItemView {
  int64_t sale_id = 0;
};
MIRELVA_PAYLOAD(SaleItemRow, (SaleItemView), sale_id);

// A sale as listed, without its lines.
struct SaleHeader {
  int64_t id = 0;
  int64_t customer_id = 0;
  std::string customer_name;
  std::optional<std::string> document_number;
  std::string sale_date;
  std::optional<std::string> sale_channel_name;
};
MIRELVA_PAYLOAD(SaleHeader, id, customer_id, customer_name, document_number, sale_date, sale_channel_name);

// Where a sale stands in the list's order: its date as stored (none when NULL) and its id; and,
// when the sale is written only in part, the id of its last line written (0: none yet).
struct SaleListKey {
  std::optional<std::string> sale_date;
  int64_t id = 0;
  std::optional<int64_t> line_after;
};

// An element of the `get_sales` answer: the sale and its lines in ascending line id.
struct SaleWithItems : SaleHeader {
  std::vector<SaleItemView> items;
};
MIRELVA_PAYLOAD(SaleWithItems, (SaleHeader), items);

// A line of the sale read for editing: the listed line with the lot's food.
struct SaleDetailItem : SaleItemView {
  int64_t food_id = 0;
};
MIRELVA_PAYLOAD(SaleDetailItem, id, food_id, lot_id, lot_number, food_name, gtin, quantity, unit_of_measure_id,
                um_symbol);

// The sale read for editing, without its lines.
struct SaleDetailHeader : SaleHeader {
  std::optional<int64_t> sale_channel_id;
};
MIRELVA_PAYLOAD(SaleDetailHeader, id, customer_id, customer_name, document_number, sale_date, sale_channel_id,
                sale_channel_name);

// The answer of `get_sale_by_id`.
struct SaleDetail : SaleDetailHeader {
  std::vector<SaleDetailItem> items;
};
MIRELVA_PAYLOAD(SaleDetail, (SaleDetailHeader), items);

}  // namespace mirelva::models
