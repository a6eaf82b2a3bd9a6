// SQL of `inventory_movements`: the stock formulas, the movement writers and deleters that the
// flows call inside their transactions (inventory_repository.cpp), the warehouse views of received
// lots (inventory_warehouse_views.cpp) and the dashboard's stock sums (inventory_stock_sums.cpp).
// The stock of a lot is never stored; every reader of it goes through the formulas here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/dashboard_models.h"
#include "models/delivery_models.h"
#include "models/inventory_models.h"
#include "models/lot_models.h"

namespace mirelva::repositories::inventory_repository {

// ---- stock formulas, as SQL for the queries of other subjects
// The stock of a lot over the movements of alias `m` (an aggregate, always REAL): 'incoming',
// 'production_output', 'return' and 'adjustment' add, 'sale', 'production_input' and 'waste'
// subtract, any other type counts 0; no movement gives 0.0. Read to the millionth.
std::string lot_stock_sum(std::string_view m);
// The stock of the lot whose id is the SQL expression `lot_id` (for instance "l.id"), as a
// scalar subquery.
std::string lot_stock_of(std::string_view lot_id);

// The stock of a lot (0.0 without movements). Inside a transaction it sees the caller's own
// movements.
Result<double> get_lot_availability(db::Connection& c, int64_t lot_id);

// A lot whose stock is below 0 (beyond a rounding margin): its number and its stock.
struct NegativeStock {
  std::string lot_number;
  double stock = 0;
};
// The first of `lot_ids` whose stock is below 0, if any; inside a transaction it sees the
// caller's own movements, so a flow can check what it is about to commit.
Result<std::optional<NegativeStock>> find_negative_stock(db::Connection& c, const std::vector<int64_t>& lot_ids);

// A row of the available-lot queries, read by column name; `quantity_available` must be REAL
// (compute it with lot_stock_sum), the integers INTEGER and the texts TEXT or NULL.
DbResult<models::AvailableLotDto> decode_available_lot(const db::Row& r);

// ---- writers and deleters (run on the caller's transaction)
// A 'sale' movement of the lot dated now, for the sale `sale_id`; an absent unit is NULL.
Result<void> create_sale_movement(db::Connection& c, int64_t lot_id, double quantity,
                                  std::optional<int64_t> unit_of_measure_id, int64_t sale_id, Acting by);
// The 'waste' movement that writes off a recalled lot, dated now, for the recall `recall_id`.
Result<void> create_recall_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                          int64_t unit_of_measure_id, int64_t recall_id, Acting by);
// The withdrawal movements of the lot written for the recall `recall_id` (type 'waste', origin
// the recall, the recall's notes), deleted; a quality-control waste with the same origin number
// stays.
Result<void> delete_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t recall_id);
// The withdrawal movements of the lot written for the recall `from`, handed to the recall `to`.
Result<void> move_recall_waste_movements(db::Connection& c, int64_t lot_id, int64_t from, int64_t to, Acting by);
// The 'waste' movement that writes off a placement closed by a temperature incident, dated
// `date` as sent (also its updated_at), without origin; gives its id.
Result<int64_t> create_temperature_waste_movement(db::Connection& c, int64_t lot_id, double quantity,
                                                  int64_t unit_of_measure_id, const std::string& date, Acting by);
// The 'waste' movement of a quality-control entry `entry_id`, dated now.
Result<void> create_qc_waste_movement(db::Connection& c, int64_t lot_id, double quantity, int64_t unit_of_measure_id,
                                      int64_t entry_id, Acting by);
// The 'waste' movement of a quality-control entry, told apart from other waste of the same lot
// with the same origin number (a recall's withdrawal) by its notes.
Result<void> delete_qc_waste_movement(db::Connection& c, int64_t lot_id, int64_t entry_id);
// Deletes the movement `id` when it is a 'waste' movement of the lot; gives the deleted rows.
Result<int64_t> delete_waste_movement_by_id(db::Connection& c, int64_t id, int64_t lot_id);
// The 'production_output' movement of an own lot, dated `date`, for the batch `batch_id`.
Result<void> create_production_output_movement(db::Connection& c, int64_t lot_id, double quantity,
                                               int64_t unit_of_measure_id, const std::string& date, int64_t batch_id,
                                               Acting by);
// A 'production_input' movement taking `quantity` from an ingredient lot for the batch `batch_id`.
Result<void> create_production_input_movement(db::Connection& c, const std::string& date, int64_t lot_id,
                                              double quantity, int64_t unit_of_measure_id, int64_t batch_id, Acting by);
