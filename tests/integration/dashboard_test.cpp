// The home page's key figures, alerts and charts through the dispatcher on a real temporary
// database, with today pinned through the service's clock seam.
#include <gmock/gmock.h>

#include <functional>

#include "services/dashboard_service.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

namespace dash = services::dashboard_service;
using namespace std::chrono;
using dash::Date;

// The whole answer a failed read gives. The two failure tests at the end compare err() with it, so
// a partial result or another message fails them.
const Json kReadFailure = message(kReadError);

// The parameter hides the type of the same name, hence std::chrono::day written in full.
Date d(int y, unsigned m, unsigned day) { return Date{year{y}, month{m}, std::chrono::day{day}}; }

// ---------------------------------------------------------------- month arithmetic

TEST(DashboardDates, MonthsAddedWithTheDayClamped) {
  // The clamp matters for -11, the step from the current month to the first of the twelve in the
  // charts: without it, 2025-03-31 would ask for a 31 April.
  struct Case {
    Date from;
    int months;
    Date want;
  };
  const Case cases[] = {
      {d(2025, 3, 31), -11, d(2024, 4, 30)},  // a 31st into a 30-day month
      {d(2025, 1, 31), -11, d(2024, 2, 29)},  // into a leap February
      {d(2026, 1, 31), -11, d(2025, 2, 28)},  // into a common February
      {d(2024, 2, 29), 12, d(2025, 2, 28)},   // a leap day a year on
      {d(2024, 2, 29), -48, d(2020, 2, 29)},  // a leap day four years back
      {d(2025, 12, 15), 1, d(2026, 1, 15)},   // across the year
      {d(2025, 1, 15), -1, d(2024, 12, 15)},  // back across the year
      {d(2025, 5, 31), 0, d(2025, 5, 31)},
  };
  // Both sides are compared as text so that a failure prints readable dates.
  for (const auto& c : cases)
    EXPECT_EQ(dash::date_text(dash::add_months(c.from, c.months)), dash::date_text(c.want))
        << dash::date_text(c.from) << " + " << c.months;
}

// Plain calendar days with no clamping, unlike the month steps above: the same +1 gives 29
// February in 2024 and 1 March in 2025.
TEST(DashboardDates, DaysAddedAcrossMonthsAndYears) {
  EXPECT_EQ(dash::date_text(dash::add_days(d(2024, 2, 28), 1)), "2024-02-29");
  EXPECT_EQ(dash::date_text(dash::add_days(d(2025, 2, 28), 1)), "2025-03-01");
  EXPECT_EQ(dash::date_text(dash::add_days(d(2025, 12, 25), 7)), "2026-01-01");
  EXPECT_EQ(dash::date_text(dash::add_days(d(2025, 3, 1), -1)), "2025-02-28");
  // +30 and +21 are the windows of the document and lot expiry alerts. Day 1 plus 30 is the 31st,
  // so the start day itself is not counted.
  EXPECT_EQ(dash::date_text(dash::add_days(d(2025, 1, 1), 30)), "2025-01-31");
  EXPECT_EQ(dash::date_text(dash::add_days(d(2025, 1, 1), 21)), "2025-01-22");
}

// Years are padded to four digits because labels and dates are matched and ordered as text: an
// unpadded 999 would sort after 2025.
TEST(DashboardDates, LabelsAndTheWindowStart) {
  EXPECT_EQ(dash::month_label(d(2025, 3, 31)), "2025-03");
  EXPECT_EQ(dash::month_label(d(2025, 11, 1)), "2025-11");
  EXPECT_EQ(dash::month_label(d(999, 1, 5)), "0999-01");
  EXPECT_EQ(dash::date_text(d(999, 1, 5)), "0999-01-05");
  // The first of the month eleven months back, whatever today's day.
  EXPECT_EQ(dash::date_text(dash::series_start(d(2025, 3, 31))), "2024-04-01");
  // From 31 January 2025 the window opens in February 2024. The start is the first of the month,
  // so the first month counts whole rather than from today's day onwards.
  EXPECT_EQ(dash::date_text(dash::series_start(d(2025, 1, 31))), "2024-02-01");
  EXPECT_EQ(dash::date_text(dash::series_start(d(2025, 12, 1))), "2025-01-01");
}

// The series is built from the start month, not from the rows: twelve labels are laid out and a
// row only supplies the value of a label it matches. Months without a row stay at 0, and rows for
// other labels have no place to go.
TEST(DashboardDates, TheSeriesFilledToTwelveMonths) {
  const std::vector<models::ChartPoint> rows = {{"", 9},        {"2024-03", 5}, {"2024-04", 1},
                                                {"2024-04", 2}, {"2025-03", 7}, {"2025-04", 8}};
  auto s = dash::fill_month_series(d(2024, 4, 1), rows);
  // Asserted rather than expected, since front(), back() and s[1] below need the points to exist.
  ASSERT_EQ(s.size(), 12u);
  EXPECT_EQ(s.front().label, "2024-04");
  EXPECT_EQ(s.front().value, 2) << "the later row of a label wins";
  EXPECT_EQ(s[1].label, "2024-05");
  EXPECT_EQ(s[1].value, 0);
  EXPECT_EQ(s.back().label, "2025-03");
  EXPECT_EQ(s.back().value, 7);
  // 2 for April 2024 plus 7 for March 2025 makes 9. Had the two April rows been added together the
  // total would be 10, and each stray row let in would raise it by 5, 8 or 9.
  int64_t total = 0;
  for (auto& p : s) total += p.value;
  EXPECT_EQ(total, 9) << "the month before, the month after and the empty label dropped";
}

