// Companies, the owner company and the bulk import, through the dispatcher.
#include "commands/app_state.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Drives the company commands through the dispatcher and checks each outcome from several sides:
// the JSON answer, the database rows and, in places, the log. Most tests log in a user, send a
// payload built by one of the helpers, and read the result back with a get command or plain SQL.
// The owner company is an ordinary `companies` row that the `company_id` key in `configurations`
// points to, so its tests watch both tables. `insert_company` answers the new id as a string,
// which must be turned into a number before a later command can use it. A database failure reaches
// the caller as this fixed text, while the log holds the detail.
constexpr const char* kDbText = "Si è verificato un errore di lettura nella base di dati";

// `id` and `created_at` have placeholder values because the command refuses a payload without
// them. The creator 999 is a decoy: a row holding it would show that the payload was believed
// instead of the session.
Json company(std::string name, std::string type = "supplier") {
  return Json{{"id", 0},           {"company_type", type}, {"legal_name", name}, {"vat_number", nullptr},
              {"created_by", 999}, {"created_at", ""}};
}

class CompanyTest : public DispatcherTest {};

TEST_F(CompanyTest, InsertIsMadeByTheLoggedInUserAndListsTheFullRow) {
  // Runs before any login, and the zero count after it shows that the refusal comes ahead of the
  // write.
  EXPECT_EQ(err("insert_company", {{"company", company("Alfa")}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 0);

  int64_t me = login("operator");
  Json rec = company("Alfa");
  // Empty text and null go in side by side because they must stay distinct: `vat_number` has to
  // come back as "" and `city` as null.
  rec["vat_number"] = "";
  rec["city"] = nullptr;
  // Recognisably old stamps, so that copying either one from the payload into the row would show
  // up in the checks below.
  rec["created_at"] = "1999-01-01 00:00:00";
  rec["updated_at"] = "1999-01-01 00:00:00";
  Json id = ok("insert_company", {{"company", rec}});
  ASSERT_TRUE(id.is_string());  // digits as a JSON string, not a number
  EXPECT_EQ(id.get<std::string>(), std::to_string(scalar("SELECT MAX(id) FROM companies")));
  EXPECT_TRUE(logged("Aggiunta nuova COMPANY: Alfa"));

  Json list = ok("get_companies");
  ASSERT_EQ(list.size(), 1u);
  const Json& row = list[0];
  // Order counts here as well as names, so adding or moving a field in the answer breaks the
  // comparison. With `id` first, the test also relies on Json keeping insertion order; sorted keys
  // would start with `address`.
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "company_type", "legal_name", "vat_number", "tax_code", "address",
                                            "postal_code", "city", "province", "country", "phone", "email", "pec",
                                            "notes", "created_by", "created_at", "updated_at"}));
  EXPECT_EQ(row["created_by"], me) << "the payload's created_by (999) must not be stored";
  EXPECT_EQ(row["vat_number"], "") << "an empty text stays an empty text";
  EXPECT_TRUE(row["city"].is_null());
  EXPECT_NE(row["created_at"], "1999-01-01 00:00:00");
  // The stamp has the form of "1999-01-01 00:00:00": 10 characters of date, a blank and 8 of time
  // make 19.
  EXPECT_EQ(row["created_at"].get<std::string>().size(), 19u);
  EXPECT_FALSE(row["updated_at"].is_null());
  EXPECT_NE(row["updated_at"], "1999-01-01 00:00:00");
}