// The lot's movements other than those of one type caused by one record.
Result<int64_t> count_other_movements(db::Connection& c, int64_t lot_id, std::string_view movement_type,
                                      int64_t origin_id);
// The 'incoming' movement of a delivery line: the line's accepted quantity and unit on the lot,
// dated now, the delivery document as its origin; nothing when the quantity is not above 0.
Result<void> create_movement(db::Connection& c, const models::LotDto& line, int64_t lot_id,
                             int64_t delivery_document_id, Acting by);
// The lot's 'incoming' movements brought by one delivery document, in id order.
struct IncomingMovement {
  int64_t id = 0;
  double quantity = 0;
  std::optional<int64_t> unit_of_measure_id;
};
MIRELVA_PAYLOAD(IncomingMovement, id, quantity, unit_of_measure_id);
Result<std::vector<IncomingMovement>> get_incoming_movements(db::Connection& c, int64_t lot_id,
                                                             int64_t delivery_document_id);
// Corrects the quantity and unit of a movement in place; its date stays.
Result<void> update_movement_quantity(db::Connection& c, int64_t id, double quantity, int64_t unit_of_measure_id,
                                      Acting by);
Result<void> delete_movement_by_id(db::Connection& c, int64_t id);
// Every 'sale' movement of the sale, whatever the lot.
Result<void> delete_sale_movements(db::Connection& c, int64_t sale_id);
// The lot's 'incoming' movements brought by one delivery document.
Result<void> delete_incoming_movement(db::Connection& c, int64_t lot_id, int64_t delivery_document_id);
// The lot's 'incoming' movements of every delivery document.
Result<int64_t> count_incoming_movements(db::Connection& c, int64_t lot_id);
// The lot's movements of one type caused by one record.
Result<void> delete_movement(db::Connection& c, int64_t lot_id, std::string_view movement_type, int64_t origin_id);

// ---- movements of one lot
// Every movement of the lot, any type, by date then id, each labelled with the code of its
// record: the batch of a production movement, the sale's document number, the protocol of the
// quality control whose entry booked a quality-control waste; "" otherwise.
Result<std::vector<models::ProductionLotMovement>> get_production_lot_movements(db::Connection& c, int64_t lot_id);

// ---- warehouse views of received lots
// Per purchased food, ascending by name: what came in, went out and is left.
Result<std::vector<models::WarehouseSituationDto>> get_warehouse_situation(db::Connection& c);
// The movements of the received lots of the food with that GTIN (as given), newest first.
Result<std::vector<models::WarehouseDetailDto>> get_warehouse_detail(db::Connection& c, const std::string& gtin);

// ---- dashboard
// The dashboard's own stock of a lot, different from the lot stock above: 'incoming' and
// 'production_output' add, 'sale', 'waste', 'production_input' and 'return' subtract, every other
// type ('adjustment' among them) counts 0. Lots of every unit of measure are summed together.
struct StockSummary {
  int64_t lots = 0;     // lots whose dashboard stock is above 0
  double quantity = 0;  // the sum of those stocks
};
// The lots in stock added up: all of them, and per category of their food (std::nullopt: foods
// without a category or whose category row is missing), the categories in id order, none first.
struct CategorySum {
  std::optional<int64_t> category_id;
  int64_t lots = 0;
  double quantity = 0;
};
struct StockSums {
  StockSummary all;
  std::vector<CategorySum> categories;
};
struct StockSumsRead {
  StockSums sums;
  // Each food category's label (COALESCE(NULLIF(name, ''), 'Altro')), every category a food refers to.
  std::vector<std::pair<std::optional<int64_t>, std::string>> labels;
  // The running sums to keep (keep_stock_sums), by the lot they run through.
  std::vector<std::pair<int64_t, StockSums>> to_keep;
};
// The lots in stock added up in lot order from the kept rows of stock_sums on, each lot added to the
// sums the way SQLite's SUM adds values, so the sums are those of one statement over every lot.
Result<StockSumsRead> read_stock_sums(db::Connection& c);
// Keeps the running sums read; in the reader's transaction (a file changed since the transaction
// began refuses the write, and nothing is kept). Older rows that are no stride's are dropped.
DbResult<void> keep_stock_sums(db::Connection& c, const std::vector<std::pair<int64_t, StockSums>>& rows);
// The positive dashboard stocks summed per food category, largest first; foods without a
// category (or whose category row is missing) form one group "Altro", each category with an
// empty name its own "Altro". A lot without its lot or food row drops out.
std::vector<models::CategoryPoint> stock_by_category(const StockSumsRead& read);
}  // namespace mirelva::repositories::inventory_repository
