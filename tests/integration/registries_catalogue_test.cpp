// Units of measure, issue categories and issue types, through the dispatcher.
#include <regex>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Checks the units of measure and the issue categories and types through the dispatcher: what a
// fresh database lists, how writes are validated, what deletion does and how failures are answered
// and logged. The unit rules run on an emptied table with its id counter reset, so they can name
// units by id. Categories and types share one set of parameterised tests, driven by a Subject that
// holds the command names, argument keys and messages. Rules that concern just types, and the
// answers after tables are dropped, have tests of their own. Unit commands run without a login,
// whereas writes to the issue catalogue need one.
class CatalogueTest : public DispatcherTest {};

// ------------------------------------------------------------------------------------ units

TEST_F(CatalogueTest, ANewDatabaseListsTheReferenceUnits) {
  // Each unit becomes one "name/symbol/type" text, so a single comparison covers the content and
  // the order, which is by name.
  std::vector<std::string> listed;
  for (const auto& u : ok("get_units_of_measure"))
    listed.push_back(u["name"].get<std::string>() + "/" + u["symbol"].get<std::string>() + "/" +
                     u["unit_type"].get<std::string>());
  EXPECT_EQ(listed, (std::vector<std::string>{"Chilogrammo/kg/weight", "Grammo/g/weight", "Litro/l/volume",
                                              "Millilitro/ml/volume", "Pezzo/pz/count"}));
  // They are ordinary rows: a unit may be added beside them, and an unused one deleted.
  ok("create_unit_of_measure",
     {{"unitOfMeasure", {{"code", ""}, {"name", "Metro"}, {"symbol", "m"}, {"unit_type", "length"}}}});
  // Unit 3 is the gram: g is the symbol missing from the list read back below. The new unit comes
  // last there because it has the highest id.
  EXPECT_EQ(ok("delete_unit_of_measure", {{"unitId", 3}}), Json(nullptr));
  EXPECT_EQ(text("SELECT group_concat(symbol, ',') FROM (SELECT symbol FROM units_of_measure ORDER BY id)"),
            "kg,pz,l,ml,m");
}

// The rules below start from an empty unit table, as a user who removed the shipped units has it.
class UnitTableTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // Both deletions are needed. SQLite's AUTOINCREMENT continues from the stored counter even
    // when the table is empty, so without clearing it the first unit created in a test would not
    // get id 1.
    exec("DELETE FROM units_of_measure");
    exec("DELETE FROM sqlite_sequence WHERE name = 'units_of_measure'");
  }
};