TEST_F(CompanyTest, ArgumentErrorsStopBeforeAnyWrite) {
  // A user is logged in so that each refusal below comes from the arguments and not from the
  // missing session.
  login();
  struct Case {
    Json args;
    std::string answer;
  };
  Json no_created_at = company("Beta");
  no_created_at.erase("created_at");
  Json no_id = company("Beta");
  no_id.erase("id");
  Json text_id = company("Beta");
  // Digits in a string are not converted to a number, although `insert_company` itself answers the
  // id that way; a caller has to convert it before sending it back.
  text_id["id"] = "7";
  std::vector<Case> cases = {
      {Json::object(), "command insert_company missing required key company"},
      {{{"company", no_created_at}}, "invalid args `company` for command `insert_company`: missing field `created_at`"},
      {{{"company", no_id}}, "invalid args `company` for command `insert_company`: missing field `id`"},
      {{{"company", text_id}},
       "invalid args `company` for command `insert_company`: invalid type: string \"7\", expected i64"},
      {{{"company", 5}},
       "invalid args `company` for command `insert_company`: invalid type: integer `5`, expected struct DbCompany"},
  };
  // The dumped arguments tell which case failed, since the loop shares one expectation.
  for (const auto& c : cases) EXPECT_EQ(err("insert_company", c.args), Json(c.answer)) << c.args.dump();
  // Argument names are matched exactly: the snake case `company_id` counts as absent when the
  // command expects `companyId`.
  EXPECT_EQ(err("delete_company", {{"company_id", 1}}), Json("command delete_company missing required key companyId"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 0);
}

TEST_F(CompanyTest, UpdateReplacesEveryDataColumnAndKeepsTheCreator) {
  int64_t me = login();
  Json rec = company("Gamma");
  rec["email"] = "a@b.it";
  rec["notes"] = "nota";
  int64_t id = std::stoll(ok("insert_company", {{"company", rec}}).get<std::string>());

  // `notes` is left out on purpose to show that update replaces the row instead of merging into
  // it. The creator 4242 must be dropped, and `created_at` is accepted although it is no
  // timestamp.
  Json upd = {{"id", id},          {"company_type", "customer"}, {"legal_name", "Gamma 2"},
              {"email", "c@d.it"}, {"created_by", 4242},         {"created_at", "ignored"}};
  EXPECT_EQ(ok("update_company", {{"company", upd}}), Json("Dati salvati correttamente"));
  EXPECT_TRUE(logged("Modificati dati COMPANY: Gamma 2"));
  Json row = ok("get_companies")[0];
  EXPECT_EQ(row["legal_name"], "Gamma 2");
  EXPECT_EQ(row["company_type"], "customer");
  EXPECT_EQ(row["email"], "c@d.it");
  EXPECT_TRUE(row["notes"].is_null()) << "an optional field left out is cleared";
  EXPECT_EQ(row["created_by"], me);

  // An id that matches no row is no error: update and delete both answer their usual success text,
  // so the answer doesn't prove that a row changed. The count of 1 afterwards shows that the real
  // row was left alone.
  upd["id"] = id + 100;
  EXPECT_EQ(ok("update_company", {{"company", upd}}), Json("Dati salvati correttamente"));
  EXPECT_EQ(ok("delete_company", {{"companyId", id + 100}}), Json("I dati sono stati cancellati"));
  EXPECT_EQ(ok("get_companies").size(), 1u);
  EXPECT_EQ(ok("delete_company", {{"companyId", id}}), Json("I dati sono stati cancellati"));
  EXPECT_TRUE(logged("Rimossa company"));
  EXPECT_EQ(ok("get_companies"), Json::array());
}

TEST_F(CompanyTest, DeleteOfACompanyStillNamedIsRefusedByTheDatabase) {
  login();
  int64_t id =
      std::stoll(ok("insert_company", {{"company", company("Produttore", "manufacturer")}}).get<std::string>());
  // The food inserted next names this unit as its default, so the unit has to exist first.
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('u', 'Chilogrammo', 'kg', 'weight')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
      "VALUES ('123', 'Farina', 1, 1, ?, 'IT')",
      id);
  // The caller gets the general text, while the log line keeps the kind of error; the row must
  // survive the refused delete.
  EXPECT_EQ(err("delete_company", {{"companyId", id}}), Json(kDbText));
  EXPECT_TRUE(logged("Errore nell'eliminazione di una company: Database("));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies WHERE id = ?", id), 1);
}

