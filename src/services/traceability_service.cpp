#include "services/traceability_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "db/rows.h"
#include "models/json_groups.h"
#include "models/json_writer.h"
#include "repositories/traceability_repository.h"

namespace mirelva::services::traceability_service {
namespace {
namespace repo = repositories::traceability_repository;
}  // namespace

// One read transaction for the whole trace: the walk reads the links of each lot it reaches, and
// outside a transaction each of those reads would take and drop the file's read lock on its own;
// the walk, the details and the sale lines also come from the same state of the file.
Result<std::vector<models::TracedLot>> trace_backward(db::Pool& pool, int64_t lot_id) {
  auto tx = TRY(pool.begin());
  return repo::get_traced_lots(tx.conn(), lot_id, repo::Direction::Backward);
}

namespace {
// Where a piece of JSON text sits in a buffer of such pieces.
struct Span {
  uint32_t at = 0, size = 0;
};

// Appends column i of a row to `buf` as JSON text (checked as decode_row checks a field of type
// M) and gives its span.
template <class M>
DbResult<Span> write_value(const db::Row& r, int i, std::string& buf) {
  const auto at = static_cast<uint32_t>(buf.size());
  TRY(db::write_column_json<M>(r, i, buf));
  return Span{at, static_cast<uint32_t>(buf.size() - at)};
}

std::optional<int64_t> integer_id(const db::Row& r, int i) {
  if (r.type(i) != SQLITE_INTEGER) return std::nullopt;  // an id that joins no row
  return r.int64(i);
}

// Distinct ids collected as rows are read, then handed to a statement as a JSON array.
class IdSet {
 public:
  void add(std::optional<int64_t> id) {
    if (id) ids_.push_back(*id);
  }
  // The distinct ids as a JSON array; size() counts them from then on.
  std::string json() {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    return db::id_array(ids_);
  }
  size_t size() const { return ids_.size(); }

 private:
  std::vector<int64_t> ids_;
};

// The JSON text of one text column by row id (a food's name, a company's name, a status code),
// each written and checked once however many lots or sales name it: "null" for a NULL text.
class Names {
 public:
  Result<void> read(const std::function<Result<void>(const repo::RowVisitor&)>& for_each) {
    return for_each([this](const db::Row& r) -> DbResult<void> {
      const int64_t id = r.int64(0);
      const Span s = TRY(write_value<std::optional<std::string>>(r, 1, text_));
      spans_.emplace(id, s);
      longest_ = std::max<size_t>(longest_, s.size);
      return {};
    });
  }
  bool has(std::optional<int64_t> id) const { return id && spans_.contains(*id); }
  // The text of `id`; `otherwise` for an id with no row or a NULL text.
  std::string_view get(std::optional<int64_t> id, std::string_view otherwise) const {
    if (!id) return otherwise;
    auto it = spans_.find(*id);
    if (it == spans_.end()) return otherwise;
    const std::string_view t(text_.data() + it->second.at, it->second.size);
    return t == "null" ? otherwise : t;
  }
  // The longest text, to size an answer by.
  size_t longest() const { return std::max<size_t>(longest_, 4); }