// push_alert holds the rule that keeps an empty check out of the list, so a check can hand over
// its count unconditionally. This is why the command tests expect a missing alert, not one with
// count 0.
TEST(DashboardDates, AnAlertOnlyForACountAboveZero) {
  std::vector<models::DashboardAlert> alerts;
  dash::push_alert(alerts, "warning", "x", "0 x", 0, "p", std::nullopt);
  dash::push_alert(alerts, "warning", "x", "-1 x", -1, "p", std::nullopt);
  EXPECT_TRUE(alerts.empty());
  dash::push_alert(alerts, "urgent", "y", "2 y", 2, "p", "t");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].target_tab, std::optional<std::string>("t"));
}

// ---------------------------------------------------------------- commands

class DashboardTest : public DispatcherTest {
 protected:
  // The base set-up comes first because login and exec work on the database it prepares. Today is
  // pinned to 2025-03-15, which makes the chart window April 2024 to March 2025 unless a test
  // calls set_today again.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    set_today(d(2025, 3, 15));
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");        // 1
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");  // 2
    // The ids are given outright because the foods below name them. The empty name of 11 is
    // deliberate: it is the second way to end up under the Altro label.
    exec("INSERT INTO food_categories (id, name) VALUES (10, 'Latticini'), (11, '')");
    // Foods 1 and 2 share a category, 3 has none and 4 has the nameless one, which the category
    // chart test relies on. Food 2 also stands for own production in the internal lots.
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id, category_id) VALUES "
        "('1', 'Mozzarella', 1, 1, 10), ('2', 'Ricotta', 1, 1, 10), ('3', 'Sale', 1, 1, NULL), "
        "('4', 'Pepe', 1, 1, 11)");
  }
  // The clock seam is state outside the fixture, so a date left pinned there would carry over into
  // the next test of the same process.
  void TearDown() override {
    dash::today_source() = nullptr;
    DispatcherTest::TearDown();
  }
  // The date is captured by value because the function stored in the seam outlives this call.
  void set_today(Date t) {
    dash::today_source() = [t] { return t; };
  }
  // A new lot has no movements and therefore no stock; a test must call move() before the lot
  // shows up in the figures. The status is given by its code and looked up, so tests do not depend
  // on status ids.
  int64_t lot(const std::string& status = "active", const std::string& expiry = "2026-01-01",
              const std::string& type = "incoming", int64_t food = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('u', 1, 'L', ?, ?, ?, 1, (SELECT id FROM lot_status WHERE code = ?), ?)",
        food, type, expiry, status, user);
    // The row just inserted has the highest id, as ids are handed out in rising order here.
    return scalar("SELECT MAX(id) FROM lots");
  }
  // Quantities are passed as positive numbers and the type decides the direction: move(l, "sale",
  // 3) takes 3 away. The movement date is fixed, as no test here depends on it.
  void move(int64_t lot, const std::string& type, double quantity) {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
        "VALUES (?, ?, ?, '2025-01-01 10:00:00', ?)",
        lot, type, quantity, user);
  }
  // An open placement has a NULL end date and counts as goods still on the shelf; a closed one
  // ended in the past. Placing does not change the stock, which comes from movements alone.
  void place(int64_t lot, double quantity, bool open = true) {
    exec(
        "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) VALUES (?, 1, ?, "
        "'2025-01-01', ?)",
        lot, quantity, open ? std::optional<std::string>() : std::optional<std::string>("2025-01-05"));
  }
  // The date is optional so that a test can store NULL as well as empty or unreadable text.
  void sale(const std::optional<std::string>& date) {
    exec("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (2, 'FT', ?)", date);
  }
  // Document date and receipt date are set alike, so these tests do not tell which of the two a
  // delivery is counted by.
  void delivery(const std::string& date) {
    exec(
        "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
        "VALUES ('DDT', ?, 1, ?)",
        date, date);
  }
  // A batch needs an output lot, so one is made first. It gets no movements and leaves the stock
  // figures alone.
  void batch(const std::string& date) {
    const int64_t out = lot("active", "2026-01-01", "internal", 2);
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('P', ?, ?)", out, date);
  }
  // An inactive document is passed as 0; it stays out of the alert however overdue it is.
  void document(const std::optional<std::string>& expiry, int active = 1) {
    exec("INSERT INTO documents (title, file_name, file_path, expiry_date, active) VALUES ('D', 'd.pdf', '/d', ?, ?)",
         expiry, active);
  }
  // With a plan, the plan alone identifies what is cleaned and the area is ignored, so the default
  // area does no harm there. Without a plan, the area tells one target from another.
  void sanitization(std::optional<int64_t> plan, const std::string& performed, const std::optional<std::string>& due,
                    const std::string& area = "Cucina") {
    exec(
        "INSERT INTO sanitization_logs (sanitization_plan_id, area, sanitization_type, performed_by, performed_at, "
        "next_due_date) VALUES (?, ?, 'ordinaria', ?, ?, ?)",
        plan, area, user, performed, due);
  }
  // Equipment and type together form the target: an ordinary and an extraordinary job on the same
  // machine are followed separately.
  void maintenance(int64_t equipment, const std::string& type, const std::string& performed,
                   const std::optional<std::string>& due) {
    exec(
        "INSERT INTO maintenance_logs (equipment_id, maintenance_type, description, performed_at, next_due_date) "
        "VALUES (?, ?, 'x', ?, ?)",
        equipment, type, performed, due);
  }
  // Runs the command anew on each call, so writes made between two calls are seen.
  Json alerts() { return ok("get_dashboard_alerts"); }
  // The alert of one category, or null.
  Json alert(const std::string& category) {
    for (auto& a : alerts())
      if (a["category"] == category) return a;
    // A Json null lets a test compare an expected absence with the same EXPECT_EQ as an expected
    // alert.
    return nullptr;
  }
  // A missing alert reads as 0, matching the rule that a count of 0 adds none. Without the null
  // check, reading the count of a null would throw.
  int64_t count_of(const std::string& category) {
    Json a = alert(category);
    return a.is_null() ? 0 : a["count"].get<int64_t>();
  }
  // Set by SetUp to the logged-in user's id; the insert helpers store it as the author of lots,
  // movements and cleanings.
  int64_t user = 0;
};