// Covers what creation fills in by itself: the code is generated whatever the payload says, and
// decimals and the active flag get defaults when absent.
TEST_F(UnitTableTest, UnitCreateGeneratesTheCodeAndDefaultsTheDecimals) {
  EXPECT_EQ(ok("get_units_of_measure"), Json::array());
  Json u = ok("create_unit_of_measure",
              {{"unitOfMeasure",
                {{"id", 0}, {"code", "MINE"}, {"name", "Chilogrammo"}, {"symbol", "kg"}, {"unit_type", "weight"}}}});
  // Collected in iteration order, so the comparison also fixes the order in which the fields are
  // answered.
  std::vector<std::string> keys;
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "name", "symbol", "unit_type", "base_unit_id",
                                            "conversion_factor", "decimal_places", "active"}));
  const std::string code = u["code"];
  // The shape of a random UUID: the third group starts with the version digit 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << code;
  EXPECT_EQ(u["decimal_places"], 2);
  EXPECT_EQ(u["active"], 1);
  EXPECT_TRUE(u["base_unit_id"].is_null());
  EXPECT_TRUE(u["conversion_factor"].is_null());

  // Sends the code "MINE" a second time without a conflict, as both units get generated codes.
  // Given decimals are kept, and the gram points to the kilogram with factor 0.001.
  Json u2 = ok("create_unit_of_measure", {{"unitOfMeasure",
                                           {{"code", "MINE"},
                                            {"name", "Grammo"},
                                            {"symbol", "g"},
                                            {"unit_type", "weight"},
                                            {"decimal_places", 3},
                                            {"base_unit_id", u["id"]},
                                            {"conversion_factor", 0.001}}}});
  EXPECT_NE(u2["code"], u["code"]);
  EXPECT_EQ(u2["decimal_places"], 3);
  EXPECT_EQ(u2["base_unit_id"], u["id"]);
  EXPECT_EQ(u2["conversion_factor"], 0.001);

  // decimal_places has to be an integer. 2.5 is refused while the payload is read, not rounded, so
  // the count below stays at the two units created above.
  Json fraction = {{"code", ""}, {"name", "X"}, {"symbol", "x"}, {"unit_type", "count"}, {"decimal_places", 2.5}};
  EXPECT_EQ(err("create_unit_of_measure", {{"unitOfMeasure", fraction}}),
            Json("invalid args `unitOfMeasure` for command `create_unit_of_measure`: invalid type: "
                 "floating point `2.5`, expected i64"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM units_of_measure"), 2);
}

TEST_F(UnitTableTest, UnitListOrderUpdateAndDelete) {
  // Ids follow this order: litro 1, Litro 2, Pezzo/time 3, Pezzo/count 4. The pairs differ in
  // letter case or in type, so both sort keys are put to the test.
  for (auto [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"litro", "volume"}, {"Litro", "volume"}, {"Pezzo", "time"}, {"Pezzo", "count"}})
    ok("create_unit_of_measure",
       {{"unitOfMeasure", {{"code", ""}, {"name", name}, {"symbol", "s"}, {"unit_type", type}}}});
  std::vector<std::string> order;
  for (const auto& u : ok("get_units_of_measure"))
    order.push_back(u["name"].get<std::string>() + "/" + u["unit_type"].get<std::string>());
  // Names sort by character code, which puts capitals before small letters: Litro, Pezzo, litro.
  // The two Pezzo are then ordered by type, count before time.
  EXPECT_EQ(order, (std::vector<std::string>{"Litro/volume", "Pezzo/count", "Pezzo/time", "litro/volume"}));

  // Creation already stored 2, so the value is moved to 3 first; otherwise the update's fallback
  // to 2 could not be told from an untouched column.
  exec("UPDATE units_of_measure SET decimal_places = 3 WHERE id = 1");
  Json upd = {{"id", 1}, {"code", "L"}, {"name", "litro"}, {"symbol", "l"}, {"unit_type", "volume"}, {"active", 0}};
  Json u = ok("update_unit_of_measure", {{"unitOfMeasure", upd}});
  EXPECT_EQ(u["active"], 0);
  // Unlike creation, an update stores the code it is given.
  EXPECT_EQ(u["code"], "L");
  EXPECT_EQ(u["decimal_places"], 2) << "an update without decimals stores 2";
  // Four were created and unit 1 is now inactive, so three are listed.
  EXPECT_EQ(ok("get_units_of_measure").size(), 3u);

  // An unknown id is an error for the update, answered in the form that message() builds; a
  // missing argument is answered as bare text.
  upd["id"] = 999;
  EXPECT_EQ(err("update_unit_of_measure", {{"unitOfMeasure", upd}}), message("Record non trovato"));
  EXPECT_EQ(err("update_unit_of_measure", Json::object()),
            Json("command update_unit_of_measure missing required key unitOfMeasure"));

  EXPECT_EQ(ok("delete_unit_of_measure", {{"unitId", 4}}), Json(nullptr));
  // Deleting the same unit again succeeds as well: a row that is already gone is no error here.
  EXPECT_EQ(ok("delete_unit_of_measure", {{"unitId", 4}}), Json(nullptr));
  exec("UPDATE units_of_measure SET active = 0");
  EXPECT_EQ(ok("get_units_of_measure"), Json::array());
}

// A food refers to the unit through a foreign key, and the database itself refuses the deletion.
// The caller gets the general database text, the log line names the operation, and the unit stays.
TEST_F(UnitTableTest, UnitStillUsedByAFoodCannotBeDeleted) {
  ok("create_unit_of_measure",
     {{"unitOfMeasure", {{"code", ""}, {"name", "Kg"}, {"symbol", "kg"}, {"unit_type", "weight"}}}});
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, country) VALUES ('1', 'F', 1, 1, 'IT')");
  EXPECT_EQ(err("delete_unit_of_measure", {{"unitId", 1}}),
            message("Si è verificato un errore di lettura nella base di dati"));
  EXPECT_TRUE(logged("Failed to delete unit of measure: Database("));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM units_of_measure"), 1);
}

// ------------------------------------------------------------------------------------ issue catalogue

