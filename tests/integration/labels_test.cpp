// Food labels through the dispatcher on a real temporary database: the label data of a lot (the
// company rule, allergens, temperatures, dates, a missing lot or food) and the label formats
// (the default one written once on an empty table, inactive rows, no user logged in).
#include <thread>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// A single inner pair whose first element is a string makes this an object, {"message": ...}, and
// not an array, so a comparison with it also fixes the shape of the refusal.
const Json kNoUser = {{"message", "Nessun utente autenticato"}};

class LabelTest : public DispatcherTest {
 protected:
  // The supplier is the first company row and gets id 1. food() and lot() write that id literally
  // as producer and supplier, so no other company may be inserted before it.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Bianchi')");
  }
  // An empty optional is stored as NULL, which is how a food without a temperature limit is made.
  // The id is read back as the highest one, so the result is right only while nothing else inserts
  // foods in between.
  int64_t food(const std::string& name, std::optional<double> min, std::optional<double> max) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, storage_min_temp, "
        "storage_max_temp) VALUES ('', ?, 1, 1, 1, ?, ?)",
        name, min, max);
    return scalar("SELECT MAX(id) FROM foods");
  }
  // The production date can be NULL or an empty string, the expiration date only a string, so "no
  // expiry" is written here as "". created_by comes from the stored user id and not from the
  // session, which lets a test add lots after logout().
  int64_t lot(int64_t food_id, const std::string& number, std::optional<std::string> produced,
              const std::string& expires) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
        "unit_of_measure_id, created_by) VALUES ('u', 1, ?, ?, 'internal', ?, ?, 1, ?)",
        number, food_id, produced, expires, user);
    return scalar("SELECT MAX(id) FROM lots");
  }
  // A template row as the template database could ship it.
  void add_template(const std::string& name, const std::string& code, double w, double h, int active) {
    // The description and template data are filled on purpose: FilledTableIsReadNotSeeded checks
    // that neither reaches the answer.
    exec(
        "INSERT INTO label_templates (name, code, description, paper_width_mm, paper_height_mm, orientation, "
        "template_data, available_fields, active) VALUES (?, ?, 'd', ?, ?, 'landscape', '{\"x\":1}', 'food_name', ?)",
        name, code, w, h, active);
  }
  // Id returned by the login in SetUp. It keeps its value after logout().
  int64_t user = 0;
};

TEST_F(LabelTest, LabelDataOfALot) {
  const int64_t bread = food("Pane <b>x</b>", 0, 4.5);
  // The allergens must already be in the database: a name not found there would insert nothing and
  // raise no error. The names are given out of alphabetical order, while the label is expected to
  // list them sorted.
  exec(
      "INSERT INTO food_allergens (food_id, allergen_id) SELECT ?, id FROM allergens WHERE name IN "
      "('Uova', 'Glutine', 'Latte')",
      bread);
  const int64_t l = lot(bread, "P-001", "2026-03-01", "2026-03-05");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Forno Rossi')");
  // The comparison is on the dumped text, so it also fixes the order of the keys, the minimum of 0
  // written as 0.0 and the markup in the food name passed through unescaped.
  EXPECT_EQ(call_text("get_label_data", R"({"lotId": )" + std::to_string(l) + "}").value().dump(),
            R"({"company_name":"Forno Rossi","food_name":"Pane <b>x</b>","allergens":["Glutine","Latte","Uova"],)"
            R"("storage_min_temp":0.0,"storage_max_temp":4.5,"lot_number":"P-001","production_date":"2026-03-01",)"
            R"("expiration_date":"2026-03-05"})");
}