TEST_F(CompanyTest, ListsAreOrderedByNameAndTheTypeIsComparedExactly) {
  login();
  for (auto [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"Zeta", "supplier"}, {"alfa", "customer"}, {"Beta", "supplier"}, {"Interna", "internal"}})
    ok("insert_company", {{"company", company(name, type)}});
  std::vector<std::string> names;
  for (const auto& r : ok("get_companies")) names.push_back(r["legal_name"]);
  // Names compare by character code: 'Z' is 90 and 'a' is 97, so "alfa" lands after "Zeta". An
  // order that ignored case would put it first.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Interna", "Zeta", "alfa"}));

  struct Case {
    std::string type;
    size_t count;
  };
  // Case and blanks count, so "Supplier" and " supplier" find nothing. An unknown or empty type
  // gives an empty list, neither an error nor the full list.
  for (const auto& c : std::vector<Case>{{"supplier", 2}, {"Supplier", 0}, {" supplier", 0}, {"none", 0}, {"", 0}})
    EXPECT_EQ(ok("get_companies_by_type", {{"companyType", c.type}}).size(), c.count) << c.type;
  Json sup = ok("get_companies_by_type", {{"companyType", "supplier"}});
  // The filtered list is sorted too: "Beta" leads although "Zeta" was inserted before it.
  EXPECT_EQ(sup[0]["legal_name"], "Beta");
}

TEST_F(CompanyTest, NullColumnsReadAsZeroOrEmpty) {
  // Written in SQL because the insert command always fills in the creator. The null creator reads
  // as 0, while `updated_at` stays null, which also shows that the table doesn't fill that column
  // by itself.
  exec("INSERT INTO companies (company_type, legal_name, created_by) VALUES ('supplier', 'Vecchia', NULL)");
  Json row = ok("get_companies")[0];
  EXPECT_EQ(row["created_by"], 0);
  EXPECT_TRUE(row["updated_at"].is_null());
}

// ------------------------------------------------------------------------------------ owner

Json owner(int64_t id = 0) {
  // The last two fields are not columns of `companies`; they are kept as rows of `configurations`.
  // The creator 777 is another decoy, and the default id 0 suits an insert, where the database
  // gives the id.
  return Json{{"id", id},
              {"company_type", "internal"},
              {"legal_name", "La Bottega"},
              {"vat_number", "IT01234567897"},
              {"tax_code", "IT01234567897"},
              {"notes", ""},
              {"created_by", 777},
              {"created_at", ""},
              {"updated_at", ""},
              {"gs1_prefix", "8001234"},
              {"company_category", "1"}};
}

TEST_F(CompanyTest, OwnerWritesAreReservedToTheOwnerRole) {
  // The missing login is reported ahead of the role rule, so the two refusals can be told apart.
  EXPECT_EQ(err("insert_owner_company", {{"company", owner()}}), Json("Nessun utente autenticato"));
  login("operator", "luigi");
  EXPECT_EQ(err("insert_owner_company", {{"company", owner()}}), Json("Solo il titolare può salvare i dati aziendali"));
  EXPECT_EQ(err("update_owner_company", {{"company", owner(1)}}),
            Json("Solo il titolare può salvare i dati aziendali"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 0);
  // A refused write must leave the configuration keys alone too, not just the company table.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM configurations WHERE key IN ('company_id', 'gs1_prefix', 'company_category')"),
            0);
}

