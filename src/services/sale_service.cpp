#include "services/sale_service.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "db/rows.h"
#include "models/json_groups.h"
#include "repositories/audit_log_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/sale_repository.h"
#include "services/paging.h"
#include "util/text.h"
#include "util/time_text.h"

namespace mirelva::services::sale_service {
namespace {
namespace repo = repositories::sale_repository;
namespace lots = repositories::lot_repository;
namespace inventory = repositories::inventory_repository;
namespace audit = repositories::audit_log_repository;

constexpr std::string_view kTable = "sales";

std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::validation(std::move(text))); }

Result<void> check_header(const models::NewSaleDto& sale) {
  if (sale.customer_id <= 0) return invalid("Seleziona un cliente per la vendita.");
  if (sale.items.empty()) return invalid("Aggiungi almeno un articolo alla vendita.");
  return {};
}

// The lines and their movements, in payload order.
Result<void> write_items(db::Connection& c, int64_t sale_id, const models::NewSaleDto& sale, Acting by) {
  for (const auto& item : sale.items) {
    TRY(repo::create_sale_item(c, sale_id, item.lot_id, item.quantity, item.unit_of_measure_id));
    TRY(inventory::create_sale_movement(c, item.lot_id, item.quantity, item.unit_of_measure_id, sale_id, by));
  }
  return {};
}

}  // namespace

Result<void> check_sale_lot(db::Connection& tx, const std::vector<models::NewSaleItemDto>& items) {
  const std::string today = util::today_local();
  auto active = TRY(lots::get_lot_status_id_by_code(tx, models::kLotStatusActive));
  if (!active) return invalid("Stato 'active' non configurato nel sistema.");

  // Every line of the request on one lot takes from the same stock: what the lines ask of each lot,
  // added in line order. Each lot is read and checked once, at its first line; a later line on it
  // has only its own quantity to check.
  std::unordered_map<int64_t, double> requested;
  for (const auto& item : items) requested[item.lot_id] += item.quantity;
  std::unordered_set<int64_t> checked;
  for (const auto& item : items) {
    if (item.quantity <= 0) return invalid("La quantità venduta deve essere positiva.");
    if (!checked.insert(item.lot_id).second) continue;
    auto lot = TRY(lots::get_lot_by_id(tx, item.lot_id));
    if (lot.status_id != *active)
      return invalid(fmt::format(
          "Il lotto {} non è vendibile: il suo stato non è 'active' (sospeso, bloccato o richiamato).", lot.number));
    if (lot.lot_type != models::kLotInternal)
      return invalid(fmt::format("Il lotto {} non è un prodotto di produzione interna.", lot.number));
    if (lot.number.empty() || lot.number.front() != 'L')
      return invalid(fmt::format("Il lotto {} è un semilavorato ('S...') e non può essere venduto.", lot.number));
    if (lot.expiration_date && util::is_calendar_date(*lot.expiration_date) && *lot.expiration_date < today)
      return invalid(fmt::format("Il lotto {} è scaduto e non può essere venduto.", lot.number));
    const double asked = requested[item.lot_id];
    const double stock = TRY(inventory::get_lot_availability(tx, item.lot_id));
    if (asked > stock)
      return invalid(fmt::format("Quantità richiesta ({}) superiore alla disponibilità del lotto {} (disponibili: {}).",
                                 util::plain_number(asked), lot.number, util::plain_number(stock)));
  }
  return {};
}

Result<std::string> create_sale(db::Pool& pool, const models::NewSaleDto& sale, Acting by) {
  TRY(check_header(sale));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  TRY(check_sale_lot(c, sale.items));
  const int64_t sale_id = TRY(repo::insert_sale(c, sale));
  TRY(write_items(c, sale_id, sale, by));
  TRY(audit::create_audit_log(c, kTable, sale_id, "INSERT", by.id));
  TRY(tx.commit());
  return std::string(kCreatedText);
}

Result<std::string> update_sale(db::Pool& pool, int64_t sale_id, const models::NewSaleDto& sale, Acting by) {
  TRY(check_header(sale));
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  TRY(inventory::delete_sale_movements(c, sale_id));
  TRY(repo::delete_sale_items(c, sale_id));
  TRY(check_sale_lot(c, sale.items));
  if (TRY(repo::update_sale(c, sale_id, sale)) == 0) return std::unexpected(AppError::not_found());
  TRY(write_items(c, sale_id, sale, by));
  TRY(audit::create_audit_log(c, kTable, sale_id, "UPDATE", by.id));
  TRY(tx.commit());
  return std::string(kUpdatedText);
}

