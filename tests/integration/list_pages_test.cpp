// The sales, quality-control and temperature lists read whole and a page at a time, through the
// dispatcher on a real temporary database: a page is a slice of the whole list, the keys are
// checked with Italian texts, and the whole list's text is the one the typed records would give.
#include <map>

#include "db/rows.h"
#include "models/quality_control_models.h"
#include "models/sale_models.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

class ListPagesTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");        // 1
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar \"Centrale\"')");  // 2
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Lasagne è', 1, 1)");
    for (const char* number : {"L1", "L2", "L3"})
      exec(
          "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, "
          "created_by) VALUES ('u', 1, ?, 1, 'internal', 1, 1, ?)",
          std::string(number), user);
  }

 public:  // the fillings are named by the table of lists below
  // Seven sales over four dates (two days shared, so the id decides), lines out of sale order, a
  // sale without lines, one of a customer without a row (not listed), a line of a lot without a
  // row (not listed) and odd numbers and texts.
  void add_sales() {
    const char* dates[] = {"2026-03-05", "2026-03-01", "2026-03-05", "2026-02-10", "2026-03-07", "2026-03-01", ""};
    for (const char* d : dates)
      exec("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (2, 'FT\n1', ?)", std::string(d));
    {  // the key is checked per connection: this one lets it pass once
      auto c = db.state->pool->acquire();
      ASSERT_TRUE(c.has_value());
      ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF").has_value());
      ASSERT_TRUE((*c)->execute("INSERT INTO sales (customer_id, sale_date) VALUES (77, '2026-03-06')").has_value());
      ASSERT_TRUE((*c)->execute("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 77, 1)").has_value());
      ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON").has_value());
    }
    const std::vector<std::tuple<int, int, double, std::optional<int64_t>>> lines = {
        {3, 1, 2, 1},         {1, 2, 0.1, std::nullopt},
        {3, 3, 1e-7, 555},    {8, 1, 4, 1},
        {5, 2, 12345.678, 1}, {1, 1, 3, 1},
        {2, 3, 0.5, 1},       {7, 2, 1, 1},
        {4, 1, 6, 1}};
    for (const auto& [sale, lot, quantity, unit] : lines)
      exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (?, ?, ?, ?)", sale, lot,
           quantity, unit);
  }

  // Five controls (two share a date), entries with and without issues, an issue of a type with no
  // row, and an entry (with an issue) of a lot with no row, which is not listed.
  void add_qcs() {
    const char* dates[] = {"2026-01-02", "2026-01-05", "2026-01-02", "2026-01-09", "2025-12-31"};
    for (const char* d : dates)
      exec(
          "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date, notes) VALUES "
          "('QC\\1', ?, ?, NULL)",
          user, std::string(d));
    exec(
        "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('X', 999, "
        "'2026-02-01')");
    const std::vector<std::tuple<int, int, double, double, const char*>> entries = {
        {2, 1, 10, 10, "accepted"},
        {1, 2, 5, 2.5, "partially_accepted"},
        {2, 3, 1, 0, "rejected"},
        {4, 1, 3, 3, "accepted"}};
    for (const auto& [qc, lot, controlled, accepted, outcome] : entries)
      exec(
          "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
          "outcome) VALUES (?, ?, ?, ?, ?)",
          qc, lot, controlled, accepted, std::string(outcome));
    exec(
        "INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, description, affected_quantity, "
        "corrective_action) VALUES (2, 1, 'muffa', 2.5, NULL), (3, 9999, 'rotto \"x\"', 1, 'buttato'), "
        "(2, 1, 'odore', 0.25, '')");
    {  // the key is checked per connection: this one lets it pass once
      auto c = db.state->pool->acquire();
      ASSERT_TRUE(c.has_value());
      ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF").has_value());
      ASSERT_TRUE((*c)->execute("INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, "
                                "accepted_quantity, outcome) VALUES (4, 77, 1, 1, 'accepted')")
                      .has_value());
      ASSERT_TRUE((*c)->execute("INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, "
                                "description, affected_quantity) VALUES (5, 1, 'perso', 1)")
                      .has_value());
      ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON").has_value());
    }
  }

  // Six readings, three of them at the same moment.
  void add_readings() {
    exec("INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FR1', 'Frigo', 0, 4)");
    const char* times[] = {"2024-05-01 08:00", "2024-05-02 08:00", "2024-05-01 08:00",
                           "2024-04-30 20:00", "2024-05-01 08:00", "2024-05-03 06:00"};
    for (const char* at : times)
      exec(
          "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) VALUES "
          "(1, ?, ?, 3.5)",
          user, std::string(at));
  }

 protected:
  // The answer's text as the page receives it.
  std::string text_of(std::string_view command, Json args = Json::object()) {
    auto r = dispatcher->answer(command, commands::Arguments(std::move(args)));
    EXPECT_TRUE(r.has_value()) << command;
    return r ? r->text : std::string();
  }

  template <class T>
  std::vector<T> rows(const std::string& sql) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query(sql, db::decode_row<T>);
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? std::move(*r) : std::vector<T>{};
  }

  int64_t user = 0;
};