// The rule reads the user's row, not the copy kept at login; and every company write needs a
// logged-in user.
TEST_F(CompanyTest, OwnerWritesFollowTheRowOfTheLoggedInUser) {
  int64_t boss = login("owner");
  ok("insert_owner_company", {{"company", owner()}});
  // `insert_owner_company` answers a message instead of an id, so the id is read from the key it
  // wrote.
  int64_t own = scalar("SELECT value FROM configurations WHERE key = 'company_id'");
  const Json refused("Solo il titolare può salvare i dati aziendali");

  exec("UPDATE users SET role = 'operator' WHERE id = ?", boss);  // the copy still says owner
  Json changed = owner(own);
  changed["legal_name"] = "Cambiata";
  EXPECT_EQ(err("update_owner_company", {{"company", changed}}), refused);
  EXPECT_TRUE(logged("UPDATE owner company failed!: Validation("));
  EXPECT_EQ(err("insert_owner_company", {{"company", owner()}}), refused);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 1);
  EXPECT_EQ(ok("get_owner_company_data")["legal_name"], owner()["legal_name"]);

  // Drops the session while the user's row stays, so what follows tests the login check by itself.
  db.state->with_locked([](commands::AppState::Fields& f) { f.current_user.reset(); });
  // Aims the generic update at the owner's row. With all three commands touching that row, the
  // answer shows that the login check runs before the ownership rule.
  Json other = company("Fornitore");
  other["id"] = own;
  for (auto [name, args] : std::vector<std::pair<std::string, Json>>{{"update_company", {{"company", other}}},
                                                                     {"delete_company", {{"companyId", own}}},
                                                                     {"update_owner_company", {{"company", changed}}}})
    EXPECT_EQ(err(name, args), Json("Nessun utente autenticato")) << name;
  EXPECT_EQ(ok("get_owner_company_data")["legal_name"], owner()["legal_name"]);
}

// The owner company's row is the owner's alone also through the generic company commands; the
// other companies stay open to every user.
TEST_F(CompanyTest, GenericCommandsLeaveTheOwnerCompanyToTheOwner) {
  login("owner");
  ok("insert_owner_company", {{"company", owner()}});
  int64_t own = scalar("SELECT value FROM configurations WHERE key = 'company_id'");
  int64_t other = std::stoll(ok("insert_company", {{"company", company("Fornitore")}}).get<std::string>());

  login("operator", "luigi");
  // The type "owner" in the payload carries no weight. The same object is refused with `own` as
  // its id and accepted with `other`, so the id alone decides whether the rule applies.
  Json upd = {{"id", own}, {"company_type", "owner"}, {"legal_name", "Rubata"}, {"created_by", 0}, {"created_at", ""}};
  const Json refused("Solo il titolare può salvare i dati aziendali");
  EXPECT_EQ(err("update_company", {{"company", upd}}), refused);
  EXPECT_EQ(err("delete_company", {{"companyId", own}}), refused);
  EXPECT_EQ(ok("get_owner_company_data")["legal_name"], owner()["legal_name"]);
  upd["id"] = other;
  EXPECT_EQ(ok("update_company", {{"company", upd}}), Json("Dati salvati correttamente"));
  EXPECT_EQ(ok("delete_company", {{"companyId", other}}), Json("I dati sono stati cancellati"));

  // An owner row switched off in the database no longer counts as the owner.
  int64_t boss = login("owner", "capo");
  exec("UPDATE users SET active = 0 WHERE id = ?", boss);
  EXPECT_EQ(err("delete_company", {{"companyId", own}}), refused);
  // No new login follows, yet the update below succeeds: the user's row is read again at each
  // call. This owner is also not the one who created the company, so the role matters and not the
  // creator.
  exec("UPDATE users SET active = 1 WHERE id = ?", boss);
  upd["id"] = own;
  upd["legal_name"] = "Nuovo nome";
  EXPECT_EQ(ok("update_company", {{"company", upd}}), Json("Dati salvati correttamente"));
  EXPECT_EQ(ok("get_owner_company_data")["legal_name"], "Nuovo nome");
}

