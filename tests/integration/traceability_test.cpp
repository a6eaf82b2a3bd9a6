// Backward and forward tracing and the tracing pickers through the dispatcher on a real
// temporary database; the set-based trace is compared with a plain build lot by lot on random
// graphs.
#include <gmock/gmock.h>

#include <random>

#include "repositories/recall_repository.h"
#include "repositories/traceability_repository.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The answer expected when a trace meets a row it cannot read. The plain build returns the same
// value, so the two can be compared on failures too.
const Json kReadFailure = message(kReadError);

// Tests draw a graph of lots with SQL helpers, then ask the commands to walk it. Two kinds of edge
// exist: a production batch leads from its source lots to its output lot, and a lot_components row
// leads from the component to its parent. Forward follows these edges and backward goes against
// them. Writing rows directly lets tests build cycles and dangling ids.
class TraceTest : public DispatcherTest {
 protected:
  // Later rows and tests use literal ids that depend on this insertion order: unit 1, companies 1
  // to 4, food 1 from supplier 2 and food 2 from the internal company 1. A new seed row belongs
  // after the existing ones of its table.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");    // 1
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");        // 2
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Caseificio')");    // 3
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");  // 4
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('1', 'Farina', 1, 2)");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('2', 'Pane', 1, 1)");
  }
  // Inserts one lot and returns its id. The defaults describe an incoming lot of food 1 from
  // supplier 2 with status 1. MAX(id) finds the new row because ids grow and nothing else inserts
  // in between.
  int64_t lot(const std::string& number, int64_t supplier = 2, const std::string& type = "incoming", int64_t food = 1,
              int64_t status = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
        "unit_of_measure_id, status_id, created_by) VALUES ('u', ?, ?, ?, ?, '2026-01-02', '2026-02-01', 1, ?, ?)",
        supplier, number, food, type, status, user);
    return scalar("SELECT MAX(id) FROM lots");
  }
  // Makes an internal lot of food 2 through one batch and links every source to that batch. A
  // source given twice gets two ingredient rows, which the random graphs can produce.
  int64_t made(const std::string& number, std::vector<int64_t> sources) {
    const int64_t out = lot(number, 1, "internal", 2);
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P', ?, '2026-01-02')",
         out);
    const int64_t b = scalar("SELECT MAX(id) FROM production_batches");
    for (int64_t s : sources)
      exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (?, ?, 1)",
           b, s);
    return out;
  }
  // The first argument is the whole and the second the part, so component(p, d) makes p reachable
  // forward from d.
  void component(int64_t parent, int64_t part) {
    exec("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (?, ?)", parent, part);
  }
  // Writes one sale with a single line and returns the sale's id, not the line's. The date is
  // stored as given, so tests can pass any text.
  int64_t sell(int64_t lot, const std::string& date, double quantity, int64_t customer = 4) {
    exec("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (?, 'FT', ?)", customer, date);
    const int64_t s = scalar("SELECT MAX(id) FROM sales");
    exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (?, ?, ?)", s, lot, quantity);
    return s;
  }
  // Statements that leave ids no row has: on one connection with its foreign keys off.
  void unchecked(const std::vector<std::string>& statements) {
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    for (const auto& s : statements) ASSERT_TRUE((*c)->execute(s)) << s;
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
  }
  // Keeps the order of the trace, so comparing the pairs checks the sorting as well as the depths.
  static std::vector<std::pair<int64_t, int64_t>> ids_depths(const Json& trace) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (auto& t : trace) out.emplace_back(t["lot_id"].get<int64_t>(), t["depth"].get<int64_t>());
    return out;
  }

  int64_t user = 0;
};

using W = std::vector<std::pair<int64_t, int64_t>>;

TEST_F(TraceTest, TheRootAlone) {
  const int64_t a = lot("F-1");
  sell(a, "2026-01-05", 2.5);
  Json forward = ok("trace_forward", {{"lotId", a}});
  // The literal lot_id of 1 holds because this is the first lot in a fresh database.
  EXPECT_EQ(forward, Json::parse(R"([{"lot_id":1,"lot_number":"F-1","food_name":"Farina","supplier_name":"Mulino",
      "production_date":"2026-01-02","expiration_date":"2026-02-01","depth":0,"is_root":true,
      "sales":[{"customer_name":"Bar Centrale","document_number":"FT","sale_date":"2026-01-05","quantity":2.5}],
      "status_code":"active"}])"));
  EXPECT_EQ(forward[0].begin().key(), "lot_id");
  Json backward = ok("trace_backward", {{"lotId", a}});
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(backward[0]["sales"], Json::array()) << "backward never lists sales";
}

