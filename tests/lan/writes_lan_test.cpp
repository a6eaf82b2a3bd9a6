// Writes over real HTTPS on loopback: a sale of thousands of lines on one lot is committed while
// another tablet's write and a page command go through beside it, and names and codes holding a
// control character are refused with the field's name, by the routes and the page commands alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/dispatcher.h"
#include "core/text_fields.h"
#include "models/user_models.h"
#include "support/lan_fixture.h"
#include "support/lot_balances_check.h"
#include "support/sanitized.h"
#include "util/time_text.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Drives writes through the HTTP routes and through the page commands against the same database,
// then checks the result in the tables. prepare() gives one lot a stock of 100,000, which the
// large sale draws from and its deletion restores. send() takes the network path, while command()
// calls the dispatcher in the test's own process; both work on the state in env, which is what
// lets the tests set one against the other. Dates from in_days() count from the day of the run, so
// the lot's expiry always lies ahead.
std::string in_days(int n) { return util::format_local(std::time(nullptr) + n * 86400, "%Y-%m-%d"); }

struct WritesLanTest : TokenLanTest {
  WritesLanTest() : TokenLanTest("writes-token") {}
  void prepare() override {
    const std::string u = std::to_string(uid);
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Lasagne', 1, 1)");
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('u', 1, 'L1', 1, 'internal', '" +
        in_days(3) + "', 1, " + u + ")");
    // Only the movement is inserted. The tests read the stock from lot_balances, so that table has
    // to follow from the movements without being filled here.
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
        "VALUES (1, 'production_output', 100000, '2026-01-01 10:00:00', " +
        u + ")");
  }
  // A page command on the caller's thread, with the token's user logged in the window.
  commands::Value command(const std::string& name, json args) {
    // Made on the first call and kept for later ones. Nothing guards this assignment, so command()
    // must not run on two threads at once; in the sale test only the second thread calls it.
    if (!env.app.i18n) env.app.i18n = std::make_shared<commands::I18nState>("it");
    models::DtoUser me;
    me.id = uid;
    me.nick_name = "tablet";
    me.role = "admin";
    // Set before the call is dispatched, so that the command runs as the same user id that the
    // token belongs to.
    env.db.state->set_current_user(me);
    commands::Dispatcher d(env.app);
    return d.call(name, commands::Arguments(std::move(args)));
  }
};

