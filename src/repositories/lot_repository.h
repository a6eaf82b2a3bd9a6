// SQL of the `lots` table, its statuses and status history. Every operation runs on the
// connection it is given: a pooled connection, or the connection of the caller's open
// transaction (tx.conn()), whose uncommitted changes it then sees and takes part in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"
#include "models/lot_models.h"

namespace mirelva::repositories::lot_repository {

// The lot with that id; no row is a Database failure (the row-not-found error), not NotFound.
Result<models::DbLot> get_lot_by_id(db::Connection& c, int64_t lot_id);
// The lot with that id, or none.
Result<std::optional<models::DbLot>> find_lot_by_id(db::Connection& c, int64_t lot_id);
// Lot ids of the lines of a delivery document that carry a lot, one per line, unordered.
Result<std::vector<int64_t>> get_lot_ids_by_delivery_document(db::Connection& c, int64_t delivery_document_id);
// Production ingredient rows that consumed the lot.
Result<int64_t> count_lot_production_uses(db::Connection& c, int64_t lot_id);
// Placement rows of the lot, open and closed.
Result<int64_t> count_lot_storage(db::Connection& c, int64_t lot_id);
// The lots of a food that can still be consumed: status 'active', at least one movement and a
// stock above 0, by expiry date (lots without a date first), then number. Each row carries the
// lot's stock, its unit and the unit's symbol; '' as expiry reads as none. Inside a transaction
// pass its connection: the stock then counts the caller's own movements.
Result<std::vector<models::AvailableLotDto>> get_available_lots_by_food(db::Connection& c, int64_t food_id);
// ---- own production
struct InternalLot {
  std::string lot_uuid;
  int64_t supplier_id = 0;
  std::string number;
  int64_t food_id = 0;
  std::string production_date;
  std::string expiration_date;  // '' for no date
  int64_t unit_of_measure_id = 0;
  int64_t created_by = 0;
  int64_t status_id = 0;
};
// Inserts an own-production lot (type 'internal', no notes); gives the new id.
Result<int64_t> create_internal_lot(db::Connection& c, const InternalLot& lot);
// Whether an own-production lot already carries that number.
Result<bool> internal_lot_number_exists(db::Connection& c, const std::string& number);
// Every placement of the lot, open or closed.
Result<void> delete_lot_storage_by_lot(db::Connection& c, int64_t lot_id);
// ---- views of own-production lots ('' as expiry reads as none; undated lots come last)
// Per food with at least one internal lot (any status, any stock), by food name.
Result<std::vector<models::ProducedFoodSummary>> get_production_warehouse(db::Connection& c);
// The internal lots of a food, any status: by expiry, undated last, then number.
Result<std::vector<models::ProductionWarehouseLot>> get_production_warehouse_lots(db::Connection& c, int64_t food_id);
// The internal lots of a food, any status and stock, with what was produced into each.
Result<std::vector<models::ProductionQcLot>> get_production_qc_lots(db::Connection& c, int64_t food_id);
// Deletes the row; succeeds when none matched. The caller has removed every reference first.
Result<void> delete_lot(db::Connection& c, int64_t lot_id);
// ---- received lots
// The lot of that food, supplier and number (the first the database yields), if any.
Result<std::optional<models::DbLot>> find_lot_by_food_supplier_number(db::Connection& c, int64_t food_id,
                                                                      int64_t supplier_id, const std::string& number);
// Inserts a received lot ('incoming', status 1) from a delivery line: supplier, number, dates,
// unit, temperatures and notes of the line (absent values NULL, an absent expiry ''). Gives the id.
Result<int64_t> create_lot(db::Connection& c, const models::LotDto& line, int64_t food_id, Acting by);
// Rewrites supplier, number, dates, unit and temperatures of a received lot from a line.
Result<void> update_received_lot(db::Connection& c, int64_t lot_id, const models::LotDto& line);
// Records that name the lot besides its 'incoming' movements, its delivery lines and its
// placements: movements of every other type, sale lines, recalls, quality controls, production
// batches (as ingredient or output), lot compositions, temperature incidents and status changes.
Result<int64_t> count_lot_other_records(db::Connection& c, int64_t lot_id);

// Every status row, by id.
Result<std::vector<models::DbLotStatus>> get_lot_statuses(db::Connection& c);
// The id of a status code; none when the code has no row. Inside a transaction pass its
// connection: the lookup then needs no second connection of the pool.
Result<std::optional<int64_t>> get_lot_status_id_by_code(db::Connection& c, std::string_view code);
Result<void> update_lot_status(db::Connection& c, int64_t lot_id, int64_t status_id);
// Appends one history row; an absent reason is stored as NULL.
Result<void> create_lot_status_history(db::Connection& c, int64_t lot_id, int64_t old_status, int64_t new_status,
                                       Acting by, const std::optional<std::string>& reason);

// The food's own 'L' lots that may be sold: at least one movement, an expiry today or later, stock
// above zero; the lot status is not looked at. Soonest expiry first, then by number.
Result<std::vector<models::AvailableLotDto>> get_saleable_lots_by_food(db::Connection& c, int64_t food_id);

// ---- dashboard
// Lots whose status code is neither 'active' nor 'expired' (a status id without a row: not counted).
Result<int64_t> count_lots_needing_action(db::Connection& c);
// 'active' lots of either type expiring from `from` to `to` ("%Y-%m-%d", compared as text).
Result<int64_t> count_expiring_lots(db::Connection& c, const std::string& from, const std::string& to);
// Received lots still to be placed: what their 'incoming' movements brought together exceeds the
// quantity of their open placements, and their stock is above 0.
Result<int64_t> count_lots_awaiting_storage(db::Connection& c);
}  // namespace mirelva::repositories::lot_repository