TEST_F(LabelTest, CompanyNameIsTheLowestIdInternalCompanyWithAName) {
  const int64_t l = lot(food("Pane", std::nullopt, std::nullopt), "P-1", std::nullopt, "");
  struct Case {
    std::vector<std::pair<std::string, std::string>> companies;  // type, legal name, in id order
    Json expected;
  };
  // Internal companies with an empty name are skipped: of "", "Cucina Due" and "Cucina Tre" the
  // second row wins. The last case puts Zeta before Alfa, so sorting by name would give the wrong
  // answer. With no usable row the name is null.
  const std::vector<Case> cases = {
      {{}, nullptr},
      {{{"owner", "Titolare Srl"}, {"customer", "Cliente"}}, nullptr},
      {{{"internal", ""}, {"internal", ""}}, nullptr},
      {{{"internal", ""}, {"internal", "Cucina Due"}, {"internal", "Cucina Tre"}}, "Cucina Due"},
      {{{"internal", "Zeta Cucina"}, {"internal", "Alfa Cucina"}}, "Zeta Cucina"},
  };
  for (const auto& c : cases) {
    // Company 1 stays because the food and the lot refer to it. As a supplier it must not appear
    // on the label either.
    exec("DELETE FROM companies WHERE id > 1");
    for (const auto& [type, name] : c.companies)
      exec("INSERT INTO companies (company_type, legal_name) VALUES (?, ?)", type, name);
    // The configured owner company is not what the label prints.
    exec("INSERT OR REPLACE INTO configurations (key, value) VALUES ('company_id', '1')");
    auto label = ok("get_label_data", {{"lotId", l}});
    EXPECT_EQ(label["company_name"], c.expected) << c.companies.size();
  }
}

TEST_F(LabelTest, TemperaturesAllergensAndDatesAsStored) {
  struct Case {
    std::optional<double> min, max;
    std::optional<std::string> produced;
    std::string expires;
    Json min_out, max_out, produced_out, expires_out;
  };
  // NULL and empty dates both come out as null. Other texts pass unchanged, even 31/12/2026 in
  // another format, the impossible 2026-02-30 or a date with a time. Each temperature limit is
  // independent of the other: a missing minimum leaves the maximum of 4 in place.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "", nullptr, nullptr, nullptr, nullptr},
      {std::nullopt, 4, "", "31/12/2026", nullptr, 4.0, nullptr, "31/12/2026"},
      {-18, std::nullopt, "2026-01-02 10:30:00", "2026-02-30", -18.0, nullptr, "2026-01-02 10:30:00", "2026-02-30"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const int64_t l =
        lot(food("Cibo " + std::to_string(n), c.min, c.max), "L" + std::to_string(n), c.produced, c.expires);
    // Raised before the checks, so a failure message counts cases from 1: the lot named L0 is
    // reported as 1.
    ++n;
    auto label = ok("get_label_data", {{"lotId", l}});
    // A food without allergens gives an empty array, not null.
    EXPECT_EQ(label["allergens"], Json::array()) << n;
    EXPECT_EQ(label["storage_min_temp"], c.min_out) << n;
    EXPECT_EQ(label["storage_max_temp"], c.max_out) << n;
    EXPECT_EQ(label["production_date"], c.produced_out) << n;
    EXPECT_EQ(label["expiration_date"], c.expires_out) << n;
  }
}

TEST_F(LabelTest, MissingLotOrFoodAndBadArguments) {
  const int64_t gone_food = food("Sparito", std::nullopt, std::nullopt);
  const int64_t orphan = lot(gone_food, "O-1", std::nullopt, "");
  {
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->exec_script("PRAGMA foreign_keys = OFF; DELETE FROM foods WHERE id = " +
                                  std::to_string(gone_food) + "; PRAGMA foreign_keys = ON;"));
  }
  const Json read_error = {{"message", kReadError}};
  EXPECT_EQ(err("get_label_data", {{"lotId", 999}}), read_error);
  EXPECT_EQ(err("get_label_data", {{"lotId", orphan}}), read_error);
  EXPECT_TRUE(logged("Errore database: "));

  // Argument errors stay plain texts.
  struct Case {
    std::string args;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"{}", "command get_label_data missing required key lotId"},
           {R"({"lotId": "7"})", "invalid args `lotId` for command `get_label_data`: "},
           {R"({"lotId": 1.5})", "invalid args `lotId` for command `get_label_data`: "},
           {R"({"lotId": null})", "invalid args `lotId` for command `get_label_data`: "},
       }) {
    auto r = call_text("get_label_data", c.args);
    ASSERT_FALSE(r.has_value()) << c.args;
    ASSERT_TRUE(r.error().is_string()) << r.error().dump();
    // rfind with position 0 tests for a prefix, so the detail that follows the colon is left open.
    EXPECT_EQ(r.error().get<std::string>().rfind(c.expected, 0), 0u) << r.error().dump();
  }

  // No user is needed.
  logout();
  const int64_t l = lot(food("Pane", std::nullopt, std::nullopt), "P-2", std::nullopt, "");
  EXPECT_EQ(ok("get_label_data", {{"lotId", l}})["lot_number"], "P-2");
}