// The same rules for categories and types; `write` builds a create payload.
struct Subject {
  // The dispatcher names of the four commands, followed by the keys under which the payload and
  // the id are passed.
  std::string list, create, update, remove;
  std::string arg, id_arg;
  std::string code_msg, name_msg, dup_msg;
};

const Subject kCategories{"get_issue_categories",
                          "create_issue_category",
                          "update_issue_category",
                          "delete_issue_category",
                          "category",
                          "categoryId",
                          "Il codice della categoria deve essere di almeno 2 caratteri",
                          "La denominazione della categoria deve essere di almeno 2 caratteri",
                          "Codice categoria già in uso. Scegli un codice diverso."};
// Besides its texts, the address of this object matters: is_type() compares against it.
const Subject kTypes{"get_issue_types",
                     "create_issue_type",
                     "update_issue_type",
                     "delete_issue_type",
                     "issueType",
                     "issueTypeId",
                     "Il codice del tipo deve essere di almeno 2 caratteri",
                     "La denominazione del tipo deve essere di almeno 2 caratteri",
                     "Codice tipo già in uso. Scegli un codice diverso."};

// Runs each TEST_P once for categories and once for types. The parameter is a pointer to one of
// the two constants above, and the helpers hide the one difference in the payload: a type needs a
// category.
class IssueCatalogueTest : public DispatcherTest, public ::testing::WithParamInterface<const Subject*> {
 protected:
  const Subject& s() const { return *GetParam(); }
  // Goes by address, not by content, so a copy of kTypes passed as parameter would be treated as
  // categories.
  bool is_type() const { return GetParam() == &kTypes; }
  Json payload(const std::string& code, const std::string& name) {
    Json p = {{"code", code}, {"name", name}};
    // A type has to name an existing category, so one is fetched or made here. The category runs
    // skip this, and no extra row gets into their lists.
    if (is_type()) p["issue_category_id"] = category_id();
    return p;
  }
  int64_t category_id() {
    // Inserts a category on first use and reuses it later, so repeated payloads refer to the same
    // one. It writes by SQL and therefore works before any login.
    if (scalar("SELECT COUNT(*) FROM issue_categories") <= 0)
      exec("INSERT INTO issue_categories (code, name) VALUES ('CAT', 'Categoria')");
    return scalar("SELECT MIN(id) FROM issue_categories");
  }
  Json create(const std::string& code, const std::string& name) {
    return ok(s().create, {{s().arg, payload(code, name)}});
  }
};

// No login has been made. Row 1 need not exist for the update, because the login is checked before
// the row is looked up. A missing argument is still reported as such.
TEST_P(IssueCatalogueTest, WritesNeedALoggedInUser) {
  EXPECT_EQ(err(s().create, {{s().arg, payload("AB", "Nome")}}), message("Nessun utente autenticato"));
  Json upd = payload("AB", "Nome");
  upd["id"] = 1;
  upd["active"] = 1;
  EXPECT_EQ(err(s().update, {{s().arg, upd}}), message("Nessun utente autenticato"));
  EXPECT_EQ(err(s().create, Json::object()), Json("command " + s().create + " missing required key " + s().arg));
}

TEST_P(IssueCatalogueTest, CodesAndNamesAreTrimmedAndChecked) {
  int64_t me = login();
  struct Case {
    std::string code, name, answer;
  };
  // Lengths are taken after trimming and in characters: " A " leaves one, and "é" is one character
  // although it takes two bytes in UTF-8. The third case breaks both rules and gets the code's
  // message, so the code is checked first. The last two use a no-break space, an ideographic space
  // and an em space, which are trimmed like ordinary blanks.
  std::vector<Case> cases = {
      {" A ", "Nome", s().code_msg},    {"é", "Nome", s().code_msg},           {"A", "", s().code_msg},
      {"AB", " N\u00a0", s().name_msg}, {"\u3000AB\u2003", "x", s().name_msg},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(s().create, {{s().arg, payload(c.code, c.name)}}), message(c.answer)) << c.code << "|" << c.name;

  Json row = create("  AB\t", " Nome ");
  EXPECT_EQ(row["code"], "AB");
  EXPECT_EQ(row["name"], "Nome");
  EXPECT_EQ(row["active"], 1);
  EXPECT_EQ(row["created_by"], me);
  // A row that has not been updated answers an empty text and 0 here, whereas a missing
  // description is null.
  EXPECT_EQ(row["updated_at"], "");
  EXPECT_EQ(row["updated_by"], 0);
  EXPECT_TRUE(row["description"].is_null());
  // The answer's fields start with id and end with updated_by.
  EXPECT_EQ(row.begin().key(), "id");
  EXPECT_EQ(std::prev(row.end()).key(), "updated_by");

  // The code is taken whatever blanks surround it, and also once the row is deleted.
  EXPECT_EQ(err(s().create, {{s().arg, payload(" AB ", "Altro")}}), message(s().dup_msg));
  // Removal keeps the row, which is why its code is still taken on the next line.
  EXPECT_EQ(ok(s().remove, {{s().id_arg, row["id"]}}), Json(nullptr));
  EXPECT_EQ(err(s().create, {{s().arg, payload("AB", "Altro")}}), message(s().dup_msg));
  // A row stored with blanks around its code still holds the code.
  exec(is_type() ? "INSERT INTO issue_types (issue_category_id, code, name) VALUES (1, ' CD ', 'Vecchio')"
                 : "INSERT INTO issue_categories (code, name) VALUES (' CD ', 'Vecchio')");
  // The stored ' CD ' bypassed the command's trimming, so the comparison has to trim the stored
  // code as well as the new one.
  EXPECT_EQ(err(s().create, {{s().arg, payload("CD", "Nuovo")}}), message(s().dup_msg));
}