TEST_F(TraceTest, PathsDepthsOrderAndSales) {
  const int64_t a = lot("F-A"), b = lot("F-B", 3);
  const int64_t s = made("S-1", {a});     // depth 1 from a
  const int64_t d = made("L-D", {s, b});  // depth 2 from a
  const int64_t e = made("L-E", {a, s});  // depth 1 directly, 2 through s
  const int64_t p = lot("PACK", 1, "internal", 2);
  component(p, d);  // composition: depth 3 from a
  // e is reachable both directly and through s, and appears once with the smaller depth, 1. Equal
  // depths come by ascending id: s has id 3 and e has 5, so s is first even though the number L-E
  // sorts before S-1.
  EXPECT_EQ(ids_depths(ok("trace_forward", {{"lotId", a}})), (W{{a, 0}, {s, 1}, {e, 1}, {d, 2}, {p, 3}}));
  // Backward from p, the component edge gives d at 1, the batch of d gives b and s at 2, and the
  // batch of s gives a at 3.
  EXPECT_EQ(ids_depths(ok("trace_backward", {{"lotId", p}})), (W{{p, 0}, {d, 1}, {b, 2}, {s, 2}, {a, 3}}));
  EXPECT_EQ(ids_depths(ok("trace_backward", {{"lotId", e}})), (W{{e, 0}, {a, 1}, {s, 1}}));

  // Sales newest first, equal dates by higher sale id; backward shows none of them.
  const int64_t s1 = sell(e, "2026-01-05", 1);
  const int64_t s2 = sell(e, "2026-01-09", 2);
  const int64_t s3 = sell(e, "2026-01-05", 3);
  Json forward = ok("trace_forward", {{"lotId", a}});
  std::vector<double> quantities;
  for (auto& sale : forward[2]["sales"]) quantities.push_back(sale["quantity"]);
  // Index 2 is e. Its sale of 9 January comes first with quantity 2; the two of 5 January follow
  // with the later sale, 3, ahead of 1.
  EXPECT_EQ(quantities, (std::vector<double>{2, 3, 1})) << s1 << s2 << s3;
  // Lot s was never sold and still carries an empty array rather than null.
  EXPECT_EQ(forward[1]["sales"], Json::array());
  for (auto& t : ok("trace_backward", {{"lotId", e}})) EXPECT_EQ(t["sales"], Json::array());

  // Own production carries the owner company as supplier; is_root only on the traced lot.
  EXPECT_EQ(forward[1]["supplier_name"], "Cucina Srl");
  EXPECT_EQ(forward[0]["is_root"], true);
  EXPECT_EQ(forward[1]["is_root"], false);
}

// A lot's sale lines: lines of one sale together, the smaller quantity first; a sale without a
// date after the dated ones; a line whose sale row is gone left out.
TEST_F(TraceTest, SaleLinesOfOneSaleUndatedAndVanishedSales) {
  const int64_t a = lot("F-A");
  const int64_t d = made("L-D", {a});
  const int64_t undated = sell(d, "x", 7);
  // sell() binds a text date, so the row is made with a placeholder and the date is cleared
  // afterwards.
  exec("UPDATE sales SET sale_date = NULL WHERE id = ?", undated);
  const int64_t two_lines = sell(d, "2026-01-05", 3);
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (?, ?, 1)", two_lines, d);
  // The same sale also holds a line for the other lot, so each lot must pick out only its own
  // lines.
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (?, ?, 5)", two_lines, a);
  sell(d, "2026-01-09", 2);
  const int64_t vanished = sell(d, "2026-01-10", 8);
  // With foreign keys off, the delete is neither refused nor cascaded, so the sale line stays
  // behind and points at a sale that no longer exists.
  unchecked({"DELETE FROM sales WHERE id = " + std::to_string(vanished)});

  Json forward = ok("trace_forward", {{"lotId", a}});
  auto quantities = [](const Json& lot) {
    std::vector<double> out;
    for (auto& sale : lot["sales"]) out.push_back(sale["quantity"]);
    return out;
  };
  EXPECT_EQ(quantities(forward[0]), (std::vector<double>{5}));
  // 2 is from 9 January. 1 and 3 share the sale of 5 January, and 1 leads although it was inserted
  // later. 7 has no date and closes the list, and the 8 of the deleted sale is absent.
  EXPECT_EQ(quantities(forward[1]), (std::vector<double>{2, 1, 3, 7}));
  EXPECT_EQ(forward[1]["sales"][3]["sale_date"], nullptr);
}