 private:
  std::string text_;
  std::unordered_map<int64_t, Span> spans_;
  size_t longest_ = 0;
};

// A walked lot as its row was read: the JSON text of its own columns and the ids of the rows its
// food, supplier and status names come from.
struct LotText {
  Span number, production_date, expiration_date;
  std::optional<int64_t> food, supplier, status;
};

// A sale as its row was read: the JSON text of its document number and date, its customer's id,
// and its date as stored, to order the sales by.
struct SaleText {
  int64_t sale_id = 0;
  std::optional<int64_t> customer;
  Span document_number, sale_date;
  Span date;  // the raw date, in the dates' buffer
  bool dated = false;
};

// A sale line: its sale (an index into the sales once they are read), its lot (an index into the
// lot ids in id order), its quantity and its id.
struct Line {
  int64_t sale_id = 0;
  int64_t item_id = 0;
  double quantity = 0;
  uint32_t lot = 0;
  uint32_t sale = 0;  // kNoSale when its sale has no row
  bool has_quantity = true;
};
constexpr uint32_t kNoSale = UINT32_MAX;

// A sale's place in the answer's order, on compact keys: the first 16 bytes of its date as two
// big-endian numbers (a shorter date padded with zero bytes), the whole dates compared only when
// those are equal.
struct DateKey {
  uint64_t high = 0, low = 0;
  uint32_t index = 0;
};

uint64_t big_endian(std::string_view s, size_t from) {
  uint64_t v = 0;
  for (size_t i = from; i < from + 8; ++i) v = (v << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  return v;
}

std::string_view text_of(const std::string& buf, Span s) { return std::string_view(buf).substr(s.at, s.size); }

// Appends the pieces to `out` one after the other, its size set once for all of them.
void append_pieces(std::string& out, std::initializer_list<std::string_view> pieces) {
  size_t n = 0;
  for (const auto& s : pieces) n += s.size();
  const size_t at = out.size();
  out.resize_and_overwrite(at + n, [&](char* text, size_t size) {
    char* p = text + at;
    for (const auto& s : pieces) {
      if (s.empty()) continue;
      std::memcpy(p, s.data(), s.size());
      p += s.size();
    }
    return size;
  });
}

// A line's columns are integers and a number in the common case, read as they are; anything else
// is read by decode_row, with its checks and errors.
DbResult<repo::LotSaleLine> read_line(const db::Row& r) {
  const int quantity = r.type(2);
  if (r.type(0) == SQLITE_INTEGER && r.type(1) == SQLITE_INTEGER && r.type(3) == SQLITE_INTEGER &&
      (quantity == SQLITE_FLOAT || quantity == SQLITE_INTEGER))
    return repo::LotSaleLine{r.int64(0), r.int64(1), r.real(2), r.int64(3)};
  return db::decode_row<repo::LotSaleLine>(r);
}

const DbError kNullQuantity{db::kDecodeErrorCode, "error occurred while decoding column \"quantity\": unexpected null"};
}  // namespace

// The answer is written as JSON text straight from the rows: the texts of the lots, sales and
// names go from the statements' buffers into the answer's text once each (a customer's name once
// per customer, not once per sale line), and no record of a lot or of a sale line is built.
//
// The lots' rows are read in lot id order, so that lots on the same page of the table are read
// together rather than once per level of the walk. The sale lines come from the lot index alone,
// then each sale once, in sale id order; the lines are ordered here: newest sale date first (a
// sale without a date last), then sale id descending, the lines of one sale by lot, quantity and
// line id (the order SQLite's sorter gave when one statement joined and sorted them).
Result<models::JsonText> trace_forward(db::Pool& pool, int64_t lot_id) {
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  const auto walked = TRY(repo::get_walked_lots(c, lot_id, repo::Direction::Forward));
  const size_t n = walked.size();

  // The lots, read in lot id order.
  std::vector<uint32_t> by_id(n);
  for (uint32_t i = 0; i < n; ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(), [&](uint32_t a, uint32_t b) { return walked[a].lot_id < walked[b].lot_id; });
  std::vector<int64_t> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = walked[by_id[i]].lot_id;
  const std::string lot_ids = db::id_array(ids);
  std::vector<LotText> lots(n);
  std::string lot_text;
  lot_text.reserve(n * 64);
  IdSet foods, companies, statuses;
  size_t rows = 0;
  bool missing = false;
  TRY(repo::for_each_lot_row(c, lot_ids, [&](const db::Row& r) -> DbResult<void> {
    const int64_t place = TRY(r.get<int64_t>(0));
    if (TRY(r.get<int64_t>(7)) != 0 || place < 0 || static_cast<size_t>(place) >= n) {
      missing = true;
      return {};
    }
    ++rows;
    LotText& t = lots[by_id[static_cast<size_t>(place)]];
    t.number = TRY(write_value<std::string>(r, 1, lot_text));
    t.production_date = TRY(write_value<std::optional<std::string>>(r, 2, lot_text));
    t.expiration_date = TRY(write_value<std::optional<std::string>>(r, 3, lot_text));
    t.food = integer_id(r, 4);
    t.supplier = integer_id(r, 5);
    t.status = integer_id(r, 6);
    foods.add(t.food);
    companies.add(t.supplier);
    statuses.add(t.status);
    return {};
  }));
  if (missing || rows != n) return std::unexpected(from_db_error(db::row_not_found()));
  Names food_names, status_codes;
  TRY(food_names.read([&](const repo::RowVisitor& v) { return repo::for_each_food_name(c, foods.json(), v); }));
  for (const auto& t : lots)
    if (!food_names.has(t.food)) return std::unexpected(from_db_error(db::row_not_found()));
  TRY(status_codes.read([&](const repo::RowVisitor& v) { return repo::for_each_status_code(c, statuses.json(), v); }));

  // The sale lines of the lots (they come in lot id order), then their sales in sale id order.
  std::vector<Line> lines;
  TRY(repo::for_each_lot_sale_line(c, lot_ids, [&](const db::Row& r) -> DbResult<void> {
    const auto l = TRY(read_line(r));
    auto lot = std::lower_bound(ids.begin(), ids.end(), l.lot_id);
    if (lot == ids.end() || *lot != l.lot_id) return {};
    lines.push_back({l.sale_id, l.item_id, l.quantity.value_or(0), static_cast<uint32_t>(lot - ids.begin()), 0,
                     l.quantity.has_value()});
    return {};
  }));
  IdSet sale_ids;
  for (const auto& l : lines) sale_ids.add(l.sale_id);
  const std::string sale_ids_json = sale_ids.json();
  std::vector<SaleText> sales;
  sales.reserve(sale_ids.size());
  std::string sale_text, dates;
  sale_text.reserve(sale_ids.size() * 40);
  dates.reserve(sale_ids.size() * 12);
  TRY(repo::for_each_sale_of(c, sale_ids_json, [&](const db::Row& r) -> DbResult<void> {
    SaleText s;
    s.sale_id = TRY(r.get<int64_t>(0));
    s.customer = integer_id(r, 1);
    s.document_number = TRY(write_value<std::optional<std::string>>(r, 2, sale_text));
    s.sale_date = TRY(write_value<std::optional<std::string>>(r, 3, sale_text));
    if (!r.is_null(3)) {
      const auto d = r.text_view(3);
      s.dated = true;
      s.date = Span{static_cast<uint32_t>(dates.size()), static_cast<uint32_t>(d.size())};
      dates += d;
    }
    companies.add(s.customer);
    sales.push_back(s);
    return {};
  }));
  // One statement for the names of the lots' suppliers and of the sales' customers.
  Names company_names;
  TRY(company_names.read(
      [&](const repo::RowVisitor& v) { return repo::for_each_company_name(c, companies.json(), v); }));

  // Each line finds its sale (the sales came in the order of their ids); a line whose sale has no
  // row is left out, as the join left it out, and one without a quantity fails.
  size_t kept = 0;
  for (auto& l : lines) {
    auto it = std::lower_bound(sales.begin(), sales.end(), l.sale_id,
                               [](const SaleText& s, int64_t v) { return s.sale_id < v; });
    if (it == sales.end() || it->sale_id != l.sale_id) {
      l.sale = kNoSale;
      continue;
    }
    if (!l.has_quantity) return std::unexpected(from_db_error(kNullQuantity));
    l.sale = static_cast<uint32_t>(it - sales.begin());
    ++kept;
  }

  // Each sale's rank in the answer's order, newest first.
  std::vector<DateKey> by_date(sales.size());
  for (uint32_t i = 0; i < sales.size(); ++i) {
    const std::string_view d = text_of(dates, sales[i].date);
    by_date[i] = {big_endian(d, 0), big_endian(d, 8), i};
  }
  std::sort(by_date.begin(), by_date.end(), [&](const DateKey& a, const DateKey& b) {
    const SaleText& x = sales[a.index];
    const SaleText& y = sales[b.index];
    if (x.dated != y.dated) return x.dated;
    if (a.high != b.high) return a.high > b.high;
    if (a.low != b.low) return a.low > b.low;
    if (const int cmp = text_of(dates, x.date).compare(text_of(dates, y.date)); cmp != 0) return cmp > 0;
    return x.sale_id > y.sale_id;
  });
  std::vector<uint32_t> rank(sales.size());
  for (uint32_t r = 0; r < by_date.size(); ++r) rank[by_date[r].index] = r;
  by_date = {};

  // The lines placed by their sale's rank (counted), the few lines of one sale sorted among
  // themselves by lot, quantity and line id; then placed by their lot's place in the walk
  // (counted again, keeping that order).
  std::vector<uint32_t> first(sales.size() + 1, 0);
  for (const auto& l : lines)
    if (l.sale != kNoSale) ++first[rank[l.sale] + 1];
  for (size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
  std::vector<uint32_t> order(kept);
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < lines.size(); ++i)
      if (lines[i].sale != kNoSale) order[next[rank[lines[i].sale]]++] = i;
  }
  for (size_t r = 0; r + 1 < first.size(); ++r)
    if (first[r + 1] - first[r] > 1)
      std::sort(order.begin() + first[r], order.begin() + first[r + 1], [&](uint32_t a, uint32_t b) {
        const Line& x = lines[a];
        const Line& y = lines[b];
        if (x.lot != y.lot) return x.lot < y.lot;
        if (x.quantity != y.quantity) return x.quantity < y.quantity;
        return x.item_id < y.item_id;
      });
  first = {};
  rank = {};
  std::vector<uint32_t> lot_first(n + 1, 0);
  for (uint32_t i : order) ++lot_first[by_id[lines[i].lot] + 1];
  for (size_t p = 1; p < lot_first.size(); ++p) lot_first[p] += lot_first[p - 1];
  std::vector<uint32_t> by_lot(order.size());
  {
    std::vector<uint32_t> next(lot_first.begin(), lot_first.end() - 1);
    for (uint32_t i : order) by_lot[next[by_id[lines[i].lot]]++] = i;
  }
  order = {};