TEST_F(WritesLanTest, ASaleOfEightThousandLinesLeavesRoomForOtherWriters) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  constexpr int kLines = 8000;
  json items = json::array();
  // Even lines take 1.5 and odd ones 0.5, so 8,000 lines add up to 6,000 + 2,000 = 8,000. Both
  // values are exact in binary, so the sum carries no rounding error and the stock can be compared
  // as text.
  for (int i = 0; i < kLines; ++i) items.push_back({{"lot_id", 1}, {"quantity", i % 2 ? 0.5 : 1.5}});
  const std::string body = json{{"customer_id", 2}, {"sale_date", "2026-03-01"}, {"items", items}}.dump();

  // Another tablet and the window write over and over while the sale is sent and committed;
  // each of their writes must go through (a busy database would answer them with an error).
  std::atomic<bool> sale_done{false};
  // The vector and the two counters need no lock: only the second thread touches them until
  // join(), and the checks read them after it. The flag is the one value shared while both threads
  // run.
  std::vector<std::string> failures;
  int lan_writes = 0, page_writes = 0;
  std::thread others([&] {
    // At least two rounds run even if the sale ends first, which the checks for two writes of each
    // kind depend on. The number n keeps names and codes distinct from round to round.
    for (int n = 0; !sale_done.load() || n < 2; ++n) {
      auto r = send("POST", "/api/storage-types", json{{"name", "Tipo " + std::to_string(n)}}.dump());
      if (r.status == 200)
        ++lan_writes;
      else
        failures.push_back("LAN write " + std::to_string(r.status) + ": " + r.body);
      auto p = command("create_department",
                       {{"department", {{"code", "R" + std::to_string(n)}, {"name", "Reparto " + std::to_string(n)}}}});
      if (p)
        ++page_writes;
      else
        failures.push_back("page command: " + p.error().dump());
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto sale = send("POST", "/api/sales", body);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The flag has to be set before join(), or the loop would never end. Assertions that return
  // early come only after the join, since destroying a thread that is still joinable ends the
  // whole program.
  sale_done = true;
  others.join();

  ASSERT_EQ(sale.status, 200) << sale.body;
  EXPECT_EQ(sale.body, "Vendita registrata con successo.");
  // The time is only recorded in the test report; no limit is set on it.
  RecordProperty("sale_seconds", std::to_string(seconds));
  // The message is built only when the check fails, so front() is never called on an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GE(lan_writes, 2);
  EXPECT_GE(page_writes, 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sale_items"), kLines);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale'"), kLines);
  // 4,000 lines of 1.5 and 4,000 of 0.5 out of 100,000.
  EXPECT_EQ(env.text("SELECT CAST(stock AS TEXT) FROM lot_balances WHERE lot_id = 1"), "92000.0");
  // This connection stays acquired to the end of the test and serves both balance checks, before
  // and after the deletion.
  auto c = env.db.state->pool->acquire();
  ASSERT_TRUE(c);
  EXPECT_EQ(test::lot_balance_mismatches(**c), 0);

  // Deleting it gives the whole quantity back, the lot added up once.
  auto removed = del("/api/sales/1");
  EXPECT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(env.text("SELECT CAST(stock AS TEXT) FROM lot_balances WHERE lot_id = 1"), "100000.0");
  EXPECT_EQ(test::lot_balance_mismatches(**c), 0);
}

TEST_F(WritesLanTest, NamesAndCodesWithControlCharactersAreRefused) {
  exec("INSERT INTO departments (code, name) VALUES ('CU', 'Cucina')");
  // A complete record of the food with id 1. food_with() copies it and replaces one field, so a
  // refusal can only be about that field.
  json food = {{"id", 1},          {"gtin", "8001"},   {"name", "Lasagne"}, {"default_unit_of_measure_id", 1},
               {"category_id", 1}, {"producer_id", 1}, {"country", "IT"},   {"allergens", json::array()}};
  auto food_with = [&](const std::string& key, const std::string& value) {
    json f = food;
    f[key] = value;
    return f;
  };
  // Put together from parts because a string built from a plain literal would stop at the NUL.
  const std::string nul_name = std::string("Cella") + '\0' + "2";
  struct Case {
    std::string what, method, target;
    json body;
    std::string label;
  };
  // The characters come from below U+0020, from U+007F and from U+0080 to U+009F, the last of
  // which take two bytes in UTF-8. The label is the Italian field name that the refusal has to
  // carry.
  const std::vector<Case> cases = {
      {"storage type name, U+0001", "POST", "/api/storage-types", {{"name", "Cella\u0001"}}, "Nome"},
      {"storage type name, NUL", "POST", "/api/storage-types", {{"name", nul_name}}, "Nome"},
      {"company name, BEL",
       "POST",
       "/api/companies",
       {{"company_type", "supplier"}, {"legal_name", "Mulino\a"}},
       "Ragione sociale"},
      {"company VAT number, C1 NEL",
       "POST",
       "/api/companies",
       {{"company_type", "supplier"}, {"legal_name", "Mulino"}, {"vat_number", "IT01234567890\u0085"}},
       "Partita IVA"},
      {"food name, 500 x U+0001", "PUT", "/api/foods", food_with("name", std::string(500, '\x01')), "Denominazione"},
      {"food barcode, DEL", "PUT", "/api/foods", food_with("gtin", "8001\x7f"), "Codice a barre"},
      {"department code, tab", "POST", "/api/departments", {{"code", "C\tU"}, {"name", "Cucina calda"}}, "Codice"},
      {"equipment name, line feed",
       "POST",
       "/api/equipment",
       {{"code", "F1"}, {"name", "Forno\nstatico"}, {"equipment_type", "oven"}},
       "Denominazione"},
      {"equipment serial number, U+009F",
       "POST",
       "/api/equipment",
       {{"code", "F2"}, {"name", "Forno"}, {"equipment_type", "oven"}, {"serial_number", "SN\u009f1"}},
       "Numero di serie"},
  };
  // Packs several counts into one number so that a single comparison covers all the tables: two
  // companies add 20,000 and one department adds 100. The food adds 10,000,000 only while it keeps
  // its name and barcode, so a changed food shows as well as an added row. The places stay apart
  // only while the counts are small.
  auto footprint = [&] {
    return scalar(
        "SELECT (SELECT COUNT(*) FROM storage_types) * 1000000 + (SELECT COUNT(*) FROM companies) * 10000 + "
        "(SELECT COUNT(*) FROM departments) * 100 + (SELECT COUNT(*) FROM equipment) + "
        "(SELECT COUNT(*) FROM foods WHERE name = 'Lasagne' AND gtin = '8001') * 10000000");
  };
  const int64_t before = footprint();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = send(c.method, c.target, c.body.dump());
    EXPECT_NE(r.status, 200);
    // Searched for anywhere in the body, so a route may wrap the refusal in other text.
    EXPECT_NE(r.body.find(text_fields::refusal(c.label)), std::string::npos) << r.body;
  }
  EXPECT_EQ(footprint(), before) << "nothing refused was written";

  // The page commands refuse the same text with the same words.
  struct PageCase {
    std::string command;
    json args;
    std::string label;
  };
  const std::vector<PageCase> pages = {
      {"create_storage_type", {{"data", {{"name", "Cella\u0001"}}}}, "Nome"},
      {"create_department", {{"department", {{"code", "C\rU"}, {"name", "Cucina calda"}}}}, "Codice"},
      {"create_unit_of_measure",
       {{"unitOfMeasure", {{"code", ""}, {"name", "Metro\u0080"}, {"symbol", "m"}, {"unit_type", "length"}}}},
       "Denominazione"},
      {"create_issue_category", {{"category", {{"code", "T\u001b"}, {"name", "Temperatura"}}}}, "Codice"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.command);
    auto r = command(p.command, p.args);
    // This has to stop the test, because error() below may be read only when the result holds no
    // value.
    ASSERT_FALSE(r.has_value());
    // The refusal comes as the text itself or as the message of an object.
    const json& e = r.error();
    const std::string text = e.is_string() ? e.get<std::string>() : e.value("message", e.dump());
    EXPECT_EQ(text, text_fields::refusal(p.label));
  }

  // Other characters beyond ASCII are names like any other (U+00A0, U+00E0, U+2014, U+1F35D).
  auto fine = send("POST", "/api/storage-types", json{{"name", "Cella\u00a0à — \U0001F35D"}}.dump());
  // U+00A0 comes directly after U+009F, which is refused above, so this also fixes the upper end
  // of the refused range.
  EXPECT_EQ(fine.status, 200) << fine.body;
}

}  // namespace