// Dates ordered as SQLite orders text, also where they share their first 16 bytes or are shorter.
TEST_F(TraceTest, SalesOfLongAndShortDatesNewestFirst) {
  const int64_t a = lot("F-A");
  // The timed values agree through "2026-01-05 10:00", which is 16 bytes, and differ only in the
  // seconds. A comparison limited to that prefix could not tell them apart.
  for (auto [date, quantity] : std::vector<std::pair<std::string, double>>{{"2026-01-05 10:00:01", 1},
                                                                           {"2026-01-05 10:00:02", 2},
                                                                           {"2026-01-05", 3},
                                                                           {"2026-01-05 10:00:02", 4},
                                                                           {"2027", 5}})
    sell(a, date, quantity);
  const Json forward = ok("trace_forward", {{"lotId", a}});
  std::vector<double> quantities;
  for (auto& sale : forward[0]["sales"]) quantities.push_back(sale["quantity"]);
  // "2027" wins at its fourth character despite being the shortest. The two sales at 10:00:02 tie
  // and go by higher sale id, 4 before 2. The bare "2026-01-05" is a prefix of the others and so
  // sorts lowest.
  EXPECT_EQ(quantities, (std::vector<double>{5, 4, 2, 1, 3}));
}

TEST_F(TraceTest, MissingCompaniesAndStatusesAreBlankOrNull) {
  const int64_t a = lot("F-A");
  const int64_t d = made("L-D", {a});
  sell(d, "2026-01-05", 1);
  // 99, 42 and 77 are ids that no row has. The last statement needs no WHERE because the test made
  // a single sale.
  unchecked({"UPDATE lots SET supplier_id = 99 WHERE id = " + std::to_string(a),
             "UPDATE lots SET status_id = 42 WHERE id = " + std::to_string(d), "UPDATE sales SET customer_id = 77"});
  Json forward = ok("trace_forward", {{"lotId", a}});
  // The three gaps are not answered alike: a lost supplier gives an empty string, while a lost
  // status or customer gives null.
  EXPECT_EQ(forward[0]["supplier_name"], "");
  EXPECT_EQ(forward[1]["status_code"], nullptr);
  EXPECT_EQ(forward[1]["sales"][0]["customer_name"], nullptr);
}

TEST_F(TraceTest, AnUnknownOrBrokenLotFailsTheTrace) {
  // A lot that does not exist is an error, not an empty trace.
  EXPECT_EQ(err("trace_forward", {{"lotId", 404}}), kReadFailure);
  EXPECT_EQ(err("trace_backward", {{"lotId", 404}}), kReadFailure);
  const int64_t a = lot("F-A");
  // Parent 88 has no row in lots, yet the edge leads the forward walk to it. One unreadable lot
  // fails the whole trace instead of being dropped from it.
  unchecked({"INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (88, " + std::to_string(a) + ")"});
  EXPECT_EQ(err("trace_forward", {{"lotId", a}}), kReadFailure) << "a walked lot without its row";
  const int64_t f = lot("F-F");
  const int64_t g = made("L-G", {f});
  unchecked({"UPDATE lots SET food_id = 99 WHERE id = " + std::to_string(g)});
  EXPECT_EQ(err("trace_forward", {{"lotId", f}}), kReadFailure) << "a walked lot without its food";
  // Here the broken lot is the root itself, whereas the forward trace above only meets it at depth
  // 1.
  EXPECT_EQ(err("trace_backward", {{"lotId", g}}), kReadFailure) << "a walked lot without its food";
  // The failures must leave a database error in the log, but no log line may carry the command's
  // name.
  for (const auto& m : log_messages()) EXPECT_EQ(m.find("trace_"), std::string::npos) << m;
  EXPECT_TRUE(logged("Errore database: "));
  // A lotId sent as text is not converted to a number. It is refused as a bad argument, with a
  // different answer from a failed read.
  EXPECT_THAT(err("trace_forward", {{"lotId", "1"}}).dump(), ::testing::HasSubstr("invalid args"));
}

TEST_F(TraceTest, WalksEndOnACycle) {
  const int64_t x = lot("X", 1, "internal", 2), y = lot("Y", 1, "internal", 2);
  // Each lot is made a component of the other. A walk that did not remember the lots it had seen
  // would go x, y, x, y without end. The root keeps depth 0 although the cycle also leads back to
  // it in two steps.
  component(x, y);
  component(y, x);
  EXPECT_EQ(ids_depths(ok("trace_forward", {{"lotId", x}})), (W{{x, 0}, {y, 1}}));
  EXPECT_EQ(ids_depths(ok("trace_backward", {{"lotId", x}})), (W{{x, 0}, {y, 1}}));
}