struct ListCase {
  const char* command;
  void (ListPagesTest::*fill)();
  std::size_t listed;
  const char* noun;  // as the refusals name it
};
const ListCase kLists[] = {
    {"get_sales", &ListPagesTest::add_sales, 7, "vendite"},
    {"get_qcs", &ListPagesTest::add_qcs, 5, "controlli qualità"},
    {"get_temperatures", &ListPagesTest::add_readings, 6, "rilevazioni"},
};

TEST_F(ListPagesTest, PagesAreSlicesOfTheWholeListInItsOrder) {
  for (const auto& list : kLists) {
    SCOPED_TRACE(list.command);
    EXPECT_EQ(ok(list.command, {{"limit", 10}}), Json::array()) << "nothing recorded yet";
    (this->*list.fill)();
    const Json whole = ok(list.command);
    ASSERT_EQ(whole.size(), list.listed);
    const auto slice = [&](std::size_t from, std::size_t n) {
      Json out = Json::array();
      for (std::size_t i = from; i < std::min(whole.size(), from + n); ++i) out.push_back(whole[i]);
      return out;
    };
    // First, next, last and past the end; a page of one; the largest page.
    for (const auto& [offset, limit] : std::vector<std::pair<int, int>>{
             {0, 2}, {2, 2}, {4, 2}, {6, 2}, {5, 1}, {1, 3}, {7, 2}, {100, 5}, {0, 1000}}) {
      EXPECT_EQ(ok(list.command, {{"offset", offset}, {"limit", limit}}), slice(offset, limit))
          << offset << " " << limit;
    }
    EXPECT_EQ(ok(list.command, {{"limit", 3}}), slice(0, 3)) << "no offset: the first page";
    EXPECT_EQ(ok(list.command, {{"offset", nullptr}, {"limit", nullptr}}), whole) << "null keys: the whole list";

    const std::string noun = list.noun;
    const std::string range = "Il numero di " + noun + " per pagina deve essere tra 1 e 1000";
    for (const auto& [args, text] : std::vector<std::pair<Json, std::string>>{
             {{{"limit", 0}}, range},
             {{{"limit", 1001}}, range},
             {{{"limit", -3}, {"offset", 0}}, range},
             {{{"limit", 5}, {"offset", -1}}, "La posizione di partenza non può essere negativa"},
             {{{"offset", 2}},
              "Indicare " + std::string(noun == "vendite" || noun == "rilevazioni" ? "quante" : "quanti") + " " + noun +
                  " leggere per pagina"},
         }) {
      EXPECT_EQ(err(list.command, args), Json(text)) << args.dump();
    }
    EXPECT_NE(err(list.command, {{"limit", "10"}}).get<std::string>().find("invalid args `limit`"), std::string::npos);
  }
}

// Equal dates and moments keep one order, so that no record is shown twice or skipped between pages.
TEST_F(ListPagesTest, EqualDatesAreOrderedByDescendingId) {
  add_sales();
  add_qcs();
  add_readings();
  const auto ids = [](const Json& list) {
    std::vector<int64_t> out;
    for (const auto& e : list) out.push_back(e["id"].get<int64_t>());
    return out;
  };
  EXPECT_EQ(ids(ok("get_sales")), (std::vector<int64_t>{5, 3, 1, 6, 2, 4, 7}));
  EXPECT_EQ(ids(ok("get_qcs")), (std::vector<int64_t>{4, 2, 3, 1, 5}));
  EXPECT_EQ(ids(ok("get_temperatures")), (std::vector<int64_t>{6, 2, 5, 3, 1, 4}));
}