TEST_F(CompanyTest, OwnerCompanyLifecycle) {
  // With no owner configured the command answers null as a success, whereas `current_company_id`
  // reports an error for the same state.
  EXPECT_EQ(ok("get_owner_company_data"), Json(nullptr));
  EXPECT_FALSE(commands::current_company_id(*db.state).has_value());

  int64_t me = login("owner");
  EXPECT_EQ(ok("insert_owner_company", {{"company", owner(55)}}), Json("Dati inseriti correttamente"));
  int64_t id = scalar("SELECT MAX(id) FROM companies");
  EXPECT_EQ(commands::current_company_id(*db.state), id) << "the new row's id, not the request's";
  EXPECT_EQ(text("SELECT value FROM configurations WHERE key = 'company_id'"), std::to_string(id));
  // The prefix is marked as an integer in its row, but the answer below still gives it as the
  // string "8001234".
  EXPECT_EQ(text("SELECT data_type FROM configurations WHERE key = 'gs1_prefix'"), "integer");

  Json o = ok("get_owner_company_data");
  ASSERT_TRUE(o.is_object());
  // The 17 fields of a company row plus `gs1_prefix` and `company_category`.
  EXPECT_EQ(o.size(), 19u);
  EXPECT_EQ(o["id"], id);
  EXPECT_EQ(o["created_by"], me);
  EXPECT_EQ(o["gs1_prefix"], "8001234");
  EXPECT_EQ(o["company_category"], "1");
  EXPECT_EQ(std::prev(o.end()).key(), "company_category");

  // An insert with an empty prefix keeps the stored one; `company_id` names the second row.
  Json second = owner();
  second["gs1_prefix"] = "";
  second["company_category"] = "3";
  ok("insert_owner_company", {{"company", second}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 2);
  o = ok("get_owner_company_data");
  // The first row stays in the table; a second owner insert adds a row and moves `company_id` to
  // it.
  EXPECT_EQ(o["id"], id + 1);
  EXPECT_EQ(o["gs1_prefix"], "8001234");
  EXPECT_EQ(o["company_category"], "3");

  // Update: an absent prefix writes the empty text; the row's creator stays.
  Json upd = owner(id + 1);
  upd.erase("gs1_prefix");
  upd["legal_name"] = "La Bottega srl";
  EXPECT_EQ(ok("update_owner_company", {{"company", upd}}), Json("Dati inseriti correttamente"));
  o = ok("get_owner_company_data");
  EXPECT_EQ(o["legal_name"], "La Bottega srl");
  // The empty prefix that an insert passes over is written by an update, so the stored "8001234"
  // is gone.
  EXPECT_EQ(o["gs1_prefix"], "");
  EXPECT_EQ(o["created_by"], me);

  // An update of an id naming no row still writes the configuration keys.
  Json ghost = owner(9999);
  ghost["company_category"] = "2";
  EXPECT_EQ(ok("update_owner_company", {{"company", ghost}}), Json("Dati inseriti correttamente"));
  EXPECT_EQ(text("SELECT value FROM configurations WHERE key = 'company_category'"), "2");
  // The match is the first row, since the second is now "La Bottega srl". Had the ghost, which
  // carries the same name, been inserted, the count would be 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies WHERE legal_name = 'La Bottega'"), 1);

  // Deleting the owner's row: the reads answer null and the productions find no owner.
  ok("delete_company", {{"companyId", id + 1}});
  // The first company row still exists but doesn't take the deleted one's place as owner.
  EXPECT_EQ(ok("get_owner_company_data"), Json(nullptr));
  EXPECT_EQ(commands::current_company_id(*db.state), std::unexpected(std::string("Nessuna company memorizzata")));
}

TEST_F(CompanyTest, OwnerDefaultsWithoutConfigurationRows) {
  // Plain SQL gives a `company_id` without the other two keys, a state the owner insert wouldn't
  // leave. The answer must then fall back to an empty prefix and category "4".
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Sola')");
  exec("INSERT INTO configurations (key, value) VALUES ('company_id', '1')");
  Json o = ok("get_owner_company_data");
  EXPECT_EQ(o["gs1_prefix"], "");
  EXPECT_EQ(o["company_category"], "4");
  EXPECT_EQ(o["created_by"], 0);
  EXPECT_EQ(commands::current_company_id(*db.state), 1);
}

// ------------------------------------------------------------------------------------ import

Json rec(std::string name, Json vat, std::string type = "supplier") {
  Json r = company(std::move(name), std::move(type));
  // A null argument removes the key altogether. A test that wants an explicit null has to set it
  // on the record afterwards.
  if (vat.is_null())
    r.erase("vat_number");
  else
    r["vat_number"] = vat;
  return r;
}

TEST_F(CompanyTest, ImportSkipsShortAndDuplicateVatNumbers) {
  EXPECT_EQ(err("import_companies", {{"companies", Json::array()}}), Json("Nessun utente autenticato"));
  int64_t me = login("operator");
  EXPECT_EQ(ok("import_companies", {{"companies", Json::array()}}), Json("Importati 0 RECORD con successo."));

  // "IT123456789" has exactly 11 characters and passes, while "1234567890" has 10 and is skipped.
  // "Tre" repeats the number of "Uno" from the same call, so duplicates are also sought among the
  // records just imported. Skipped records don't turn the answer into a failure.
  Json file = Json::array({rec("Uno", "IT123456789"), rec("Due", "1234567890"), rec("Tre", "IT123456789")});
  EXPECT_EQ(ok("import_companies", {{"companies", file}}),
            Json("Importati 1 RECORD con successo.\nErrori su alcuni RECORD (saltati):\n"
                 "VAT non valido per 'Due': deve essere di almeno 11 caratteri alfanumerici.\n"
                 "VAT duplicato per 'Tre': IT123456789."));
  EXPECT_TRUE(logged("import_producers() Errori parziali:"));
  EXPECT_TRUE(logged("Importati produttori import_producers"));
  EXPECT_EQ(scalar("SELECT created_by FROM companies WHERE legal_name = 'Uno'"), me);

  // Duplicates are found across types and whatever blanks surround the number; absent, null
  // and short numbers are refused; 11 characters with blanks or dots pass.
  Json second =
      Json::array({rec("Cliente", " IT123456789 ", "customer"), rec("Senza", nullptr), rec("Nulla", Json(nullptr)),
                   rec("Punti", "IT.12.345.6"), rec("Spazi", "IT 1234 567"), rec("Accenti", "ÀÈÌÒÙàèìòùé")});
  // `rec` dropped the key for this record as it did for "Senza"; setting it here makes one case
  // absent and the other null.
  second[2]["vat_number"] = nullptr;
  Json answer = ok("import_companies", {{"companies", second}});
  // The number of "Cliente" is compared without its outer blanks but printed as sent, hence the
  // double space. "IT.12.345.6", "IT 1234 567" and the accented text each count 11 characters and
  // go in.
  EXPECT_EQ(answer, Json("Importati 3 RECORD con successo.\nErrori su alcuni RECORD (saltati):\n"
                         "VAT duplicato per 'Cliente':  IT123456789 .\n"
                         "VAT non valido per 'Senza': deve essere di almeno 11 caratteri alfanumerici.\n"
                         "VAT non valido per 'Nulla': deve essere di almeno 11 caratteri alfanumerici."));
  // One row from the first import plus the three accepted here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 4);
}

TEST_F(CompanyTest, ImportIsAllOrNothing) {
  login();
  // A record that breaks the record rules fails the whole call before any write.
  Json bad = Json::array({rec("Uno", "IT11111111111"), rec("Due", "IT22222222222")});
  // A null name breaks the shape of the record, unlike a bad VAT number, which is skipped with a
  // message. The index in the error counts from zero, so [1] is the second record.
  bad[1]["legal_name"] = nullptr;
  Json e = err("import_companies", {{"companies", bad}});
  EXPECT_EQ(e, Json("invalid args `companies` for command `import_companies`: [1].legal_name: invalid type: null, "
                    "expected a string"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 0);

  // A database failure on the second insert leaves nothing of the first.
  exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON companies WHEN NEW.legal_name = 'Boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  // Both numbers are long enough and differ, so no skip rule steps in and the trigger is what
  // stops "Boom". "Uno" comes first, and the zero count below shows that its insert was undone.
  Json file = Json::array({rec("Uno", "IT11111111111"), rec("Boom", "IT22222222222")});
  EXPECT_EQ(err("import_companies", {{"companies", file}}), Json(kDbText));
  EXPECT_TRUE(logged("Errore nell'importazione massiva import_producers: Database("));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM companies"), 0);
}

}  // namespace
}  // namespace mirelva::test
