/*
 * Writes sales and their lines and reads them back in three ways: as whole vectors, as rows
 * streamed to a visitor, and as pages of ids or keys. The list readers are built from the same SQL
 * pieces, so they share one order and one rule for which sales and lines are listed. The largest
 * reader merges two ordered streams, sales and lines, so that it need not run a query per sale.
 * Writers open no transaction and touch no stock, so the caller must group them with the stock
 * changes.
 */
#include "repositories/sale_repository.h"

#include <sqlite3.h>

#include <unordered_set>

#include "db/rows.h"

namespace mirelva::repositories::sale_repository {

Result<int64_t> insert_sale(db::Connection& c, const models::NewSaleDto& s) {
  TRY(
      c.execute("INSERT INTO sales (customer_id, document_number, sale_date, notes, pos_receipt_number, service_point, "
                "sale_channel_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                s.customer_id, s.document_number, s.sale_date, s.notes, s.pos_receipt_number, s.service_point,
                s.sale_channel_id));
  // Belongs to the last insert on this connection, so it has to be read before the lines are
  // inserted.
  return c.last_insert_rowid();
}

// SQLite counts a matched row as changed even when the new values equal the old ones, so resaving
// an unedited sale still gives 1.
Result<int64_t> update_sale(db::Connection& c, int64_t sale_id, const models::NewSaleDto& s) {
  return TRY(c.execute(
      "UPDATE sales SET customer_id = ?, document_number = ?, sale_date = ?, notes = ?, pos_receipt_number = ?, "
      "service_point = ?, sale_channel_id = ? WHERE id = ?",
      s.customer_id, s.document_number, s.sale_date, s.notes, s.pos_receipt_number, s.service_point, s.sale_channel_id,
      sale_id));
}

Result<int64_t> delete_sale(db::Connection& c, int64_t sale_id) {
  return TRY(c.execute("DELETE FROM sales WHERE id = ?", sale_id));
}

Result<void> create_sale_item(db::Connection& c, int64_t sale_id, int64_t lot_id, double quantity,
                              std::optional<int64_t> unit_of_measure_id) {
  // A line without a unit is accepted, and the item readers keep it because they join the units
  // with LEFT JOIN.
  TRY(c.execute("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (?, ?, ?, ?)", sale_id,
                lot_id, quantity, unit_of_measure_id));
  return {};
}

Result<void> delete_sale_items(db::Connection& c, int64_t sale_id) {
  // The statement names only sale_items; rows of inventory_movements, which
  // count_sale_movements_by_lot counts, are not deleted by it.
  TRY(c.execute("DELETE FROM sale_items WHERE sale_id = ?", sale_id));
  return {};
}

Result<std::vector<models::DbSaleChannel>> get_sale_channels(db::Connection& c) {
  // The column list is generated from the same model that decode_row fills, so the two stay in
  // step.
  static const std::string sql = "SELECT " + db::columns<models::DbSaleChannel>() + " FROM sale_channels ORDER BY name";
  return TRY(c.query(sql, db::decode_row<models::DbSaleChannel>));
}

Result<std::vector<models::SaleableFoodDto>> get_saleable_foods(db::Connection& c) {
  // DISTINCT folds a food with several matching lots into one row. The comparison uses the local
  // day, so a lot that expires today still makes its food saleable.
  return TRY(
      c.query("SELECT DISTINCT f.id AS food_id, f.gtin, f.name, f.default_unit_of_measure_id, um.symbol AS um_symbol "
              "FROM foods f JOIN lots l ON l.food_id = f.id "
              "LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id "
              "WHERE l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.expiration_date IS NOT NULL "
              "AND l.expiration_date >= date('now', 'localtime') ORDER BY f.name",
              db::decode_row<models::SaleableFoodDto>));
}

namespace {
// The strings of this block are initialised in the order they are written, so a string must stand
// below the pieces it is joined from. The inner join on companies decides which sales are listed,
// and s.id must stay the first column because for_each_sale_with_items reads it by position.
const std::string kSaleColumns =
    "SELECT s.id, s.customer_id, c.legal_name AS customer_name, s.document_number, s.sale_date, "
    "sc.name AS sale_channel_name FROM sales s JOIN companies c ON c.id = s.customer_id "
    "LEFT JOIN sale_channels sc ON sc.id = s.sale_channel_id ";
// SQLite sorts NULL below every value, so descending order puts undated sales last. The id settles
// equal dates, which gives each sale one fixed place; paging by key relies on that.
const std::string kSaleOrder = "ORDER BY s.sale_date DESC, s.id DESC";
const std::string kSalesSql = kSaleColumns + kSaleOrder;
// The whole id list travels as one JSON text such as "[3,8]", so the statement has a fixed text
// for any number of ids. IN ignores repeats and the order of the array, and "[]" lists nothing.
const std::string kSalesOfSql = kSaleColumns + "WHERE s.id IN (SELECT value FROM json_each(?1)) " + kSaleOrder;
// The same order on the date's index, whatever the planner would guess about the companies.
const std::string kSalePageSql =
    "SELECT s.id FROM sales s INDEXED BY idx_sales_date JOIN companies c ON c.id = s.customer_id " + kSaleOrder +
    " LIMIT ?1 OFFSET ?2";

// The keys of the list, on the date's index the same way. Each page starts after the last key
// read: among the dated sales by (date, id) descending, then among the undated ones by id.
const std::string kSaleKeys =
    "SELECT s.id, s.sale_date FROM sales s INDEXED BY idx_sales_date JOIN companies c ON c.id = s.customer_id ";
const std::string kFirstSaleKeysSql = kSaleKeys + kSaleOrder + " LIMIT ?1";
// The first condition gives the index a range to start from, and the second cuts off what was
// already read on that date. After (2024-05-10, 42), sale 41 of the same day and sale 99 of
// 2024-05-09 follow, while sale 43 of the same day does not. Undated sales fail the comparison and
// are left to the next query.
const std::string kDatedSaleKeysSql =
    kSaleKeys + "WHERE s.sale_date <= ?1 AND (s.sale_date < ?1 OR s.id < ?2) " + kSaleOrder + " LIMIT ?3";
const std::string kUndatedSaleKeysSql =
    kSaleKeys + "WHERE s.sale_date IS NULL AND s.id < ?1 " + kSaleOrder + " LIMIT ?2";

// A NULL date stays absent instead of becoming "", because get_sale_keys_after chooses its query
// by whether the date is there.
DbResult<models::SaleListKey> decode_sale_key(const db::Row& r) {
  models::SaleListKey key;
  key.id = r.int64(0);
  if (!r.is_null(1)) key.sale_date = TRY(r.get<std::string>(1));
  return key;
}

// The sale id comes last, after the columns of the item view; kItemSaleColumn holds its position.
const std::string kItemColumns =
    "SELECT si.id, si.lot_id, l.number AS lot_number, f.name AS food_name, f.gtin, si.quantity, "
    "si.unit_of_measure_id, um.symbol AS um_symbol, si.sale_id FROM sale_items si "
    "JOIN lots l ON l.id = si.lot_id JOIN foods f ON f.id = l.food_id "
    "LEFT JOIN units_of_measure um ON um.id = si.unit_of_measure_id ";
const std::string kItemsSql = kItemColumns + "ORDER BY si.id";
const std::string kItemsOfSql = kItemColumns + "WHERE si.sale_id IN (SELECT value FROM json_each(?1)) ORDER BY si.id";
const std::string kItemsOfSaleSql = kItemColumns + "WHERE si.sale_id = ?1 ORDER BY si.id";
const std::string kItemsOfSaleAfterSql = kItemColumns + "WHERE si.sale_id = ?1 AND si.id > ?2 ORDER BY si.id";
// Every line grouped by sale: the sale index read backwards, the sales and each sale's lines by
// descending id (no sorting).
const std::string kItemsBySaleSql = kItemColumns + "ORDER BY si.sale_id DESC, si.id DESC";
const std::string kItemsOfSaleDescSql = kItemColumns + "WHERE si.sale_id = ?1 ORDER BY si.id DESC";
// Zero-based position of si.sale_id in kItemColumns, with eight columns before it. Adding or
// moving a column there means changing this number, or the merge would group lines by another
// value.
constexpr int kItemSaleColumn = 8;

// Steps to the end of the statement; an error from a step or from the visitor stops the loop and
// becomes the result.
Result<void> visit_rows(db::Statement& st, const RowVisitor& visit) {
  while (TRY(st.step())) TRY(visit(st.row()));
  return {};
}
}  // namespace

Result<void> for_each_sale(db::Connection& c, const std::optional<std::string>& sale_ids, const RowVisitor& visit) {
  // Only the filtered statement has a placeholder, so the bind below must depend on the same
  // condition.
  auto st = TRY(sale_ids ? c.prepare(kSalesOfSql) : c.prepare(kSalesSql));
  if (sale_ids) TRY(st.bind(1, *sale_ids));
  return visit_rows(st, visit);
}

Result<void> for_each_sale_item(db::Connection& c, const std::optional<std::string>& sale_ids,
                                const RowVisitor& visit) {
  auto st = TRY(sale_ids ? c.prepare(kItemsOfSql) : c.prepare(kItemsSql));
  if (sale_ids) TRY(st.bind(1, *sale_ids));
  return visit_rows(st, visit);
}

// To resume, pass the id of the last line visited: 17 continues with the first id above 17. The
// line for which `visit` answers false has already been handed over, so it counts as visited.
Result<void> for_each_item_of_sale(db::Connection& c, int64_t sale_id, int64_t after_line,
                                   const std::function<DbResult<bool>(const db::Row&)>& visit) {
  auto st = TRY(c.prepare(kItemsOfSaleAfterSql));
  TRY(st.bind(1, sale_id));
  TRY(st.bind(2, after_line));
  while (TRY(st.step()))
    if (!TRY(visit(st.row()))) break;
  return {};
}

// Take sales listed as 9, 7, 8, where 8 has an earlier date than 7, with lines walked for 9, 8, 7.
// Sale 9 takes its lines from the walk; sale 7 makes the walk skip those of 8 and then takes its
// own; sale 8 is found in `passed` and is read through its own query.
Result<void> for_each_sale_with_items(db::Connection& c, const RowVisitor& sale, const RowVisitor& line,
                                      const std::function<DbResult<void>()>& end) {
  // The list's order is by date, which for sales written as they happen is the order of their ids:
  // one walk of the lines grouped by descending sale id then meets each sale's lines as the sale
  // comes, with no statement run per sale. A sale whose lines the walk has gone past before its
  // turn (it is dated before sales written after it) has its lines found on the sale index, as is
  // every sale's when none is in order.
  auto sales = TRY(c.prepare(kSalesSql));
  auto walk = TRY(c.prepare(kItemsBySaleSql));
  auto of_sale = TRY(c.prepare(kItemsOfSaleDescSql));
  // Sale ids whose lines the walk has skipped. The walk cannot go back, so these sales must be
  // read through `of_sale`.
  std::unordered_set<int64_t> passed;
  // True while the walk stands on a line not yet handled. Its columns may be read only then, so
  // each step has to update it.
  bool more = TRY(walk.step());
  // The walk's next line's sale, or none: a line whose sale id is not an integer belongs to no
  // listed sale and is stepped over.
  auto next_sale = [&]() -> DbResult<std::optional<int64_t>> {
    while (more && sqlite3_column_type(walk.raw(), kItemSaleColumn) != SQLITE_INTEGER) more = TRY(walk.step());
    if (!more) return std::nullopt;
    // Reads the current line without moving past it, so calling next_sale again gives the same
    // sale until the walk is stepped.
    return sqlite3_column_int64(walk.raw(), kItemSaleColumn);
  };
  while (TRY(sales.step())) {
    const db::Row row = sales.row();
    const int64_t id = row.int64(0);
    TRY(sale(row));
    // Lines of sales after this one in id order, met first: theirs are looked up when they come.
    std::optional<int64_t> at = TRY(next_sale());
    // Ids descend in the walk, so a larger id here belongs to a sale listed later or not listed at
    // all. When `at` is smaller than `id`, the walk waits: the current sale has no lines left in
    // it.
    while (at && *at > id) {
      // Recorded before its lines are skipped, since `at` is replaced afterwards.
      passed.insert(*at);
      while (more && sqlite3_column_type(walk.raw(), kItemSaleColumn) == SQLITE_INTEGER &&
             sqlite3_column_int64(walk.raw(), kItemSaleColumn) == *at)
        more = TRY(walk.step());
      at = TRY(next_sale());
    }
    if (passed.contains(id)) {
      // SQLite refuses to bind a statement that has been stepped and not reset, and this one is
      // reused for each passed sale.
      sqlite3_reset(of_sale.raw());
      TRY(of_sale.bind(1, id));
      TRY(visit_rows(of_sale, line));
    } else {
      while (at && *at == id) {
        // The visitor must finish before the step below, which invalidates the texts of the row.
        TRY(line(walk.row()));
        more = TRY(walk.step());
        at = TRY(next_sale());
      }
    }
    // Runs for a sale without lines too, so each `sale` call that gets this far is closed by one
    // `end`.
    TRY(end());
  }
  sqlite3_reset(of_sale.raw());
  return {};
}

Result<int64_t> count_sale_items(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM sale_items",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

Result<std::vector<models::SaleListKey>> get_sale_keys_after(db::Connection& c, const models::SaleListKey* after,
                                                             int64_t limit) {
  // Three starting points: no key begins the list, an undated key continues among the undated
  // sales, and a dated key continues among the dated ones and may run over into the undated.
  if (!after) return TRY(c.query(kFirstSaleKeysSql, decode_sale_key, limit));
  if (!after->sale_date) return TRY(c.query(kUndatedSaleKeysSql, decode_sale_key, after->id, limit));
  auto keys = TRY(c.query(kDatedSaleKeysSql, decode_sale_key, *after->sale_date, after->id, limit));
  // The dated sales are over: the undated ones follow, from the highest id.
  if (static_cast<int64_t>(keys.size()) < limit) {
    // Fills only the rest of the page: with a limit of 50 and 30 dated keys found, 20 undated ones
    // are asked for. INT64_MAX as the previous id makes the query start at the top of the undated
    // sales.
    auto undated =
        TRY(c.query(kUndatedSaleKeysSql, decode_sale_key, INT64_MAX, limit - static_cast<int64_t>(keys.size())));
    for (auto& k : undated) keys.push_back(std::move(k));
  }
  return keys;
}

Result<std::vector<int64_t>> get_sale_page_ids(db::Connection& c, int64_t offset, int64_t limit) {
  // The SQL numbers the limit ?1 and the offset ?2, so the arguments are passed in the reverse of
  // this function's parameter order.
  return TRY(c.query(
      kSalePageSql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, limit, offset));
}

Result<int64_t> count_sales(db::Connection& c) {
  auto n = TRY(
      c.query_optional("SELECT COUNT(*) FROM sales", [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

Result<std::optional<models::SaleDetailHeader>> get_sale_by_id(db::Connection& c, int64_t sale_id) {
  // The channel is joined with LEFT JOIN, so a sale without one can still be opened; the
  // customer's inner join is what can turn an existing sale into no result.
  return TRY(c.query_optional(
      "SELECT s.id, s.customer_id, c.legal_name AS customer_name, s.document_number, s.sale_date, "
      "s.sale_channel_id, sc.name AS sale_channel_name FROM sales s JOIN companies c ON c.id = s.customer_id "
      "LEFT JOIN sale_channels sc ON sc.id = s.sale_channel_id WHERE s.id = ?",
      db::decode_row<models::SaleDetailHeader>, sale_id));
}

Result<std::vector<models::SaleDetailItem>> get_sale_items(db::Connection& c, int64_t sale_id) {
  return TRY(
      c.query("SELECT si.id, l.food_id, si.lot_id, l.number AS lot_number, f.name AS food_name, f.gtin, si.quantity, "
              "si.unit_of_measure_id, um.symbol AS um_symbol FROM sale_items si "
              "JOIN lots l ON l.id = si.lot_id JOIN foods f ON f.id = l.food_id "
              "LEFT JOIN units_of_measure um ON um.id = si.unit_of_measure_id WHERE si.sale_id = ? ORDER BY si.id",
              db::decode_row<models::SaleDetailItem>, sale_id));
}

Result<int64_t> count_sale_items_by_lot(db::Connection& c, int64_t lot_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM sale_items WHERE lot_id = ?",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, lot_id));
  return n.value_or(0);
}

// Counts stock movements of type 'sale' rather than sale lines, so it can differ from
// count_sale_items_by_lot.
Result<int64_t> count_sale_movements_by_lot(db::Connection& c, int64_t lot_id) {
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? AND movement_type = 'sale'",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, lot_id));
  return n.value_or(0);
}

Result<std::vector<models::ChartPoint>> count_sales_per_month(db::Connection& c, const std::string& start) {
  // Year-first dates sort as text in date order, so a plain comparison with `start` works: from
  // "2024-03-01", a sale of "2024-03-15" counts under "2024-03" and one of "2024-02-29" is left
  // out.
  return TRY(
      c.query("SELECT strftime('%Y-%m', sale_date) AS label, COUNT(*) AS value FROM sales WHERE sale_date IS NOT NULL "
              "AND sale_date <> '' AND sale_date >= ? GROUP BY label ORDER BY label",
              db::decode_row<models::ChartPoint>, start));
}

}  // namespace mirelva::repositories::sale_repository