// The whole lists written straight from the rows give the very text of the typed records they
// stand for, read by their descriptions and written by the generic writer.
TEST_F(ListPagesTest, WholeListsAreTheTextOfTheirRecords) {
  add_sales();
  add_qcs();

  auto headers = rows<models::SaleHeader>(
      "SELECT s.id, s.customer_id, c.legal_name, s.document_number, s.sale_date, sc.name FROM sales s "
      "JOIN companies c ON c.id = s.customer_id LEFT JOIN sale_channels sc ON sc.id = s.sale_channel_id "
      "ORDER BY s.sale_date DESC, s.id DESC");
  std::vector<models::SaleWithItems> sales;
  for (auto& h : headers) {
    models::SaleWithItems s;
    static_cast<models::SaleHeader&>(s) = h;
    for (auto& line : rows<models::SaleItemRow>(
             "SELECT si.id, si.lot_id, l.number, f.name, f.gtin, si.quantity, si.unit_of_measure_id, um.symbol, "
             "si.sale_id FROM sale_items si JOIN lots l ON l.id = si.lot_id JOIN foods f ON f.id = l.food_id "
             "LEFT JOIN units_of_measure um ON um.id = si.unit_of_measure_id ORDER BY si.id"))
      if (line.sale_id == h.id) s.items.push_back(line);
    sales.push_back(std::move(s));
  }
  EXPECT_EQ(text_of("get_sales"), models::to_json_text(sales).text);

  std::vector<models::QualityControlDetail> qcs;
  for (auto& h : rows<models::QualityControlHeader>(
           "SELECT qc.id, qc.protocol_number, qc.inspection_date, qc.inspector_user_id, "
           "(u.first_name || ' ' || u.last_name), qc.notes FROM quality_controls qc JOIN users u ON u.id = "
           "qc.inspector_user_id ORDER BY qc.inspection_date DESC, qc.id DESC")) {
    models::QualityControlDetail d;
    static_cast<models::QualityControlHeader&>(d) = h;
    for (auto& e : rows<models::QualityControlLotRow>(
             "SELECT qcl.id, qcl.lot_id, l.number, f.name, qcl.controlled_quantity, qcl.accepted_quantity, "
             "qcl.outcome, "
             "qcl.quality_control_id FROM quality_control_lots qcl JOIN lots l ON l.id = qcl.lot_id "
             "JOIN foods f ON f.id = l.food_id ORDER BY qcl.id")) {
      if (e.quality_control_id != h.id) continue;
      models::QualityControlLotDetail lot;
      static_cast<models::QualityControlLotView&>(lot) = e;
      for (auto& i : rows<models::QualityControlIssueRow>(
               "SELECT qi.id, qi.issue_type_id, it.name, qi.description, qi.affected_quantity, qi.corrective_action, "
               "qi.quality_control_lot_id FROM quality_control_issues qi LEFT JOIN issue_types it ON "
               "it.id = qi.issue_type_id ORDER BY qi.id"))
        if (i.quality_control_lot_id == e.id) lot.issues.push_back(i);
      d.lots.push_back(std::move(lot));
    }
    qcs.push_back(std::move(d));
  }
  ASSERT_EQ(qcs.size(), 5u);
  EXPECT_EQ(text_of("get_qcs"), models::to_json_text(qcs).text);
  EXPECT_EQ(ok("get_qcs")[3]["lots"][0]["issues"].size(), 2u) << "control 1, its one entry: two issues";
  EXPECT_EQ(ok("get_qcs")[0]["lots"].size(), 1u) << "control 4: its entry of a lot with no row is left out";

  // A page's text is the same text, cut at its elements.
  const Json whole = Json::parse(text_of("get_sales"));
  EXPECT_EQ(text_of("get_sales", {{"offset", 1}, {"limit", 2}}), "[" + whole[1].dump() + "," + whole[2].dump() + "]");
}

// A text that is no valid UTF-8 is refused as a read error, as the typed reading refuses it.
TEST_F(ListPagesTest, InvalidTextIsAReadErrorNotAGarbledAnswer) {
  add_sales();
  exec("UPDATE foods SET name = CAST(X'4C61FF' AS TEXT) WHERE id = 1");
  EXPECT_EQ(err("get_sales"), Json(kReadError));
  EXPECT_EQ(err("get_sales", {{"limit", 2}}), Json(kReadError));
}

}  // namespace
}  // namespace mirelva::test
