// SQL of `sales`, `sale_items` and `sale_channels`, and of the saleable foods of the sale form.
// The writers run on the connection of the caller's open transaction (tx.conn()); the readers on
// any connection. The stock of the sold lots is read and written through inventory_repository.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/dashboard_models.h"
#include "models/sale_models.h"

namespace mirelva::repositories::sale_repository {

// ---- writers
// Inserts the sale's header (its seven columns); gives the new sale id.
Result<int64_t> insert_sale(db::Connection& c, const models::NewSaleDto& sale);
// Rewrites the header of the sale; gives the changed rows (0: no such sale).
Result<int64_t> update_sale(db::Connection& c, int64_t sale_id, const models::NewSaleDto& sale);
// Deletes the header; gives the deleted rows (0: no such sale). Its lines and movements go first.
Result<int64_t> delete_sale(db::Connection& c, int64_t sale_id);
Result<void> create_sale_item(db::Connection& c, int64_t sale_id, int64_t lot_id, double quantity,
                              std::optional<int64_t> unit_of_measure_id);
Result<void> delete_sale_items(db::Connection& c, int64_t sale_id);

// ---- sale form lookups
// Every channel, active or not, by name.
Result<std::vector<models::DbSaleChannel>> get_sale_channels(db::Connection& c);
// The foods with an own 'L' lot whose expiry is today or later, by name; stock and status are not
// looked at.
Result<std::vector<models::SaleableFoodDto>> get_saleable_foods(db::Connection& c);

// ---- sale queries
// A row handed to a visitor as it is read; its texts are valid until the visitor returns.
using RowVisitor = std::function<DbResult<void>(const db::Row&)>;
// Every sale whose customer row exists (or, with `sale_ids`, a JSON array of ids, only those),
// newest date first, equal dates by descending id: the columns of SaleHeader.
Result<void> for_each_sale(db::Connection& c, const std::optional<std::string>& sale_ids, const RowVisitor& visit);
// Every line whose lot and food rows exist (or only the lines of the sales of the JSON array
// `sale_ids`), in ascending line id: the columns of SaleItemView, then the line's sale id.
Result<void> for_each_sale_item(db::Connection& c, const std::optional<std::string>& sale_ids, const RowVisitor& visit);
// Every sale for_each_sale lists, in its order: `sale` for the sale's row, then `line` for each of
// its lines as for_each_sale_item lists them but in descending line id, then `end`.
Result<void> for_each_sale_with_items(db::Connection& c, const RowVisitor& sale, const RowVisitor& line,
                                      const std::function<DbResult<void>()>& end);
// Every line, listed or not (what the list's text is sized for).
Result<int64_t> count_sale_items(db::Connection& c);
// The lines of one sale after the line `after_line` (0: from the first), in ascending line id, as
// for_each_sale_item lists them, until `visit` answers false.
Result<void> for_each_item_of_sale(db::Connection& c, int64_t sale_id, int64_t after_line,
                                   const std::function<DbResult<bool>(const db::Row&)>& visit);
// The keys of at most `limit` of the sales for_each_sale lists, in its order, that follow the
// sale `after` (from the first when null). The order puts the sales without a date (NULL) after
// every dated one, by descending id.
Result<std::vector<models::SaleListKey>> get_sale_keys_after(db::Connection& c, const models::SaleListKey* after,
                                                             int64_t limit);
// The ids of one page of the sales for_each_sale lists, in its order.
Result<std::vector<int64_t>> get_sale_page_ids(db::Connection& c, int64_t offset, int64_t limit);
// Every sale, listed or not (what the list's text is sized for).
Result<int64_t> count_sales(db::Connection& c);
// The sale for editing; none when no sale with an existing customer has that id.
Result<std::optional<models::SaleDetailHeader>> get_sale_by_id(db::Connection& c, int64_t sale_id);
// The sale's lines whose lot and food rows exist, in ascending line id.
Result<std::vector<models::SaleDetailItem>> get_sale_items(db::Connection& c, int64_t sale_id);

// ---- lot usage counts: whether a lot has been sold (deleting a production or a quality control
// refuses a sold lot). Neither checks that the lot exists.
Result<int64_t> count_sale_items_by_lot(db::Connection& c, int64_t lot_id);
Result<int64_t> count_sale_movements_by_lot(db::Connection& c, int64_t lot_id);

// ---- dashboard
// Sales with a sale date per "YYYY-MM" month (the date's strftime label; a date SQLite cannot read gives ""),
// from `start` ("%Y-%m-%d", compared as text) on, months without rows left out, by label.
Result<std::vector<models::ChartPoint>> count_sales_per_month(db::Connection& c, const std::string& start);
}  // namespace mirelva::repositories::sale_repository