// With no rows the commands still answer in full: zero figures, twelve zero points in each monthly
// series, and empty lists for alerts and categories.
TEST_F(DashboardTest, AnEmptyBusiness) {
  // Compared as text because Json equality treats 0 and 0.0 as equal and would miss a stock
  // quantity written as an integer. The text also pins the order of the fields.
  Json k = ok("get_dashboard_kpis");
  EXPECT_EQ(k.dump(), R"({"lots_in_stock":0,"stock_quantity":0.0,"deliveries_this_month":0,"sales_this_month":0,)"
                      R"("productions_this_month":0,"lots_needing_action":0})");
  EXPECT_TRUE(k["stock_quantity"].is_number_float());
  EXPECT_EQ(alerts(), Json::array());
  Json c = ok("get_dashboard_charts");
  for (const char* key : {"sales_per_month", "deliveries_per_month", "productions_per_month"}) {
    // The size is asserted before points 0 and 11 are read.
    ASSERT_EQ(c[key].size(), 12u) << key;
    EXPECT_EQ(c[key][0], (Json{{"label", "2024-04"}, {"value", 0}})) << key;
    EXPECT_EQ(c[key][11], (Json{{"label", "2025-03"}, {"value", 0}})) << key;
  }
  EXPECT_EQ(c["warehouse_by_category"], Json::array());
  EXPECT_EQ(c["temp_in_range"], 0);
  EXPECT_EQ(c["temp_out_of_range"], 0);
}

// Dashboard stock is incoming plus production output, less returns, sales, waste and production
// input. The lots of all cases stay in the database together, so the command is asked once for the
// total.
TEST_F(DashboardTest, StockOfEveryMovementType) {
  struct Case {
    std::vector<std::pair<std::string, double>> moves;
    double stock;  // the dashboard stock; <= 0 means not in stock
  };
  const Case cases[] = {
      {{{"incoming", 10}, {"return", 3}}, 7},  // a return subtracts here
      {{{"production_output", 5}, {"sale", 1}, {"waste", 1}, {"production_input", 1}}, 2},
      {{{"adjustment", 4}}, 0},  // ignored
      {{{"incoming", 2}, {"adjustment", 9}}, 2},
      {{{"incoming", 1}, {"sale", 3}}, -2},  // negative: left out, does not lower the sum
  };
  // Built up from the cases: 7 + 2 + 2 = 11 in 3 lots. If the lot at -2 were added in, the
  // quantity would be 9.
  double want_qty = 0;
  int64_t want_lots = 0;
  for (const auto& c : cases) {
    const int64_t l = lot();
    for (auto& [type, q] : c.moves) move(l, type, q);
    if (c.stock > 0) {
      want_qty += c.stock;
      ++want_lots;
    }
  }
  Json k = ok("get_dashboard_kpis");
  EXPECT_EQ(k["lots_in_stock"], want_lots);
  EXPECT_DOUBLE_EQ(k["stock_quantity"].get<double>(), want_qty);
}

// Quarantined, blocked and recalled lots need action; active and expired ones do not. The key
// figure and the alert must give the same count.
TEST_F(DashboardTest, LotsNeedingActionByStatus) {
  const std::pair<std::string, bool> statuses[] = {
      {"active", false}, {"expired", false}, {"quarantined", true}, {"blocked", true}, {"recalled", true}};
  for (auto& [status, counts] : statuses) {
    const int64_t l = lot(status);
    // Each lot gets some stock, since an empty one needs no action whatever its status.
    move(l, "incoming", 1);
  }
  Json k = ok("get_dashboard_kpis");
  EXPECT_EQ(k["lots_needing_action"], 3);
  EXPECT_EQ(k["lots_in_stock"], 5) << "a lot counts in stock whatever its status";
  Json a = alert("gestione");
  EXPECT_EQ(a, Json::parse(R"J({"severity":"warning","category":"gestione",
      "title":"3 lotti da gestire (bloccati/sospesi/richiamati)","count":3,"target_page":"recalls","target_tab":null})J"));
}