TEST_F(LabelTest, EmptyTableGetsTheDefaultTemplateOnce) {
  const Json first = ok("get_label_templates");
  const int64_t id = scalar("SELECT id FROM label_templates");
  // The second call must return the same text, id included, so it reads the row the first call
  // wrote.
  EXPECT_EQ(call("get_label_templates").value().dump(), first.dump());
  EXPECT_EQ(first.dump(),
            R"([{"id":)" + std::to_string(id) +
                R"(,"name":"Etichetta alimento 60x40","code":"LABEL_FOOD_60x40","paper_width_mm":60.0,)"
                R"("paper_height_mm":40.0,"orientation":"portrait","available_fields":)"
                R"("company_name,food_name,allergens,storage,lot_number,production_date,expiration_date"}])");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 1);
  EXPECT_EQ(scalar("SELECT created_by FROM label_templates"), user);
  // These columns are not in the answer, so they are read from the table. A NULL in one of them
  // would make the whole joined text NULL.
  EXPECT_EQ(text("SELECT description || '|' || template_data || '|' || active FROM label_templates"),
            "Etichetta standard per alimenti al banco/laboratorio (60x40 mm)|{}|1");
}

TEST_F(LabelTest, ParallelFirstCallsWriteOneDefaultTemplate) {
  constexpr int kCalls = 8;
  // Sized before the threads start: each one writes only its own element, so no lock is needed,
  // and the answers are read after the joins.
  std::vector<Json> answers(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      auto r = call("get_label_templates");
      answers[i] = r ? *r : Json(r.error());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 1);
  for (const auto& a : answers) EXPECT_EQ(a, answers.front());
  ASSERT_EQ(answers.front().size(), 1u) << answers.front().dump();
  // The code is unique: a second default row is refused by the table itself.
  auto c = db.state->pool->acquire();
  EXPECT_FALSE(
      (*c)->execute("INSERT INTO label_templates (name, code, paper_width_mm, paper_height_mm, orientation, "
                    "available_fields) VALUES ('x', 'LABEL_FOOD_60x40', 1, 1, 'p', '')"));
}

TEST_F(LabelTest, FilledTableIsReadNotSeeded) {
  // An inactive row is enough to make the table non-empty: the list is empty, yet no default is
  // written.
  add_template("Spenta", "OFF", 50, 30, 0);
  EXPECT_EQ(ok("get_label_templates"), Json::array());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 1);

  // Inserted out of name order, so the checks below show that the list is sorted by name and not
  // by id. This row shares the default's name but not its code.
  add_template("Etichetta alimento 60x40", "A", 60, 40, 1);
  add_template("Banco 100x150", "B", 100, 150, 1);
  add_template("Zeta 50x30", "C", 50.5, 30, 1);
  auto list = ok("get_label_templates");
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["name"], "Banco 100x150");
  EXPECT_EQ(list[1]["name"], "Etichetta alimento 60x40");
  EXPECT_EQ(list[2]["name"], "Zeta 50x30");
  EXPECT_EQ(list[2]["paper_width_mm"], 50.5);
  for (const auto& t : list) {
    EXPECT_FALSE(t.contains("description"));
    EXPECT_FALSE(t.contains("template_data"));
    EXPECT_FALSE(t.contains("active"));
  }
  // One inactive and three active rows: reading added none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 4);
}

TEST_F(LabelTest, TemplatesNeedALoggedInUserBeforeAnySql) {
  logout();
  EXPECT_EQ(err("get_label_templates"), kNoUser);
  // The table is still empty, so the refusal came before the default could be written.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM label_templates"), 0);
  login("admin", "anna");
  ok("get_label_templates");
  logout();
  // Refused also when the table already has a row to return.
  EXPECT_EQ(err("get_label_templates"), kNoUser);
}

TEST_F(LabelTest, DatabaseFailureAnswersTheMessageObject) {
  // The user from SetUp is still logged in, so the call gets past the user check and fails on the
  // missing table.
  exec("DROP TABLE label_templates");
  EXPECT_EQ(err("get_label_templates"), Json({{"message", kReadError}}));
}

}  // namespace
}  // namespace mirelva::test