TEST_F(TraceTest, Pickers) {
  // The supplier companies already exist at this point, so a supplier is offered only once it has
  // lots.
  EXPECT_EQ(ok("get_traceable_suppliers"), Json::array());
  EXPECT_EQ(ok("get_supplier_lots", {{"supplierId", 2}}), Json::array());
  EXPECT_EQ(ok("get_internal_lots"), Json::array());

  // The numbers run against the ids, so sorting by number and sorting by id give different lists.
  // Statuses 3 and 4 check that the pickers do not filter by status.
  const int64_t a = lot("F-2"), b = lot("F-1", 2, "incoming", 1, 3), c = lot("F-3", 3, "incoming", 1, 4);
  const int64_t used = lot("F-0");
  const int64_t d = made("L-9", {a, used});
  // Listing lots once per batch would now show d twice; the size check of 2 below rules that out.
  exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P2', ?, '2026-01-03')",
       d);  // a second batch with the same output lot
  const int64_t e = made("L-1", {c});
  // Sorted by name: Caseificio leads although its id is the higher one.
  EXPECT_EQ(ok("get_traceable_suppliers"), Json::parse(R"([{"id":3,"name":"Caseificio"},{"id":2,"name":"Mulino"}])"));
  std::vector<int64_t> ids;
  for (auto& l : ok("get_supplier_lots", {{"supplierId", 2}})) ids.push_back(l["lot_id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{used, b, a})) << "blocked and used-up lots offered, by number";
  EXPECT_EQ(ok("get_supplier_lots", {{"supplierId", 3}})[0]["lot_id"], c) << "a recalled lot is offered";
  // Company 1 has two lots by now, but they are internal and do not count as supplier lots. An id
  // without a company also gives an empty list and no error.
  EXPECT_EQ(ok("get_supplier_lots", {{"supplierId", 1}}), Json::array());
  EXPECT_EQ(ok("get_supplier_lots", {{"supplierId", 999}}), Json::array());
  Json internal = ok("get_internal_lots");
  ASSERT_EQ(internal.size(), 2u);
  EXPECT_EQ(internal[0], (Json{{"lot_id", e},
                               {"lot_number", "L-1"},
                               {"food_name", "Pane"},
                               {"production_date", "2026-01-02"},
                               {"expiration_date", "2026-02-01"}}));
  EXPECT_EQ(internal[1]["lot_id"], d);
}

// ------------------------------------------------------- set-based against lot by lot

namespace plain {

// One lot built with the reads the per-lot trace makes, one after another.
Json build(db::Connection& c, int64_t lot_id, int64_t root, int64_t depth, bool sales) {
  auto text = [&](const std::string& sql, int64_t id) -> std::optional<std::optional<std::string>> {
    auto r = c.query_optional(
        sql, [](const db::Row& row) -> DbResult<std::optional<std::string>> { return row.opt_text(0); }, id);
    return r && *r ? std::optional(**r) : std::nullopt;
  };
  auto lot = c.query_optional(
      "SELECT number, food_id, supplier_id, production_date, expiration_date FROM lots WHERE id = ?",
      [](const db::Row& r) -> DbResult<Json> {
        // The row becomes a JSON array in SELECT order: l[0] is the number, l[1] the food id, l[2]
        // the supplier id, then the two dates, which stay null when the columns are.
        return Json{r.text(0), r.int64(1), r.int64(2), r.is_null(3) ? Json() : Json(r.text(3)),
                    r.is_null(4) ? Json() : Json(r.text(4))};
      },
      lot_id);
  // The marker is a plain string and cannot be mistaken for a built lot, which is an object.
  // trace() below turns it into the read failure.
  if (!lot || !*lot) return Json("error");
  const Json& l = **lot;
  auto food = text("SELECT name FROM foods WHERE id = ?", l[1].get<int64_t>());
  if (!food) return Json("error");
  auto supplier = text("SELECT legal_name FROM companies WHERE id = ?", l[2].get<int64_t>());
  Json sale_list = Json::array();
  if (sales) {
    // The inner join drops lines whose sale is gone, while the left join keeps sales whose
    // customer is gone. Lines of one sale have no tie-break here. That is enough because each sale
    // in the random graphs has one line; graphs with more would need the quantity in the ORDER BY.
    auto rows = c.query(
        "SELECT c.legal_name AS customer_name, s.document_number, s.sale_date, si.quantity FROM sale_items si "
        "JOIN sales s ON s.id = si.sale_id LEFT JOIN companies c ON c.id = s.customer_id WHERE si.lot_id = ? "
        "ORDER BY s.sale_date DESC, s.id DESC",
        [](const db::Row& r) -> DbResult<Json> {
          auto t = [&](int i) { return r.is_null(i) ? Json() : Json(r.text(i)); };
          return Json{{"customer_name", t(0)}, {"document_number", t(1)}, {"sale_date", t(2)}, {"quantity", r.real(3)}};
        },
        lot_id);
    for (auto& s : *rows) sale_list.push_back(s);
  }
  auto status = text("SELECT ls.code FROM lots l JOIN lot_status ls ON ls.id = l.status_id WHERE l.id = ?", lot_id);
  // A missing supplier name becomes an empty string and a missing status becomes null, as the
  // command answers them.
  return Json{{"lot_id", lot_id},        {"lot_number", l[0]},
              {"food_name", **food},     {"supplier_name", supplier && *supplier ? Json(**supplier) : Json("")},
              {"production_date", l[3]}, {"expiration_date", l[4]},
              {"depth", depth},          {"is_root", lot_id == root},
              {"sales", sale_list},      {"status_code", status && *status ? Json(**status) : Json()}};
}

// The lots and depths come from the repository walks, so what is computed independently here is
// the content of each lot. The walks are pinned by the hand-written depths in the tests above.
Json trace(db::Connection& c, int64_t root, bool forward) {
  auto walk = forward ? repositories::recall_repository::get_descendant_lots(c, root)
                      : repositories::traceability_repository::get_ancestor_lots(c, root);
  Json out = Json::array();
  for (auto& d : *walk) {
    Json t = build(c, d.lot_id, root, d.depth, forward);
    if (t == Json("error")) return Json(kReadFailure);
    out.push_back(t);
  }
  return out;
}

}  // namespace plain

TEST_F(TraceTest, SetBasedTraceEqualsThePlainBuildOnRandomGraphs) {
  // The fixed seed repeats the same graphs on every run with a given standard library, so a
  // failing lot id can be looked at again.
  std::mt19937_64 rng(20260101);
  // Both bounds are included, hence the size() - 1 wherever an index is picked.
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  // The rounds pile up in one database. The round goes into the lot number to keep numbers apart,
  // and later graphs are traced among the lots of earlier ones.
  for (int round = 0; round < 4; ++round) {
    std::vector<int64_t> lots;
    for (int i = 0; i < 12; ++i) lots.push_back(lot("R" + std::to_string(round) + "-" + std::to_string(i), pick(1, 3)));
    for (int i = 0; i < 25; ++i) {
      std::vector<int64_t> sources;
      // Sources come only from lots that already exist, so batches alone cannot form a cycle. The
      // same source may be drawn twice.
      for (int k = pick(1, 3); k > 0; --k) sources.push_back(lots[pick(0, lots.size() - 1)]);
      lots.push_back(made("M" + std::to_string(round) + "-" + std::to_string(i), sources));
    }
    // These links join any two lots, even a lot with itself, so they can close cycles.
    for (int i = 0; i < 6; ++i) component(lots[pick(0, lots.size() - 1)], lots[pick(0, lots.size() - 1)]);
    // Three possible dates for thirty sales make ties common, which exercises the order by sale
    // id. Quantities are halves from 0.5 to 4.5, which a double holds exactly. About one sale in
    // five goes to company 1.
    for (int i = 0; i < 30; ++i)
      sell(lots[pick(0, lots.size() - 1)], "2026-01-0" + std::to_string(pick(1, 3)), double(pick(1, 9)) / 2,
           pick(0, 4) == 0 ? 1 : 4);
    exec("UPDATE lots SET status_id = 3 WHERE id % 7 = 0");
    auto c = db.state->pool->acquire();
    // Each round traces its 37 lots, 12 incoming and 25 produced, in both directions.
    for (int64_t id : lots) {
      for (bool forward : {true, false}) {
        Json got = ok(forward ? "trace_forward" : "trace_backward", {{"lotId", id}});
        EXPECT_EQ(got, plain::trace(**c, id, forward)) << (forward ? "forward " : "backward ") << id;
      }
    }
  }
}

}  // namespace
}  // namespace mirelva::test