// The month's key figures are the last points of the chart series, so both commands are checked on
// the same rows and must agree.
TEST_F(DashboardTest, ThisMonthFromTheSeries) {
  // The 31st is the hard day: eleven months back lies April with 30 days, and the window must
  // still open on its first.
  set_today(d(2025, 3, 31));
  sale("2024-03-31");           // before the window
  sale("2024-04-01");           // its first day: the first month counts whole
  sale("2024-04-12 09:30:00");  // with a time part
  sale("2025-03-31 23:59:59");
  sale("2025-04-01");  // next month
  sale("");
  sale(std::nullopt);
  sale("not a date");
  delivery("2025-03-01");
  delivery("2025-03-31");
  // One batch in February only: it has to appear at point 10 and must not be taken for the current
  // month just because it is the newest.
  batch("2025-02-28");
  Json k = ok("get_dashboard_kpis");
  EXPECT_EQ(k["sales_this_month"], 1);
  EXPECT_EQ(k["deliveries_this_month"], 2);
  EXPECT_EQ(k["productions_this_month"], 0) << "a month without batches, even with earlier ones";
  Json c = ok("get_dashboard_charts");
  EXPECT_EQ(c["sales_per_month"][0], (Json{{"label", "2024-04"}, {"value", 2}}));
  EXPECT_EQ(c["sales_per_month"][11], (Json{{"label", "2025-03"}, {"value", 1}}));
  // Two sales in April 2024 and one in March 2025. The other five of the eight rows fall outside
  // the window or carry no usable date.
  int64_t total = 0;
  for (auto& p : c["sales_per_month"]) total += p["value"].get<int64_t>();
  EXPECT_EQ(total, 3) << "next month, the day before the window and unreadable dates dropped";
  EXPECT_EQ(c["deliveries_per_month"][11]["value"], 2);
  EXPECT_EQ(c["productions_per_month"][10], (Json{{"label", "2025-02"}, {"value", 1}}));

  // The same rows seen from another day: the window now runs from February 2024 to January 2025,
  // and the leap day falls inside its first month.
  set_today(d(2025, 1, 31));
  sale("2024-02-01");
  sale("2024-02-29");
  c = ok("get_dashboard_charts");
  EXPECT_EQ(c["sales_per_month"][0], (Json{{"label", "2024-02"}, {"value", 2}}));
  EXPECT_EQ(c["sales_per_month"][11]["label"], "2025-01");
}

// Stock is summed per category, reached through the lot's food. Food 1 with 5 and food 2 with 3
// give one entry of 8.
TEST_F(DashboardTest, StockByCategoryWithAltroGroups) {
  auto stocked = [&](int64_t food, double q) {
    const int64_t l = lot("active", "2026-01-01", "incoming", food);
    move(l, "incoming", q);
  };
  stocked(1, 5);  // Latticini
  stocked(2, 3);  // Latticini
  stocked(3, 2);  // no category: Altro
  stocked(4, 1);  // a category with an empty name: its own Altro
  // This lot stands at 1 - 4 = -3 and is left out, as in the key figures; counted in, it would
  // pull the first entry down from 8 to 5.
  const int64_t negative = lot("active", "2026-01-01", "incoming", 1);
  move(negative, "incoming", 1);
  move(negative, "sale", 4);
  // Two entries share the label Altro because grouping goes by category, not by the shown name:
  // merging on the label would give a single entry of 3.
  Json c = ok("get_dashboard_charts");
  EXPECT_EQ(c["warehouse_by_category"], Json::parse(R"J([{"label":"Latticini","value":8.0},
      {"label":"Altro","value":2.0},{"label":"Altro","value":1.0}])J"));
  // Checked apart, because the comparison above would accept an integer 8 as equal to 8.0.
  EXPECT_TRUE(c["warehouse_by_category"][0]["value"].is_number_float());
}

// Bounds are inclusive, and a reading is judged by the bounds of its own unit. Missing bounds
// behave as in SQL logic: 5 is above 4 whatever the unknown minimum, so it is out, while 2 can be
// called neither in nor out.
TEST_F(DashboardTest, TemperatureComplianceWithItsBounds) {
  exec(
      "INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('F', 'Frigo', 0, 4), "
      "('N', 'Senza minimo', NULL, 4), ('X', 'Senza limiti', NULL, NULL)");
  // The unit is given by number: 1, 2 and 3 are the rows above in order. The time is text, with or
  // without an hour.
  auto reading = [&](int64_t unit, double t, const std::string& at) {
    exec(
        "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
        "VALUES (?, ?, ?, ?)",
        unit, user, at, t);
  };
  for (double t : {0.0, 4.0, 2.0}) reading(1, t, "2025-03-10 08:00:00");
  for (double t : {-1.0, 4.5}) reading(1, t, "2024-04-01");  // the window's first day
  reading(1, 9, "2024-03-31 23:00:00");                      // before the window
  reading(2, 2, "2025-03-10");                               // NULL minimum: neither
  reading(2, 5, "2025-03-10");                               // above the maximum: out
  reading(3, 100, "2025-03-10");                             // no bounds: neither
  reading(99, 100, "2025-03-10");                            // a unit without its row: neither
  Json c = ok("get_dashboard_charts");
  // In range are 0, 4 and 2 of the first unit. Out of range are its -1 and 4.5 plus the 5 of the
  // second; the remaining readings count nowhere.
  EXPECT_EQ(c["temp_in_range"], 3);
  EXPECT_EQ(c["temp_out_of_range"], 3);
}