TEST_P(IssueCatalogueTest, UpdateDeleteAndListing) {
  int64_t me = login();
  Json a = create("AA", "Zeta");
  Json b = create("BB", "Alfa");

  // Keeps its own code AA; the duplicate check must not count the row being updated.
  Json upd = payload("AA", "Zeta 2");
  upd["id"] = a["id"];
  upd["active"] = 1;
  upd["description"] = "d";
  Json changed = ok(s().update, {{s().arg, upd}});
  EXPECT_EQ(changed["name"], "Zeta 2");
  EXPECT_EQ(changed["description"], "d");
  EXPECT_EQ(changed["updated_by"], me);

  upd["code"] = "BB";
  EXPECT_EQ(err(s().update, {{s().arg, upd}}), message(s().dup_msg));
  upd["id"] = 999;
  EXPECT_EQ(err(s().update, {{s().arg, upd}}), message(s().dup_msg)) << "the duplicate comes before not-found";
  // ZZ is used by no row, so with the duplicate out of the way the unknown id 999 is what gets
  // reported.
  upd["code"] = "ZZ";
  EXPECT_EQ(err(s().update, {{s().arg, upd}}), message("Record non trovato"));

  EXPECT_EQ(ok(s().remove, {{s().id_arg, b["id"]}}), Json(nullptr));
  // Removing a row twice is accepted, but an id that was never there is an error, in contrast to
  // the units.
  EXPECT_EQ(ok(s().remove, {{s().id_arg, b["id"]}}), Json(nullptr));
  EXPECT_EQ(err(s().remove, {{s().id_arg, 999}}), message("Record non trovato"));

  Json list = ok(s().list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Alfa");
  EXPECT_EQ(list[0]["active"], 0) << "a deleted row stays listed";

  // Saving a deleted row with active 1 brings it back.
  Json back = payload("BB", "Alfa");
  back["id"] = b["id"];
  back["active"] = 1;
  // Here `active` is the sole real change: code and name are the ones the row was created with.
  EXPECT_EQ(ok(s().update, {{s().arg, back}})["active"], 1);
}

TEST_P(IssueCatalogueTest, ListFailureIsABareText) {
  // In both variants the table is no longer there under the name the list reads, so the query
  // fails.
  exec(is_type() ? "DROP TABLE issue_types" : "ALTER TABLE issue_categories RENAME TO gone");
  // Failed writes are answered through message(), while a failed list gives the text alone.
  EXPECT_EQ(err(s().list), Json("Si è verificato un errore di lettura nella base di dati"));
  EXPECT_TRUE(
      logged(is_type() ? "Failed to load issue_types: Database(" : "Failed to load issue_categories: Database("));
}

// Passes the addresses of the two constants themselves, as is_type() requires. The lambda gives
// the runs readable names in the test output.
INSTANTIATE_TEST_SUITE_P(Registries, IssueCatalogueTest, ::testing::Values(&kCategories, &kTypes),
                         [](const auto& info) { return info.param == &kTypes ? "Types" : "Categories"; });

TEST_F(CatalogueTest, IssueTypeCategoryRules) {
  login();
  // These become categories 1 and 2, the ids used in the rest of the test.
  exec("INSERT INTO issue_categories (code, name) VALUES ('C1', 'Uno'), ('C2', 'Due')");
  // Builds the complete argument object, with the category as Json so that a value read from an
  // answer could be passed too.
  auto type = [](Json category, std::string code, std::string name = "Tipo") {
    return Json{{"issueType", {{"issue_category_id", category}, {"code", code}, {"name", name}}}};
  };
  // 0 stands for no category chosen and has its own message.
  EXPECT_EQ(err("create_issue_type", type(0, "T1")), message("Seleziona una categoria per il tipo di problema"));
  // Code and category are both wrong here, and the code is reported first.
  EXPECT_EQ(err("create_issue_type", type(0, "T")), message("Il codice del tipo deve essere di almeno 2 caratteri"));
  EXPECT_EQ(err("create_issue_type", type(12345, "T1")),
            message("Si è verificato un errore di lettura nella base di dati"))
      << "a category id naming no row is refused by the database";

  Json t = ok("create_issue_type", type(1, "C1"));  // a type may share its code with a category
  EXPECT_TRUE(t["severity_default"].is_null());
  // Type codes are unique across categories: C1 is taken in category 1, and category 2 cannot use
  // it either.
  EXPECT_EQ(err("create_issue_type", type(2, "C1")), message("Codice tipo già in uso. Scegli un codice diverso."));

  Json upd = {{"id", t["id"]}, {"issue_category_id", 2},    {"code", "C1"}, {"name", "Tipo"},
              {"active", 1},   {"severity_default", "alta"}};
  // An update may move a type to another category while it keeps its code.
  Json moved = ok("update_issue_type", {{"issueType", upd}});
  EXPECT_EQ(moved["issue_category_id"], 2);
  EXPECT_EQ(moved["severity_default"], "alta");

  ok("delete_issue_category", {{"categoryId", 2}});
  EXPECT_EQ(ok("get_issue_types").size(), 1u) << "deleting a category leaves its types";
  // The id is read as a 32-bit integer, hence i32 in the text where the unit payload says i64.
  EXPECT_EQ(err("delete_issue_type", {{"issueTypeId", 1.5}}),
            Json("invalid args `issueTypeId` for command `delete_issue_type`: invalid type: floating point `1.5`, "
                 "expected i32"));
}

}  // namespace
}  // namespace mirelva::test