  // The texts of the customers' names, once per sale.
  std::vector<std::string_view> customer(sales.size());
  for (size_t i = 0; i < sales.size(); ++i) customer[i] = company_names.get(sales[i].customer, "null");

  // The answer, in walk order, written into room reserved for all of it (a number at most 24
  // characters).
  constexpr std::string_view kNull = "null", kEmpty = "\"\"";
  constexpr std::string_view kLotKeys =
      "{\"lot_id\":,\"lot_number\":,\"food_name\":,\"supplier_name\":,\"production_date\":,"
      "\"expiration_date\":,\"depth\":,\"is_root\":false,\"sales\":[],\"status_code\":},";
  constexpr std::string_view kLineKeys = "{\"customer_name\":,\"document_number\":,\"sale_date\":,\"quantity\":},";
  size_t size =
      2 + lot_text.size() +
      n * (kLotKeys.size() + 2 * 24 + food_names.longest() + company_names.longest() + status_codes.longest());
  for (uint32_t i : by_lot) {
    const SaleText& s = sales[lines[i].sale];
    size += kLineKeys.size() + customer[lines[i].sale].size() + s.document_number.size + s.sale_date.size + 24;
  }
  std::string out;
  models::reserve_answer(out, size);
  out += '[';
  constexpr std::string_view kRootSales = ",\"is_root\":true,\"sales\":[";
  constexpr std::string_view kOtherSales = ",\"is_root\":false,\"sales\":[";
  std::string quantity;
  for (size_t p = 0; p < n; ++p) {
    const LotText& t = lots[p];
    char id[24], depth[24];
    const std::string_view id_text(id, std::to_chars(id, id + sizeof id, walked[p].lot_id).ptr);
    const std::string_view depth_text(depth, std::to_chars(depth, depth + sizeof depth, walked[p].depth).ptr);
    append_pieces(out, {p ? ",{\"lot_id\":" : "{\"lot_id\":", id_text, ",\"lot_number\":", text_of(lot_text, t.number),
                        ",\"food_name\":", food_names.get(t.food, kEmpty),
                        ",\"supplier_name\":", company_names.get(t.supplier, kEmpty),
                        ",\"production_date\":", text_of(lot_text, t.production_date),
                        ",\"expiration_date\":", text_of(lot_text, t.expiration_date), ",\"depth\":", depth_text,
                        walked[p].lot_id == lot_id ? kRootSales : kOtherSales});
    for (uint32_t i = lot_first[p]; i < lot_first[p + 1]; ++i) {
      const Line& l = lines[by_lot[i]];
      const SaleText& s = sales[l.sale];
      quantity.clear();
      models::write_json(quantity, l.quantity);
      append_pieces(out, {i != lot_first[p] ? ",{\"customer_name\":" : "{\"customer_name\":", customer[l.sale],
                          ",\"document_number\":", text_of(sale_text, s.document_number),
                          ",\"sale_date\":", text_of(sale_text, s.sale_date), ",\"quantity\":", quantity, "}"});
    }
    append_pieces(out, {"],\"status_code\":", status_codes.get(t.status, kNull), "}"});
  }
  out += ']';
  return models::JsonText(std::move(out));
}

Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_traceable_suppliers(*c);
}

Result<std::vector<models::TraceableLot>> get_supplier_lots(db::Pool& pool, int64_t supplier_id) {
  auto c = TRY(pool.acquire());
  return repo::get_supplier_lots(*c, supplier_id);
}

Result<std::vector<models::TraceableLot>> get_internal_lots(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_internal_lots(*c);
}

// Before the first row: no number sorts before "" and no id before the smallest.
Result<std::vector<models::TraceableLot>> get_supplier_lots_page(db::Pool& pool, int64_t supplier_id,
                                                                 const models::TraceableLot* after, int64_t limit) {
  auto c = TRY(pool.acquire());
  return repo::get_supplier_lots_after(*c, supplier_id, after ? after->lot_number : std::string(),
                                       after ? after->lot_id : INT64_MIN, limit);
}

Result<std::vector<models::TraceableLot>> get_internal_lots_page(db::Pool& pool, const models::TraceableLot* after,
                                                                 int64_t limit) {
  auto c = TRY(pool.acquire());
  return repo::get_internal_lots_after(*c, after ? after->lot_number : std::string(), after ? after->lot_id : INT64_MIN,
                                       limit);
}

}  // namespace mirelva::services::traceability_service