// One alert covers expired and soon-expiring documents. A single expired one turns it urgent and
// changes the title.
TEST_F(DashboardTest, ExpiringDocuments) {
  // today 2025-03-15: +30 is 2025-04-14.
  struct Case {
    std::vector<std::pair<std::optional<std::string>, int>> docs;  // expiry, active
    Json alert;
  };
  // In the second case the title names only the 1 expired document while count is 3, because it
  // also includes the two due within 30 days. The first case shows both ends of the window: today
  // and day 30 count, day 31 does not.
  const Case cases[] = {
      {{{"2025-03-15", 1}, {"2025-04-14", 1}, {"2025-04-15", 1}, {"2025-01-01", 0}, {"", 1}, {std::nullopt, 1}},
       Json::parse(R"J({"severity":"warning","category":"documenti","title":"2 documenti in scadenza entro 30 g.",
           "count":2,"target_page":"documents","target_tab":"documents"})J")},
      {{{"2025-03-14", 1}, {"2025-03-20", 1}, {"2025-04-01 10:00:00", 1}},
       Json::parse(R"J({"severity":"urgent","category":"documenti","title":"1 documenti scaduti",
           "count":3,"target_page":"documents","target_tab":"documents"})J")},
      {{{"2025-04-15", 1}, {"2024-01-01", 0}}, nullptr},
  };
  for (const auto& c : cases) {
    // Emptied for each case, or documents from the case before would add to the count.
    exec("DELETE FROM documents");
    for (auto& [expiry, active] : c.docs) document(expiry, active);
    EXPECT_EQ(alert("documenti"), c.alert);
  }
}

// Only the newest log of a target decides whether it is due, so doing the work again clears an old
// overdue date. The window is inclusive at +7 days, and overdue targets count together with those
// coming up.
TEST_F(DashboardTest, SanitizationsDueByTheLatestLogOfEachTarget) {
  exec(
      "INSERT INTO sanitization_plans (name, sanitization_type, interval_days) VALUES ('Cella', 'ordinaria', 7), "
      "('Banco', 'ordinaria', 7)");
  // today 2025-03-15, +7 is 2025-03-22.
  sanitization(1, "2025-01-01 08:00:00", "2025-02-01");              // overdue, but a later log of plan 1 follows
  sanitization(1, "2025-03-14 08:00:00", "2025-03-23");              // +8: not due
  sanitization(2, "2025-03-01 08:00:00", "2025-02-28");              // a single overdue log: due
  sanitization(std::nullopt, "2025-03-10", "2025-03-22", "Sala");    // +7: due
  sanitization(std::nullopt, "2025-03-01", "2025-03-02", "Cucina");  // replaced by the next log of Cucina
  sanitization(std::nullopt, "2025-03-12", std::nullopt, "Cucina");  // the latest names no date: not due
  // Plan 2 and Sala make the 2. Unlike documents, an overdue cleaning leaves the severity at
  // warning.
  EXPECT_EQ(alert("sanificazioni"), Json::parse(R"J({"severity":"warning","category":"sanificazioni",
      "title":"2 sanificazioni da eseguire (entro 7 g.)","count":2,"target_page":"assets",
      "target_tab":"sanitization-log"})J"));
  // Same time, two logs: the later id is the latest.
  sanitization(std::nullopt, "2025-03-12", "2025-01-01", "Cucina");
  // The new Cucina log ties with the undated one on time and wins by its higher id, so its overdue
  // date raises the count from 2 to 3.
  EXPECT_EQ(count_of("sanificazioni"), 3);
}

// The extraordinary job on equipment 1 and the job on equipment 2 are due. An empty date must be
// excluded explicitly: as text it sorts before any date and would look overdue.
TEST_F(DashboardTest, MaintenanceDueByTheLatestLogOfEachTarget) {
  maintenance(1, "ordinaria", "2025-01-01", "2025-02-01");      // replaced
  maintenance(1, "ordinaria", "2025-03-14", "2025-03-23");      // +8
  maintenance(1, "straordinaria", "2025-01-01", "2025-01-10");  // another type: overdue
  maintenance(2, "ordinaria", "2025-03-01", "2025-03-22");      // +7
  maintenance(3, "ordinaria", "2025-03-01", "");                // no date
  EXPECT_EQ(alert("manutenzioni"), Json::parse(R"J({"severity":"warning","category":"manutenzioni",
      "title":"2 manutenzioni in scadenza","count":2,"target_page":"assets","target_tab":"maintenance-log"})J"));
}