Result<std::string> delete_sale(db::Pool& pool, int64_t sale_id, Acting by) {
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  TRY(inventory::delete_sale_movements(c, sale_id));
  TRY(repo::delete_sale_items(c, sale_id));
  if (TRY(repo::delete_sale(c, sale_id)) == 0) return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(c, kTable, sale_id, "DELETE", by.id));
  TRY(tx.commit());
  return std::string(kDeletedText);
}

Result<std::vector<models::DbSaleChannel>> get_sale_channels(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_sale_channels(*c);
}

Result<std::vector<models::SaleableFoodDto>> get_saleable_foods(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_saleable_foods(*c);
}

Result<std::vector<models::AvailableLotDto>> get_saleable_lots(db::Pool& pool, int64_t food_id) {
  auto c = TRY(pool.acquire());
  return lots::get_saleable_lots_by_food(*c, food_id);
}

namespace {
// What a listed sale's text takes besides its lines, a little over the kitchen's average, so
// that the answer is written into the room reserved for it without growing.
constexpr std::size_t kSaleHeaderBytes = 224;

// The sales (all of them, or those of the JSON array `ids`) with their lines, as the JSON text of
// the list's elements appended to `out`, separated by commas, without the brackets.
Result<void> write_sale_elements(db::Connection& c, const std::optional<std::string>& ids, std::string& out) {
  // The lines first, as text grouped by sale; a line whose sale is not listed is never written out.
  models::JsonGroups lines;
  TRY(repo::for_each_sale_item(c, ids, [&](const db::Row& row) -> DbResult<void> {
    auto& text = lines.scratch();
    text += '{';
    const int sale_column = TRY(db::write_row_members<models::SaleItemView>(row, text));
    text += '}';
    lines.add(row.int64(sale_column), text);
    return {};
  }));
  const int64_t sales = ids ? 0 : TRY(repo::count_sales(c));
  models::reserve_answer(out, out.size() + 1 + lines.bytes() + static_cast<std::size_t>(sales) * kSaleHeaderBytes);
  TRY(repo::for_each_sale(c, ids, db::parent_writer<models::SaleHeader>(out, lines, ",\"items\":[")));
  return {};
}

// The same as the JSON text of a list.
Result<models::JsonText> write_sales(db::Connection& c, const std::optional<std::string>& ids) {
  std::string out = "[";
  TRY(write_sale_elements(c, ids, out));
  out += ']';
  return models::JsonText(std::move(out));
}
}  // namespace

namespace {
// What a listed line's text takes, a little over the kitchen's average.
constexpr std::size_t kSaleLineBytes = 160;

// Every sale with its lines, each sale's lines read and written in place as the sale comes: no
// copy of the lines' text is held besides the answer and one sale's lines (which come newest
// first and are written oldest first).
Result<models::JsonText> write_all_sales(db::Connection& c) {
  const auto sales = static_cast<std::size_t>(TRY(repo::count_sales(c)));
  const auto lines = static_cast<std::size_t>(TRY(repo::count_sale_items(c)));
  std::string out;
  models::reserve_answer(out, 2 + sales * kSaleHeaderBytes + lines * kSaleLineBytes);
  out += '[';
  bool first_sale = true;
  std::string sale_lines;
  std::vector<std::size_t> line_ends;
  TRY(repo::for_each_sale_with_items(
      c,
      [&](const db::Row& row) -> DbResult<void> {
        if (!first_sale) out += ',';
        first_sale = false;
        out += '{';
        TRY(db::write_row_members<models::SaleHeader>(row, out));
        out += ",\"items\":[";
        return {};
      },
      [&](const db::Row& row) -> DbResult<void> {
        sale_lines += '{';
        TRY(db::write_row_members<models::SaleItemView>(row, sale_lines));
        sale_lines += '}';
        line_ends.push_back(sale_lines.size());
        return {};
      },
      [&]() -> DbResult<void> {
        for (std::size_t k = line_ends.size(); k-- > 0;) {
          const std::size_t begin = k ? line_ends[k - 1] : 0;
          out.append(sale_lines, begin, line_ends[k] - begin);
          if (k) out += ',';
        }
        sale_lines.clear();
        line_ends.clear();
        out += "]}";
        return {};
      }));
  out += ']';
  return models::JsonText(std::move(out));
}
}  // namespace

