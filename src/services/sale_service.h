// Sales: recording, changing and deleting a sale with its lines and their 'sale' movements, the
// sale form's lookups and the sale queries. The page commands and the LAN routes call the same
// functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/json_writer.h"
#include "models/list_page.h"
#include "models/lot_models.h"
#include "models/sale_models.h"

namespace mirelva::services::sale_service {

inline constexpr std::string_view kCreatedText = "Vendita registrata con successo.";
inline constexpr std::string_view kUpdatedText = "Vendita aggiornata con successo.";
inline constexpr std::string_view kDeletedText = "Vendita eliminata con successo.";

// A customer id above zero and at least one line, then in one transaction: the lines checked
// (check_sale_lot), the sale, each line with its 'sale' movement in payload order, and the audit
// row (sales, INSERT). A customer without a `companies` row fails the insert (Database).
Result<std::string> create_sale(db::Pool& pool, const models::NewSaleDto& sale, Acting by);
// The same checks; in one transaction the sale's old movements and lines go before the new lines
// are checked (so the stock they are compared with includes what this sale had taken), the header
// is rewritten (NotFound when no sale has the id, everything rolled back), the new lines and
// movements are written and the audit row (sales, UPDATE) added.
Result<std::string> update_sale(db::Pool& pool, int64_t sale_id, const models::NewSaleDto& sale, Acting by);
// In one transaction the sale's 'sale' movements, its lines and the sale (NotFound when no sale
// has the id), and the audit row (sales, DELETE).
Result<std::string> delete_sale(db::Pool& pool, int64_t sale_id, Acting by);

// The lines' check, on the caller's transaction; reads only. Per line, in payload order, the
// first failing test wins: a quantity above zero, the lot's row, status 'active', type
// 'internal', a number beginning with a capital L, an expiry that is not before today (an expiry
// that is no whole "%Y-%m-%d" date is not expired), and stock for the sum of the quantities that
// the request's lines take from that lot.
Result<void> check_sale_lot(db::Connection& tx, const std::vector<models::NewSaleItemDto>& items);

Result<std::vector<models::DbSaleChannel>> get_sale_channels(db::Pool& pool);
Result<std::vector<models::SaleableFoodDto>> get_saleable_foods(db::Pool& pool);
Result<std::vector<models::AvailableLotDto>> get_saleable_lots(db::Pool& pool, int64_t food_id);

// At most `limit` sales of that list, with their lines, that follow the sale `after` (from the
// first when null), read in one short read of their own: the list read a page at a time.
Result<models::TextPage<models::SaleListKey>> get_sales_after(db::Pool& pool, const models::SaleListKey* after,
                                                              int64_t limit);
// Every sale with its lines, as the JSON text of a list of SaleWithItems (two statements: the
// lines are written as text grouped by sale, then each sale with its lines as the sales are read).
Result<models::JsonText> get_sales(db::Pool& pool);
// One page of that list, in its order: at most `limit` sales (1 ... kMaxSalesPerPage, required)
// after the first `offset` (0 or more, 0 when absent). Validation for a missing limit or a limit
// or offset out of range.
inline constexpr int64_t kMaxSalesPerPage = 1000;
Result<models::JsonText> get_sales_page(db::Pool& pool, std::optional<int64_t> offset, std::optional<int64_t> limit);
// The sale with its lines; NotFound when no sale (with an existing customer) has the id.
Result<models::SaleDetail> get_sale_by_id(db::Pool& pool, int64_t sale_id);

}  // namespace mirelva::services::sale_service