// The latest log of each target read from its index against a window over every log: targets
// with and without equipment, unit, area or plan, several logs at the same time (the higher id
// wins), due dates missing, empty, past and ahead, seen from several days.
TEST_F(DashboardTest, LatestLogsAsAWindowOverEveryLogPicksThem) {
  // Few distinct values on purpose: 2 plans plus 2 x 2 x 3 x 2 = 24 combinations without a plan
  // give at most 26 cleaning targets for 400 logs, so most targets have many logs and ties in time
  // are common.
  const std::optional<int64_t> ids[] = {std::nullopt, 1, 2};
  const std::optional<std::string> areas[] = {std::nullopt, "Cucina", "Sala"};
  const char* types[] = {"ordinaria", "straordinaria"};
  const char* performed[] = {"2025-03-01", "2025-03-01 08:00:00", "2025-03-10", "2025-03-14"};
  const std::optional<std::string> dues[] = {std::nullopt, "",           "2025-02-28", "2025-03-16",
                                             "2025-03-22", "2025-03-23", "2025-04-30"};
  // A fixed seed keeps a failure repeatable. The multiplication is meant to wrap, which is well
  // defined for unsigned numbers, and the upper bits are used because the low bits of such a
  // generator repeat after few steps.
  uint32_t r = 12345;
  auto pick = [&r](size_t n) {
    r = r * 1103515245u + 12345u;
    return static_cast<size_t>((r >> 16) % n);
  };
  // The compiler chooses the order in which the picks of one call are evaluated, so builds may
  // produce different rows. The expectations are computed from the stored rows and do not depend
  // on it.
  for (int i = 0; i < 400; ++i) {
    exec(
        "INSERT INTO sanitization_logs (sanitization_plan_id, equipment_id, storage_unit_id, area, sanitization_type, "
        "performed_by, performed_at, next_due_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        ids[pick(3)], ids[pick(2)], ids[pick(2)], areas[pick(3)], types[pick(2)], user, performed[pick(4)],
        dues[pick(7)]);
    exec(
        "INSERT INTO maintenance_logs (equipment_id, storage_unit_id, maintenance_type, description, performed_at, "
        "next_due_date) VALUES (?, ?, ?, 'x', ?, ?)",
        ids[pick(3)], ids[pick(2)], types[pick(2)], performed[pick(4)], dues[pick(7)]);
  }
  // Dates are filtered only after the latest log is picked. Filtering first would let an older
  // dated log take the place of a newest one without a date, and the target would wrongly count as
  // due.
  const std::string due =
      " WHERE latest = 1 AND next_due_date IS NOT NULL AND next_due_date <> '' AND next_due_date <= ?";
  // When a log has a plan, every CASE yields NULL and the plan alone forms the group. PARTITION BY
  // puts NULLs into one group, so missing equipment, units or areas still match each other.
  const std::string sanitizations =
      "SELECT COUNT(*) FROM (SELECT next_due_date, ROW_NUMBER() OVER (PARTITION BY sanitization_plan_id, "
      "CASE WHEN sanitization_plan_id IS NULL THEN equipment_id END, "
      "CASE WHEN sanitization_plan_id IS NULL THEN storage_unit_id END, "
      "CASE WHEN sanitization_plan_id IS NULL THEN area END, "
      "CASE WHEN sanitization_plan_id IS NULL THEN sanitization_type END "
      "ORDER BY performed_at DESC, id DESC) AS latest FROM sanitization_logs)" +
      due;
  // Maintenance has no plans, so its three columns are the target as they stand. Within this test
  // the name hides the fixture's helper.
  const std::string maintenance =
      "SELECT COUNT(*) FROM (SELECT next_due_date, ROW_NUMBER() OVER (PARTITION BY equipment_id, storage_unit_id, "
      "maintenance_type ORDER BY performed_at DESC, id DESC) AS latest FROM maintenance_logs)" +
      due;
  // Guards against an empty agreement: if both sides found nothing on every day, the comparisons
  // would pass without proving anything.
  int64_t seen = 0;
  // The days place the horizon on the edges of the stored dates: 9, 15 and 16 March plus 7 give
  // exactly 16, 22 and 23 March. The first day lies before all due dates and the last after them.
  for (Date today : {d(2025, 2, 1), d(2025, 3, 9), d(2025, 3, 15), d(2025, 3, 16), d(2025, 5, 1)}) {
    set_today(today);
    const std::string horizon = dash::date_text(dash::add_days(today, 7));
    const int64_t want_s = scalar(sanitizations, horizon);
    const int64_t want_m = scalar(maintenance, horizon);
    EXPECT_EQ(count_of("sanificazioni"), want_s) << horizon;
    EXPECT_EQ(count_of("manutenzioni"), want_m) << horizon;
    seen += want_s + want_m;
  }
  EXPECT_GT(seen, 0);
}

// An incident is open while its resolution time is NULL or empty, so the first two rows count and
// the third does not.
TEST_F(DashboardTest, OpenIncidents) {
  exec(
      "INSERT INTO temperature_incidents (storage_unit_id, detected_at, resolved_at, detected_temperature, "
      "description, responsible_user_id) VALUES (1, '2025-03-01', NULL, 9, 'x', 1), (1, '2025-03-01', '', 9, 'x', 1), "
      "(1, '2025-03-01', '2025-03-02', 9, 'x', 1)");
  EXPECT_EQ(alert("temperature"), Json::parse(R"J({"severity":"urgent","category":"temperature",
      "title":"2 anomalie temperatura aperte","count":2,"target_page":"temperature","target_tab":"listAnomalies"})J"));
}

// Three lots count: the one expiring today, the one at +21 days and the own production. The others
// fail on date, status or stock; a 4 received and 4 sold leaves 0.
TEST_F(DashboardTest, LotsCloseToExpiry) {
  // Only lots that still hold something expire or need an action.
  struct Case {
    const char* status;
    const char* expiry;
    const char* type;
    std::vector<std::pair<std::string, double>> moves;
  };
  const Case cases[] = {
      {"active", "2025-03-15", "incoming", {{"incoming", 1}}},                  // today
      {"active", "2025-04-05", "incoming", {{"incoming", 1}}},                  // +21
      {"active", "2025-04-06", "incoming", {{"incoming", 1}}},                  // +22
      {"active", "2025-03-14", "incoming", {{"incoming", 1}}},                  // already expired
      {"active", "", "incoming", {{"incoming", 1}}},                            // no date
      {"active", "2025-03-20", "internal", {{"production_output", 2}}},         // own production counts too
      {"blocked", "2025-03-16", "incoming", {{"incoming", 1}}},                 // not active: only in check 6
      {"active", "2025-03-18", "incoming", {{"incoming", 4}, {"waste", 4}}},    // written off in full
      {"active", "2025-03-18", "incoming", {{"incoming", 4}, {"sale", 4}}},     // sold out
      {"active", "2025-03-18", "incoming", {}},                                 // nothing ever came in
      {"recalled", "2025-03-18", "incoming", {{"incoming", 3}, {"waste", 3}}},  // recalled and withdrawn
  };
  for (const auto& c : cases) {
    const int64_t l = lot(c.status, c.expiry, c.type, std::string(c.type) == "internal" ? 2 : 1);
    for (const auto& [type, q] : c.moves) move(l, type, q);
  }
  Json a = alert("scadenze");
  EXPECT_EQ(a, Json::parse(R"J({"severity":"warning","category":"scadenze","title":"3 lotti in scadenza (entro 21 g.)",
      "count":3,"target_page":"lots-in","target_tab":"storage"})J"));
  // Only the blocked lot, which still holds 1. The recalled one has been withdrawn in full, 3 - 3
  // = 0, and asks for nothing more.
  EXPECT_EQ(count_of("gestione"), 1);
  EXPECT_EQ(ok("get_dashboard_kpis")["lots_needing_action"], 1);
}