Result<models::JsonText> get_sales(db::Pool& pool) {
  // One read transaction, so that the lines and their sales come from the same moment.
  auto tx = TRY(pool.begin());
  return write_all_sales(tx.conn());
}

Result<models::JsonText> get_sales_page(db::Pool& pool, std::optional<int64_t> offset, std::optional<int64_t> limit) {
  TRY(check_page(offset, limit, kMaxSalesPerPage, "quante vendite", "vendite"));
  auto tx = TRY(pool.begin());
  const auto ids = TRY(repo::get_sale_page_ids(tx.conn(), offset.value_or(0), *limit));
  if (ids.empty()) return models::JsonText(std::string("[]"));
  return write_sales(tx.conn(), db::id_array(ids));
}

namespace {
// The text a page of the sale list stops at: the lines of a large sale go on in the next pages.
constexpr std::size_t kSalePageBytes = 256 * 1024;

// Appends the lines of the sale `key` after the line `after_line` (0: from its first, with no
// comma before it) until they are over (true) or the page is full (false, with the last line
// written in `key.line_after`).
Result<bool> write_sale_lines(db::Connection& c, models::SaleListKey& key, int64_t after_line, std::string& out) {
  bool whole = true;
  int64_t last = after_line;
  TRY(repo::for_each_item_of_sale(c, key.id, after_line, [&](const db::Row& row) -> DbResult<bool> {
    if (out.size() >= kSalePageBytes) {
      whole = false;
      return false;
    }
    if (last != 0) out += ',';
    out += '{';
    TRY(db::write_row_members<models::SaleItemView>(row, out));
    out += '}';
    last = row.int64(0);
    return true;
  }));
  key.line_after = whole ? std::nullopt : std::optional<int64_t>(last);
  return whole;
}
}  // namespace

Result<models::TextPage<models::SaleListKey>> get_sales_after(db::Pool& pool, const models::SaleListKey* after,
                                                              int64_t limit) {
  // One short read: the page's sales and their lines come from the same moment.
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  models::TextPage<models::SaleListKey> page;
  std::optional<models::SaleListKey> from;
  if (after) from = models::SaleListKey{after->sale_date, after->id, std::nullopt};
  if (after && after->line_after) {
    // The sale the page before left open: the rest of its lines first.
    auto key = *after;
    if (!TRY(write_sale_lines(c, key, *after->line_after, page.text))) {
      page.cut = page.open = true;
      page.last = std::move(key);
      return page;
    }
    page.text += "]}";
    if (page.text.size() >= kSalePageBytes) {
      page.cut = true;
      page.last = std::move(*from);
      return page;
    }
  }
  auto keys = TRY(repo::get_sale_keys_after(c, from ? &*from : nullptr, limit));
  if (keys.empty()) {
    if (from) page.last = std::move(*from);
    return page;
  }
  std::vector<int64_t> ids;
  ids.reserve(keys.size());
  for (const auto& k : keys) ids.push_back(k.id);
  std::size_t at = 0;
  std::optional<AppError> failed;
  TRY(repo::for_each_sale(c, db::id_array(ids), [&](const db::Row& row) -> DbResult<void> {
    if (page.open || failed) return {};  // the page is full: the sales left come in the next ones
    while (at < keys.size() && keys[at].id != row.int64(0)) ++at;  // (a sale gone meanwhile)
    if (at == keys.size()) return {};
    auto& key = keys[at++];
    if (!page.text.empty()) page.text += ',';
    page.text += '{';
    TRY(db::write_row_members<models::SaleHeader>(row, page.text));
    page.text += ",\"items\":[";
    auto whole = write_sale_lines(c, key, 0, page.text);
    if (!whole) {
      failed = std::move(whole.error());
      return {};
    }
    page.rows = at;
    page.last = key;
    if (!*whole) {
      page.cut = page.open = true;
      return {};
    }
    page.text += "]}";
    return {};
  }));
  if (failed) return std::unexpected(std::move(*failed));
  if (!page.open) page.rows = keys.size();
  return page;
}

Result<models::SaleDetail> get_sale_by_id(db::Pool& pool, int64_t sale_id) {
  auto c = TRY(pool.acquire());
  auto header = TRY(repo::get_sale_by_id(*c, sale_id));
  if (!header) return std::unexpected(AppError::not_found());
  models::SaleDetail out;
  static_cast<models::SaleDetailHeader&>(out) = std::move(*header);
  out.items = TRY(repo::get_sale_items(*c, sale_id));
  return out;
}

}  // namespace mirelva::services::sale_service