namespace mirelva::test {
namespace {

// A database failure answers each command's failure form and logs its own line.
TEST_F(CatalogueTest, ListFailuresAnswerInTheCommandsForm) {
  // Referring tables are dropped before the ones they refer to. With foreign keys on, SQLite
  // deletes a table's rows as part of the drop, and that fails while other rows still point to
  // them.
  exec("DROP TABLE food_allergens");
  exec("DROP TABLE foods");
  exec("DROP TABLE companies");
  exec("DROP TABLE units_of_measure");
  const std::string db_text = "Si è verificato un errore di lettura nella base di dati";
  struct Case {
    std::string command;
    Json args;
    Json answer;
    std::string log;
  };
  // The expected form differs by command: the company and food lists answer the bare text, the
  // unit commands wrap it with message(). The log prefixes differ as well and are matched up to
  // "Database(", which leaves the database's own wording open.
  std::vector<Case> cases = {
      {"get_companies", Json::object(), Json(db_text), "Errore in get_companies(): Database("},
      {"get_companies_by_type",
       {{"companyType", "supplier"}},
       Json(db_text),
       "Errore in get_companies_by_type(): Database("},
      {"get_owner_company_data", Json::object(), Json(db_text), "Errore in get_owner_company_data(): Database("},
      {"get_foods", Json::object(), Json(db_text), "Failed to load get_foods: Database("},
      {"get_units_of_measure", Json::object(), message(db_text), "Failed to retrieve units of measure: Database("},
      {"create_unit_of_measure",
       {{"unitOfMeasure", {{"code", ""}, {"name", "Kg"}, {"symbol", "kg"}, {"unit_type", "weight"}}}},
       message(db_text),
       "Failed to create unit of measure: Database("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(c.command, c.args), c.answer) << c.command;
    EXPECT_TRUE(logged(c.log)) << c.log;
  }
  // Besides the line of each command, a general database line must have been written.
  EXPECT_TRUE(logged("Errore database: "));
}

}  // namespace
}  // namespace mirelva::test