// A lot waits for storage while its stock exceeds what its open placements hold: 10 in stock with
// 4 placed waits, 6 + 4 received with 10 placed does not. Closed placements hold nothing, but a
// used-up lot has nothing left to store.
TEST_F(DashboardTest, LotsAwaitingStorage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> moves;
    std::vector<std::pair<double, bool>> placements;  // quantity, open
    bool awaiting;
  };
  const Case cases[] = {
      {"placed whole in two units", {{"incoming", 10}}, {{4, true}, {6, true}}, false},
      {"placed in part", {{"incoming", 10}}, {{4, true}}, true},
      {"not placed", {{"incoming", 10}}, {}, true},
      {"placements closed, stock left", {{"incoming", 10}}, {{10, false}}, true},
      {"used up, placements closed", {{"incoming", 10}, {"sale", 10}}, {{10, false}}, false},
      {"written off, placements closed", {{"incoming", 10}, {"waste", 10}}, {{10, false}}, false},
      {"received twice, placed whole", {{"incoming", 6}, {"incoming", 4}}, {{10, true}}, false},
      {"received twice, one delivery placed", {{"incoming", 6}, {"incoming", 4}}, {{6, true}}, true},
  };
  for (const auto& c : cases) {
    // Rows that refer to lots go before the lots themselves. Each case then has a single lot,
    // which is why the expected count is 1.
    exec("DELETE FROM lot_storage");
    exec("DELETE FROM inventory_movements");
    exec("DELETE FROM lots");
    const int64_t l = lot();
    for (auto& [type, q] : c.moves) move(l, type, q);
    for (auto& [q, open] : c.placements) place(l, q, open);
    EXPECT_EQ(alert("stoccaggio"), c.awaiting ? Json::parse(R"J({"severity":"warning","category":"stoccaggio",
                   "title":"1 alimenti in attesa di stoccaggio","count":1,"target_page":"lots-in","target_tab":"storage"})J")
                                              : Json(nullptr))
        << c.what;
  }
  // The lot of the last case was still waiting; without its movements it has no stock and drops
  // out. The internal lot gets an incoming movement on purpose, so that its type alone keeps it
  // off the list.
  exec("DELETE FROM inventory_movements");
  const int64_t own = lot("active", "2026-01-01", "internal", 2);
  move(own, "incoming", 5);
  EXPECT_EQ(count_of("stoccaggio"), 0) << "own production is never awaiting storage";
}

// The rows are written in a different order from the expected alerts, so the result cannot come
// from insertion order. Nor is it sorted by severity: the urgent temperature alert stands behind
// two warnings.
TEST_F(DashboardTest, AlertsInCheckOrder) {
  maintenance(1, "ordinaria", "2025-03-01", "2025-03-01");
  exec(
      "INSERT INTO temperature_incidents (storage_unit_id, detected_at, detected_temperature, description, "
      "responsible_user_id) VALUES (1, '2025-03-01', 9, 'x', 1)");
  // Blocked and holding stock, this lot raises the action alert but not the expiry one, despite
  // its date. The active lot after it raises the expiry alert, and being unplaced also waits for
  // storage.
  const int64_t l = lot("blocked", "2025-03-20");
  move(l, "incoming", 3);
  move(lot("active", "2025-03-20"), "incoming", 1);
  sanitization(std::nullopt, "2025-03-01", "2025-03-01");
  document("2025-03-01");
  std::vector<std::string> order;
  for (auto& a : alerts()) order.push_back(a["category"]);
  EXPECT_THAT(order, ::testing::ElementsAre("documenti", "sanificazioni", "manutenzioni", "temperature", "scadenze",
                                            "gestione", "stoccaggio"));
}

// The home page's stock figures come from sums kept along the lots (every 65,536 lot ids and where
// the last reader stopped) plus the lots after them. After every kind of write the figures are
// those of a reader starting from nothing, to the last bit, and the kept rows those of the lots
// they run through (checked by the fixture).
TEST_F(DashboardTest, KeptStockSumsFollowEveryWrite) {
  // Lots in three strides of lot ids, with quantities whose sum depends on the order they are added in.
  auto lot_at = [&](int64_t id, int64_t food) {
    // Ids are set outright to reach distant strides without filling the ids between them.
    exec(
        "INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES (?, 'u', 1, 'L', ?, 'incoming', '2026-01-01', 1, "
        "(SELECT id FROM lot_status WHERE code = 'active'), ?)",
        id, food, user);
    return id;
  };
  // Near 1e16 neighbouring doubles lie 2 apart, so adding 0.1 to it changes nothing. Sums taken in
  // another order or grouping can therefore end in different bits, which the comparison below
  // would show.
  const double quantities[] = {0.1, 1e16, 0.2, 5, 0.3, 0.7, 3.3, 2.9};
  // Divided by 65,536 these give 0, 0, 1, 1, 2, 2, 2 and 3, so the sums run across several stride
  // boundaries.
  const int64_t ids[] = {5, 6, 70000, 70001, 140000, 140001, 140002, 200000};
  for (size_t i = 0; i < std::size(ids); ++i) {
    // Foods rotate 1 to 4, which spreads each category over more than one stride.
    lot_at(ids[i], 1 + static_cast<int64_t>(i % 4));
    move(ids[i], "incoming", quantities[i]);
  }
  exec("INSERT INTO storage_units (code, name) VALUES ('F', 'Frigo')");
  // Reading also keeps rows, so a call changes what the next one starts from. The text form writes
  // doubles with enough digits to tell any two apart, so equal text means equal values.
  auto answers = [&] {
    return ok("get_dashboard_kpis").dump() + "\n" + ok("get_dashboard_charts")["warehouse_by_category"].dump();
  };
  // Removing the kept rows forces a sum over the lots alone, the reference for the other two
  // reads. It keeps new rows in turn, and those are what the next write of the loop is tested
  // against.
  auto fresh = [&] {
    exec("DELETE FROM stock_sums");
    return answers();
  };
  struct Write {
    const char* what;
    std::function<void()> run;
  };
  // The writes run in order and build on each other; nothing is rolled back. They cover what the
  // figures depend on: movements, new lots, a lot's food, a food's category and a category's name,
  // along with edits that should change no sum.
  const Write writes[] = {
      {"nothing", [] {}},
      {"a sale of the first lot", [&] { move(5, "sale", 0.05); }},
      {"a sale of a lot in the third stride", [&] { move(140001, "sale", 0.25); }},
      {"a lot received after every kept row", [&] { move(lot_at(250000, 2), "incoming", 1.1); }},
      {"a movement deleted",
       [&] { exec("DELETE FROM inventory_movements WHERE lot_id = 70001 AND movement_type = 'incoming'"); }},
      {"a lot used up", [&] { move(140002, "production_input", 3.3); }},
      {"a lot moved to a food of another category", [&] { exec("UPDATE lots SET food_id = 3 WHERE id = 140000"); }},
      {"a food moved to another category", [&] { exec("UPDATE foods SET category_id = 11 WHERE id = 1"); }},
      {"a food edited, its category kept", [&] { exec("UPDATE foods SET name = 'Fiordilatte' WHERE id = 1"); }},
      {"a category renamed", [&] { exec("UPDATE food_categories SET name = 'Formaggi' WHERE id = 10"); }},
      {"a lot placed", [&] { place(200000, 1); }},
      {"a lot's movements deleted", [&] { exec("DELETE FROM inventory_movements WHERE lot_id = 6"); }},
  };
  answers();  // keeps the first rows
  for (const auto& w : writes) {
    w.run();
    const std::string first = answers();   // from the rows kept before the write
    const std::string second = answers();  // from the rows the first read kept
    // Without this check, a reader that kept no rows at all would pass the comparisons below.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM stock_sums WHERE scope = 0"), 0) << w.what;
    {
      // The inner block ends the connection handle's life before the next reads. The assertion
      // comes first because the handle is dereferenced right after.
      auto c = db.state->pool->acquire();
      ASSERT_TRUE(c.has_value());
      EXPECT_EQ(stock_sum_mismatches(**c), 0) << w.what;
    }
    const std::string from_nothing = fresh();
    EXPECT_EQ(first, from_nothing) << w.what;
    EXPECT_EQ(second, from_nothing) << w.what;
  }
  // Rows kept at every stride crossed and where the reader stopped, and no older stopping point.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM stock_sums WHERE scope = 0"), 4);
  // 65535, 131071 and 196607 are the last ids of the first three strides; 250000 is the newest
  // lot, where the reader stopped inside the fourth. Together with the count above, this leaves no
  // room for other rows.
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM stock_sums WHERE scope = 0 AND through_lot_id IN (65535, 131071, 196607, 250000)"),
      4);
}

// A table that cannot be read fails the whole command: the answer is the message, not zeros that
// would look like a quiet month. Both commands build the sales series, so one missing table breaks
// the two.
TEST_F(DashboardTest, AReadFailureAnswersTheMessage) {
  exec("DROP TABLE sales");
  EXPECT_EQ(err("get_dashboard_kpis"), kReadFailure);
  EXPECT_EQ(err("get_dashboard_charts"), kReadFailure);
  // The alerts are made to fail through the tables of placements and lot balances instead.
  exec("DROP TABLE lot_storage");
  exec("DROP TABLE lot_balances");
  EXPECT_EQ(err("get_dashboard_alerts"), kReadFailure);
}

// The alerts come back complete or not at all. A list missing one check would look as if nothing
// were due there, so an error in any position replaces the whole list.
TEST_F(DashboardTest, AFailingCheckDropsTheAlertsBeforeIt) {
  maintenance(1, "ordinaria", "2025-03-01", "2025-03-01");
  exec("DROP TABLE maintenance_logs");
  EXPECT_EQ(err("get_dashboard_alerts"), kReadFailure);
}

}  // namespace
}  // namespace mirelva::test
