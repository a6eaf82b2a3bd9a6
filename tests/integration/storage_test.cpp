// Storage types, storage units and the placements of lots in them, through the dispatcher on a
// real temporary database.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Drives the storage commands through the dispatcher and checks their answers beside what they
// leave in the tables and the audit log. StorageTest logs a user in before each test and creates
// types and units through the commands themselves, so those helpers also depend on the create
// paths working. PlacementTest adds lots, movements and placements by direct SQL, which lets a
// test set up past, closed or oversized placements, and then reads or replaces them through the
// commands. Refusals are paired with a count or a snapshot of the rows, to show that nothing was
// written.
class StorageTest : public DispatcherTest {
 protected:
  // Id of the user logged in by SetUp; audit rows and `created_by` are compared with it.
  int64_t uid = 0;
  void SetUp() override {
    // The base set-up must run first: login() already works on what it prepares.
    DispatcherTest::SetUp();
    uid = login();
  }
  // Goes through the command, so each successful call also leaves an INSERT row in the audit log,
  // which the tests count.
  int64_t add_type(const std::string& name) { return ok("create_storage_type", {{"data", {{"name", name}}}})["id"]; }
  // Saves a unit and returns its id. Id 0 asks for an insert, and the keys in `extra` replace the
  // defaults of the same name, so a test can override the generated name "Frigo " plus code.
  int64_t add_unit(const std::string& code, std::vector<int64_t> types, Json extra = Json::object()) {
    Json data = {{"id", 0}, {"code", code}, {"name", "Frigo " + code}, {"storage_types", types}, {"created_by", 0}};
    data.update(extra);
    EXPECT_EQ(ok("save_storage_unit", {{"data", data}}), Json("Dispositivo inserito correttamente"));
    // The save command answers only with a message, so the id is looked up by code. The stored
    // code is trimmed, so `code` must come without surrounding blanks to be found.
    return scalar("SELECT id FROM storage_units WHERE code = ?", code);
  }
};

// ----------------------------------------------------------------------------- storage types

TEST_F(StorageTest, TypesAreTrimmedUniqueAndListedInNameOrder) {
  // With no types the answer is an empty array, not null.
  EXPECT_EQ(ok("get_all_storage_types"), Json::array());
  // The trailing character is a no-break space, which has to be trimmed like the ordinary blanks
  // in front.
  Json t = ok("create_storage_type", {{"data", {{"name", "  Refrigerato\u00a0"}}}});
  EXPECT_EQ(t, (Json{{"id", 1}, {"name", "Refrigerato"}}));
  add_type("congelato");
  add_type("Ambiente");
  // Trimming comes before the uniqueness check: " Refrigerato " collides with the stored
  // "Refrigerato".
  EXPECT_EQ(err("create_storage_type", {{"data", {{"name", " Refrigerato "}}}}),
            Json("Tipologia già esistente. Scegli un nome diverso."));
  // A name made only of blanks and tabs is empty once trimmed, and is refused as missing.
  EXPECT_EQ(err("create_storage_type", {{"data", {{"name", " \t "}}}}),
            Json("Inserisci la denominazione della tipologia"));
  add_type("refrigerato");  // another letter case is another name
  std::vector<std::string> names;
  for (const auto& r : ok("get_all_storage_types")) names.push_back(r["name"]);
  // The order is by character code, not alphabetical: capitals come before small letters, so
  // "Refrigerato" precedes "congelato".
  EXPECT_EQ(names, (std::vector<std::string>{"Ambiente", "Refrigerato", "congelato", "refrigerato"}));
  // Four types were created; the duplicate and the blank name were refused without leaving an
  // audit row.
  EXPECT_EQ(audits("storage_types", "INSERT"), 4);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs LIMIT 1"), uid);
}

TEST_F(StorageTest, TypeUpdateAndDelete) {
  int64_t a = add_type("Refrigerato");
  int64_t b = add_type("Congelato");
  // Saving a type under its own name is no duplicate: the uniqueness check has to leave out the
  // row being updated. The update is audited although the name stays the same.
  EXPECT_EQ(ok("update_storage_type", {{"data", {{"id", a}, {"name", "Refrigerato"}}}}),
            (Json{{"id", a}, {"name", "Refrigerato"}}));
  EXPECT_EQ(audits("storage_types", "UPDATE"), 1);
  EXPECT_EQ(err("update_storage_type", {{"data", {{"id", a}, {"name", "Congelato"}}}}),
            Json("Tipologia già esistente. Scegli un nome diverso."));
  EXPECT_EQ(err("update_storage_type", {{"data", {{"id", 99}, {"name", "Nuovo"}}}}), Json("Record non trovato"));
  // Id 99 does not exist and the name is taken: the duplicate is reported, so the name is checked
  // before the record is looked for.
  EXPECT_EQ(err("update_storage_type", {{"data", {{"id", 99}, {"name", "Congelato"}}}}),
            Json("Tipologia già esistente. Scegli un nome diverso."));

  int64_t unit = add_unit("FR1", {b});
  EXPECT_EQ(err("delete_storage_type", {{"id", b}}),
            Json("Impossibile eliminare: la tipologia è associata a uno o più dispositivi di conservazione."));
  // Saving the unit with type `a` alone replaces its link to `b`, which frees `b` for deletion.
  ok("save_storage_unit",
     {{"data", {{"id", unit}, {"code", "FR1"}, {"name", "Frigo"}, {"storage_types", {a}}, {"created_by", 0}}}});
  EXPECT_EQ(ok("delete_storage_type", {{"id", b}}), Json(nullptr));
  // Deleting a type that is already gone is an error, unlike deleting a storage unit that does not
  // exist, which is answered as done.
  EXPECT_EQ(err("delete_storage_type", {{"id", b}}), Json("Record non trovato"));
  // Three deletions of `b` were asked for, but only the one that removed the row is audited.
  EXPECT_EQ(audits("storage_types", "DELETE"), 1);

  logout();
  EXPECT_EQ(err("create_storage_type", {{"data", {{"name", "Altro"}}}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(err("delete_storage_type", {{"id", a}}), Json("Nessun utente autenticato"));
  // Only `a` remains: without a login neither the creation nor the deletion took effect.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_types"), 1);
}

// ----------------------------------------------------------------------------- storage units

TEST_F(StorageTest, UnitSaveChecksInOrderBeforeWriting) {
  // One invalid unit and the message it must be refused with.
  struct Case {
    std::string code, name;
    std::vector<int64_t> types;
    std::string message;
  };
  int64_t t = add_type("Refrigerato");
  // Lengths are measured after trimming: " AB " is four characters long but counts as two. In that
  // first case the name "x" is too short as well, so the message about the code shows that the
  // code is checked before the name.
  for (const auto& k : std::vector<Case>{
           {" AB ", "x", {t}, "Il codice deve essere di almeno 3 caratteri"},
           {"ABC", " xy ", {t}, "La denominazione deve essere di almeno 3 caratteri"},
           {"ABC", "Frigo", {}, "Seleziona almeno una tipologia di storage"},
       }) {
    Json data = {{"id", 0}, {"code", k.code}, {"name", k.name}, {"storage_types", k.types}, {"created_by", uid}};
    EXPECT_EQ(err("save_storage_unit", {{"data", data}}), Json(k.message)) << k.code << "/" << k.name;
  }
  // The refused units leave neither rows nor audit entries.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_units"), 0);
  EXPECT_EQ(audits("storage_units", "INSERT"), 0);
}

TEST_F(StorageTest, UnitsAreSavedByTheLoggedInUserWithTheirTypes) {
  int64_t t1 = add_type("Refrigerato"), t2 = add_type("Congelato"), t3 = add_type("Ambiente");
  // The blanks around code and name must be trimmed, and `created_by` 4242 must give way to the
  // logged-in user. A minimum temperature above the maximum is stored as given.
  Json data = {{"id", 0},
               {"code", " CELLA1 "},
               {"name", " Cella "},
               {"room_location", "Retro"},
               {"min_temperature", 8},
               {"max_temperature", 2},
               {"storage_types", {t3, t1}},
               {"created_by", 4242}};
  EXPECT_EQ(ok("save_storage_unit", {{"data", data}}), Json("Dispositivo inserito correttamente"));
  int64_t a = add_unit("ABC", {t1});
  // The links are removed by SQL because the save command refuses an empty list of types; this is
  // how the test gets a unit without any.
  exec("DELETE FROM storage_unit_type WHERE storage_id = ?", a);
  // "abc" is accepted beside "ABC": codes that differ in letter case are different codes. The name
  // given in `extra` puts this unit first in the list.
  add_unit("abc", {t2}, {{"name", "Abbattitore"}});

  Json list = ok("get_storage_units");
  // The units come in name order: "Abbattitore", "Cella", "Frigo ABC", whatever the order of their
  // ids.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Abbattitore");
  Json cella = list[1];
  // The dumps are compared instead of the Json values because Json equality treats 8 and 8.0 as
  // the same number, while the text tells them apart: temperatures given as integers come back as
  // doubles.
  EXPECT_EQ(cella.dump(), Json::parse(R"({"id":1,"code":"CELLA1","name":"Cella","room_location":"Retro",
      "min_temperature":8.0,"max_temperature":2.0,"storage_types":[{"id":3,"name":"Ambiente"},
      {"id":1,"name":"Refrigerato"}],"created_by":)" +
                                      std::to_string(uid) + "}")
                              .dump());
  EXPECT_EQ(list[2]["storage_types"], Json::array()) << "a unit without links lists []";
  EXPECT_TRUE(list[2]["min_temperature"].is_null()) << "no temperature is stored as null, not 0";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_units WHERE min_temperature IS NULL AND id = ?", a), 1);
  // One audit row for each of the three units saved; the links deleted by SQL above leave no trace
  // here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'storage_units' AND user_id = ?", uid), 3);

  // Update: its own code passes, another unit's code does not, the links are replaced.
  data["id"] = 1;
  data["code"] = "CELLA1";
  data["storage_types"] = {t2};
  EXPECT_EQ(ok("save_storage_unit", {{"data", data}}), Json("Dispositivo aggiornato correttamente"));
  // The two links of the first save are gone and the single new one stands in their place.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type WHERE storage_id = 1"), 1);
  EXPECT_EQ(scalar("SELECT storage_type FROM storage_unit_type WHERE storage_id = 1"), t2);
  // The update sent 4242 again, and the stored creator is still the logged-in user.
  EXPECT_EQ(scalar("SELECT created_by FROM storage_units WHERE id = 1"), uid);
  // "ABC" belongs to the second unit, so unit 1 cannot take it.
  data["code"] = "ABC";
  EXPECT_EQ(err("save_storage_unit", {{"data", data}}), Json("Codice già in uso. Scegli un codice diverso."));

  // A unit that is not there is not re-linked.
  data["id"] = 77;
  // An unused code is needed here: with "ABC" the code check could answer before the missing
  // record is noticed.
  data["code"] = "NEW";
  EXPECT_EQ(err("save_storage_unit", {{"data", data}}), Json("Record non trovato"));
  // A save that wrote the links without first making sure of the unit would leave rows for id 77.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type WHERE storage_id = 77"), 0);

  // Without the field the arguments cannot be decoded, so the answer is the dispatcher's message
  // about the missing field and not one of the command's own checks.
  data.erase("storage_types");
  EXPECT_EQ(err("save_storage_unit", {{"data", data}}),
            Json("invalid args `data` for command `save_storage_unit`: missing field `storage_types`"));
  logout();
  // The field is put back so that decoding succeeds. The id is still 77, which does not exist, yet
  // the answer is about the login: that is checked before the record.
  data["storage_types"] = {t1};
  EXPECT_EQ(err("save_storage_unit", {{"data", data}}), Json("Nessun utente autenticato"));
}

// A unit counts as used once a placement or a temperature reading refers to it, and its links to
// types do not count. The three units differ only in that: one has a placement, one a reading, one
// neither.
TEST_F(StorageTest, UnitInUseIsNotDeleted) {
  int64_t t = add_type("Refrigerato");
  int64_t placed = add_unit("FR1", {t});
  int64_t read = add_unit("FR2", {t});
  int64_t free = add_unit("FR3", {t});
  // The rows below refer to lot 1, which this test never creates, so foreign keys are switched off
  // to let them in.
  exec("PRAGMA foreign_keys = OFF");
  // The placement has an end date: even one that is over keeps its unit from being deleted.
  exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) "
      "VALUES (1, ?, 1, '2024-01-01 00:00:00', '2024-02-01 00:00:00')",
      placed);
  exec(
      "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
      "VALUES (?, 1, '2024-01-01 00:00:00', 4)",
      read);
  for (int64_t id : {placed, read})
    EXPECT_EQ(err("delete_storage_unit", {{"id", id}}), Json("Unità di conservazione in uso: impossibile eliminarla"));
  // Both units are still there, and the refused deletions are not audited.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_units"), 3);
  EXPECT_EQ(audits("storage_units", "DELETE"), 0);

  EXPECT_EQ(ok("delete_storage_unit", {{"id", free}}), Json("Dispositivo eliminato correttamente"));
  // The unit's links to its types go with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type WHERE storage_id = ?", free), 0);
  // An id without a unit is answered like a real deletion.
  EXPECT_EQ(ok("delete_storage_unit", {{"id", 999}}), Json("Dispositivo eliminato correttamente"));
  // Two rows: one for the unit deleted and one for id 999, which is audited even though no row was
  // there.
  EXPECT_EQ(audits("storage_units", "DELETE"), 2);
  logout();
  EXPECT_EQ(err("delete_storage_unit", {{"id", placed}}), Json("Nessun utente autenticato"));
}

// ----------------------------------------------------------------------------- placements

class PlacementTest : public StorageTest {
 protected:
  // Ids of three units: the first has both types, the second only "Refrigerato", the third only
  // "Congelato".
  int64_t a = 0, b = 0, c = 0;
  void SetUp() override {
    // The login has to come first, since the types and units below are created through commands
    // that demand a user.
    StorageTest::SetUp();
    int64_t t1 = add_type("Refrigerato"), t2 = add_type("Congelato");
    a = add_unit("AAA", {t1, t2});
    b = add_unit("BBB", {t1});
    c = add_unit("CCC", {t2});
    // These rows are the first in their tables, so they get id 1; add_lot() relies on that when it
    // writes supplier, food and unit of measure as the literal 1.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Kg', 'kg', 'weight')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id) VALUES ('800', 'Farina', 1)");
  }
  // A lot with one movement per quantity (movement type `incoming` unless the lot is internal).
  int64_t add_lot(const std::string& number, std::vector<double> received, const std::string& type = "incoming",
                  const std::string& expiry = "2030-01-01") {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('u', 1, ?, 1, ?, ?, 1, ?)",
        number, type, expiry, uid);
    // The row just inserted has the highest id in the table.
    int64_t id = scalar("SELECT MAX(id) FROM lots");
    // Quantities {4, 6} become two movements of one lot, whose received quantity is then 10.
    for (double q : received)
      exec(
          "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
          "created_by) VALUES (?, ?, ?, 1, '2024-01-01', ?)",
          id, type == "incoming" ? "incoming" : "production_output", q, uid);
    return id;
  }
  // Writes the row directly, without the checks of `set_lot_storage`. With no `end` the column
  // stays null, which is what makes a placement open.
  int64_t place(int64_t lot, int64_t unit, double q, const std::string& start, const char* end = nullptr) {
    if (end)
      exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) VALUES (?, ?, ?, ?, ?)",
           lot, unit, q, start, std::string(end));
    else
      exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, ?, ?, ?)", lot, unit, q,
           start);
    return scalar("SELECT MAX(id) FROM lot_storage");
  }
  // One element of the list sent to `set_lot_storage`. The id and the two dates are filled with 0
  // and empty text because the element is decoded with its fields required: one without `id` is
  // refused.
  static Json el(int64_t lot, int64_t unit, double q) {
    return {{"id", 0},       {"lot_id", lot},    {"storage_unit_id", unit},
            {"quantity", q}, {"start_date", ""}, {"end_date", ""}};
  }
  // Puts the whole table into one string, so that a test can compare it before and after a
  // command. A row reads lot, "@", unit, ":", quantity, and a closed one ends in "x".
  std::string placements() {
    auto cn = db.state->pool->acquire();
    auto rows = (*cn)->query(
        "SELECT lot_id, storage_unit_id, quantity, start_date, end_date IS NULL FROM lot_storage ORDER BY id",
        [](const db::Row& r) -> DbResult<std::string> {
          // Column 4 is the result of `end_date IS NULL`, so 1 means open.
          return std::to_string(r.int64(0)) + "@" + std::to_string(r.int64(1)) + ":" + r.text(2) +
                 (r.int64(4) ? "" : "x");
        });
    std::string s;
    for (auto& x : *rows) s += x + " ";
    return s;
  }
};

TEST_F(PlacementTest, ReplacingKeepsHistoryAndUnchangedRows) {
  int64_t lot = add_lot("L7", {10});
  int64_t other = add_lot("L8", {4});
  int64_t kept = place(lot, a, 3, "2020-01-01 08:00:00");
  int64_t closed = place(lot, c, 5, "2019-01-01 08:00:00", "2019-06-01 08:00:00");
  place(lot, b, 1, "2020-01-01 08:00:00");
  int64_t others = place(other, a, 4, "2020-01-01 08:00:00");

  // The list is the full new state of the lot. The 3 in the first unit equals the open row and is
  // left alone, while the 2 in the second differs from the stored 1 and becomes a new row.
  Json id = ok("set_lot_storage", {{"lotStorage", {el(lot, a, 3), el(lot, b, 2)}}});
  int64_t b_row =
      scalar("SELECT id FROM lot_storage WHERE lot_id = ? AND storage_unit_id = ? AND end_date IS NULL", lot, b);
  EXPECT_EQ(id, Json(b_row)) << "the answer is the placement of the last element";
  // The closed placement stays as history; the unchanged open one keeps its start time.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ? AND end_date = '2019-06-01 08:00:00'", closed), 1);
  EXPECT_EQ(text("SELECT start_date FROM lot_storage WHERE id = ?", kept), "2020-01-01 08:00:00");
  // Only the two listed placements are open: the old row with quantity 1 no longer is.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ? AND end_date IS NULL", lot), 2);
  EXPECT_EQ(scalar("SELECT quantity FROM lot_storage WHERE id = ?", b_row), 2);
  // The replaced placement starts anew instead of taking over the old start time.
  EXPECT_NE(text("SELECT start_date FROM lot_storage WHERE id = ?", b_row), "2020-01-01 08:00:00");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ?", others), 1) << "a lot not named keeps its rows";

  // Two elements of the same lot and unit are two rows; an empty list changes nothing.
  const std::string before = placements();
  // With no element there is no placement to answer with, so the answer is 0.
  EXPECT_EQ(ok("set_lot_storage", {{"lotStorage", Json::array()}}), Json(0));
  EXPECT_EQ(placements(), before);
  // Equal elements are not merged. Together they hold 2 + 2 = 4, exactly what the lot received, so
  // the quantity check passes.
  ok("set_lot_storage", {{"lotStorage", {el(other, b, 2), el(other, b, 2)}}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ? AND storage_unit_id = ? AND end_date IS NULL",
                   other, b),
            2);
}

TEST_F(PlacementTest, ALotNamedWithoutPlacementLeavesEveryUnit) {
  int64_t lot = add_lot("L1", {10});
  int64_t other = add_lot("L2", {6});
  place(lot, a, 3, "2020-01-01 08:00:00");
  place(lot, b, 2, "2020-01-01 08:00:00");
  int64_t closed = place(lot, c, 5, "2019-01-01 08:00:00", "2019-06-01 08:00:00");
  int64_t kept = place(other, a, 6, "2020-01-01 08:00:00");
  const auto open_of = [&](int64_t id) {
    return scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ? AND end_date IS NULL", id);
  };

  // Unit 0 and quantity 0: the lot's open placements go, its history and other lots stay.
  EXPECT_EQ(ok("set_lot_storage", {{"lotStorage", {el(lot, 0, 0)}}}), Json(0));
  // Both open placements of the lot are gone, in the two units alike.
  EXPECT_EQ(open_of(lot), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ? AND end_date IS NOT NULL", closed), 1);
  EXPECT_EQ(text("SELECT start_date FROM lot_storage WHERE id = ?", kept), "2020-01-01 08:00:00");

  // Beside a kept placement of another lot, in one list.
  place(lot, b, 2, "2021-01-01 08:00:00");
  // The element for the other lot repeats its open placement, which therefore keeps its row and
  // start time while the first lot is emptied.
  ok("set_lot_storage", {{"lotStorage", {el(other, a, 6), el(lot, 0, 0)}}});
  EXPECT_EQ(open_of(lot), 0);
  EXPECT_EQ(text("SELECT start_date FROM lot_storage WHERE id = ?", kept), "2020-01-01 08:00:00");

  // Only the pair names a lot: unit 0 with a quantity, or a unit with quantity 0, is refused.
  const std::string before = placements();
  EXPECT_EQ(err("set_lot_storage", {{"lotStorage", {el(lot, 0, 2)}}}),
            Json("Unità di conservazione inesistente (id 0)"));
  EXPECT_EQ(err("set_lot_storage", {{"lotStorage", {el(lot, a, 0)}}}),
            Json("La quantità da allocare deve essere maggiore di zero"));
  EXPECT_EQ(placements(), before);
}

TEST_F(PlacementTest, RefusedPlacementsChangeNothing) {
  int64_t lot = add_lot("L1", {10});
  int64_t split = add_lot("L2", {4, 6});
  int64_t internal = add_lot("P1", {5}, "internal");
  // A placement already in the table makes the snapshots meaningful: a command that cleared the
  // old rows before checking the new ones would be noticed.
  place(lot, a, 3, "2020-01-01 08:00:00");
  struct Case {
    std::vector<Json> list;
    std::string message;
  };
  // Some lists begin with a valid element, which must not be written when a later one fails.
  // Quantities are summed per lot over the list, 6 + 4.5 = 10.5 against 10. The 3 already placed
  // is not added, since the list would replace it. For the second lot the limit is the sum of its
  // deliveries, 4 + 6 = 10.
  for (const auto& k : std::vector<Case>{
           {{el(lot, a, 1), el(lot, b, 0)}, "La quantità da allocare deve essere maggiore di zero"},
           {{el(lot, a, -2)}, "La quantità da allocare deve essere maggiore di zero"},
           {{el(lot, a, 1), el(999, a, 1)}, "Lotto inesistente (id 999)"},
           {{el(internal, a, 1)}, "Il lotto P1 non è un lotto ricevuto"},
           {{el(lot, 999, 1)}, "Unità di conservazione inesistente (id 999)"},
           {{el(lot, a, 6), el(lot, b, 4.5)},
            "Il lotto L1: la quantità allocata (10.5) supera la quantità ricevuta (10)"},
           {{el(split, a, 10.5)}, "Il lotto L2: la quantità allocata (10.5) supera la quantità ricevuta (10)"},
       }) {
    const std::string before = placements();
    // Building the Json from the vector keeps it an array even when the list has a single element.
    EXPECT_EQ(err("set_lot_storage", {{"lotStorage", Json(k.list)}}), Json(k.message)) << Json(k.list).dump();
    EXPECT_EQ(placements(), before) << Json(k.list).dump();
  }
  // Exactly the received quantity, over two deliveries, is accepted.
  ok("set_lot_storage", {{"lotStorage", {el(split, a, 4), el(split, b, 6)}}});
  // Several fields are missing here, and the message names `id`.
  EXPECT_EQ(err("set_lot_storage", {{"lotStorage", {{{"lot_id", lot}}}}}),
            Json("invalid args `lotStorage` for command `set_lot_storage`: missing field `id`"));
}

TEST_F(PlacementTest, ViewsListReceivedLotsWithWhatIsPlaced) {
  int64_t lot = add_lot("L1", {10}, "incoming", "2030-01-01");
  int64_t none = add_lot("L0", {7}, "incoming", "2029-01-01");
  int64_t twice = add_lot("L2", {4, 6}, "incoming", "2031-01-01");
  int64_t gone = add_lot("L3", {2}, "incoming", "2032-01-01");
  add_lot("P1", {5}, "internal");
  place(lot, a, 3, "2024-01-01 08:00:00");
  place(lot, b, 2, "2024-01-01 08:00:00");
  place(gone, b, 2, "2024-01-01 08:00:00", "2024-02-01 08:00:00");
  place(twice, c, 1, "2024-01-01 08:00:00");

  Json rows = ok("get_lot_storage");
  // One row for L0, two for L1 with its two placements, two for L2 with its two movements, one for
  // L3. The internal lot P1 is not part of this view.
  ASSERT_EQ(rows.size(), 6u) << rows.dump();
  // A lot never placed: one row, empty placement columns.
  EXPECT_EQ(rows[0].dump(),
            Json::parse(R"({"lot_id":)" + std::to_string(none) +
                        R"(,"lot_number":"L0","expiration_date":"2029-01-01","food_id":1,"supplier_id":1,"gtin":"800",
      "food_name":"Farina","unit_of_measure_id":1,"received_quantity":7.0,"allocated_quantity":0.0,
      "quantity_to_allocate":7.0,"lot_storage_id":null,"stored_quantity":null,"start_date":null,"end_date":null,
      "storage_unit_id":null,"code":null,"storage_name":null,"storage_type":null,"min_temperature":null,
      "max_temperature":null})")
                .dump());
  // Two open placements of one lot: two rows with the lot's whole allocation.
  EXPECT_EQ(rows[1]["storage_name"], "Frigo AAA");
  EXPECT_EQ(rows[2]["storage_name"], "Frigo BBB");
  // The allocation is 3 + 2 = 5 on both rows, which leaves 10 - 5 = 5 of the lot to place.
  for (int i : {1, 2}) {
    EXPECT_EQ(rows[i]["allocated_quantity"], 5.0);
    EXPECT_EQ(rows[i]["quantity_to_allocate"], 5.0);
  }
  // The names of a unit's types are joined in no fixed order, so either order is accepted.
  std::string types = rows[1]["storage_type"];
  EXPECT_TRUE(types == "Refrigerato, Congelato" || types == "Congelato, Refrigerato") << types;
  EXPECT_EQ(rows[1]["stored_quantity"], 3.0);
  // A lot received twice: one row per movement; what is left to place is the lot's stock beyond
  // what its placements hold.
  EXPECT_EQ(rows[3]["received_quantity"], 4.0);
  EXPECT_EQ(rows[4]["received_quantity"], 6.0);
  // Taken over the whole lot: 4 + 6 received less 1 placed gives 9, not the 5 that this row's
  // movement alone would give.
  EXPECT_EQ(rows[4]["quantity_to_allocate"], 9.0);
  // A lot whose placements are all closed is listed as never placed.
  EXPECT_EQ(rows[5]["lot_number"], "L3");
  EXPECT_TRUE(rows[5]["lot_storage_id"].is_null());

  // Only the row for this unit is listed, yet it still carries the lot's total allocation.
  Json in_a = ok("get_lot_storage_by_storage_id", {{"storageId", a}});
  ASSERT_EQ(in_a.size(), 1u);
  EXPECT_EQ(in_a[0]["lot_id"], lot);
  EXPECT_EQ(in_a[0]["allocated_quantity"], 5.0) << "the allocation covers every unit";
  EXPECT_EQ(ok("get_lot_storage_by_storage_id", {{"storageId", 999}}), Json::array());
}

// One unit's placements: a row per open placement holding something, in the order of expiry, food
// name, lot number and placement; each placement holds what the lot's stock leaves after its later
// placements; everything that brought the lot in is summed, in the index's order. The rows follow
// every write of what they are computed from.
TEST_F(PlacementTest, OneUnitsPlacementsInOrderFollowTheirWrites) {
  exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id) VALUES ('801', 'Burro', 1)");
  int64_t l1 = add_lot("L1", {0.2, 0.3, 0.1}, "incoming", "2030-01-01");
  int64_t l2 = add_lot("L2", {4}, "incoming", "2030-01-01");
  // Gives L2 the food "Burro", so that among lots with the same expiry the food name decides
  // before the lot number.
  exec("UPDATE lots SET food_id = 2 WHERE id = ?", l2);
  int64_t l0 = add_lot("L0", {3}, "incoming", "2030-01-01");
  int64_t l3 = add_lot("L3", {5}, "incoming", "2031-01-01");
  int64_t used = add_lot("L4", {2}, "incoming", "2030-01-01");
  // An internal lot is listed here once it is placed, unlike in `get_lot_storage`.
  int64_t made = add_lot("P1", {5}, "internal", "2029-01-01");
  // Sells the whole stock of L4, so that its open placement holds nothing.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) VALUES (?, 'sale', 2, 1, '2024-02-01', ?)",
      used, uid);
  int64_t p1 = place(l1, a, 0.2, "2024-01-01 08:00:00");
  place(l1, b, 0.1, "2024-01-01 08:00:00");
  int64_t p3 = place(l1, a, 0.25, "2024-01-02 08:00:00");
  // The stock of L3 is 5 and its placements ask for 4 + 3 = 7. The later one keeps its 3, so this
  // one is left with 5 - 3 = 2.
  int64_t over = place(l3, a, 4, "2024-01-01 08:00:00");
  place(l3, c, 3, "2024-01-01 08:00:00");
  place(used, a, 2, "2024-01-01 08:00:00");
  place(l0, a, 1, "2024-01-01 08:00:00", "2024-01-05 08:00:00");
  int64_t q0 = place(l0, a, 1.5, "2024-01-05 08:00:00");
  int64_t q2 = place(l2, a, 4, "2024-01-01 08:00:00");
  int64_t pm = place(made, a, 5, "2024-01-01 08:00:00");

  // Writes each row as lot number, placement id, then stored, allocated, still to allocate and
  // received. The numbers are dumped at full precision, so a sum made in another order shows up.
  auto rows = [&] {
    std::string out;
    for (const auto& r : ok("get_lot_storage_by_storage_id", {{"storageId", a}}))
      out += fmt::format("{}#{} {}/{}/{}/{} ", r["lot_number"].get<std::string>(), r["lot_storage_id"].get<int64_t>(),
                         r["stored_quantity"].dump(), r["allocated_quantity"].dump(), r["quantity_to_allocate"].dump(),
                         r["received_quantity"].dump());
    return out;
  };
  // Produced lot first (earliest expiry); then Burro before Farina; L0 before L1; L1's two placements
  // by id; the lot placed beyond its stock holds in A what its later placement in C leaves; the
  // lot sold out and the closed placement are left out. L1's entries 0.2, 0.3 and 0.1 make a stock
  // of 0.6 in the order they were written, and a received quantity of 0.6000000000000001 in the
  // index's order (by quantity).
  EXPECT_EQ(rows(), fmt::format("P1#{} 5.0/5.0/0.0/5.0 L2#{} 4.0/4.0/0.0/4.0 L0#{} 1.5/1.5/1.5/3.0 "
                                "L1#{} 0.2/0.55/0.05/0.6000000000000001 L1#{} 0.25/0.55/0.05/0.6000000000000001 "
                                "L3#{} 2.0/5.0/0.0/5.0 ",
                                pm, q2, q0, p1, p3, over));
  Json first = ok("get_lot_storage_by_storage_id", {{"storageId", a}})[0];
  // The joined type names have no fixed order, so they are copied from the answer into the
  // expected text, as are the temperatures; the comparison is about the remaining columns. The
  // doubled braces are literal ones for fmt.
  EXPECT_EQ(first.dump(), Json::parse(fmt::format(R"({{"lot_id":{},"lot_number":"P1","expiration_date":"2029-01-01",
      "food_id":1,"supplier_id":1,"gtin":"800","food_name":"Farina","unit_of_measure_id":1,"received_quantity":5.0,
      "allocated_quantity":5.0,"quantity_to_allocate":0.0,"lot_storage_id":{},"stored_quantity":5.0,
      "start_date":"2024-01-01 08:00:00","end_date":null,"storage_unit_id":{},"code":"AAA","storage_name":"Frigo AAA",
      "storage_type":{},"min_temperature":{},"max_temperature":{}}})",
                                                  made, pm, a, first["storage_type"].dump(),
                                                  first["min_temperature"].dump(), first["max_temperature"].dump()))
                              .dump());

  // The food renamed, a lot's expiry changed, a sale from L1 (0.3 left: its later placements take
  // 0.25 and 0.05 of it, the first nothing), L3's later placement closed, L0's entry unit changed.
  exec("UPDATE foods SET name = 'Zucchero' WHERE id = 2");
  exec("UPDATE lots SET expiration_date = '2028-06-01' WHERE id = ?", l3);
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) VALUES (?, 'sale', 0.3, 1, '2024-02-01', ?)",
      l1, uid);
  // With the later placement closed, the one in the first unit gets its full 4 back, and 1 of the
  // 5 is left to allocate.
  exec("UPDATE lot_storage SET end_date = '2024-03-01 08:00:00' WHERE lot_id = ? AND storage_unit_id = ?", l3, c);
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('g', 'Grammi', 'g', 'weight')");
  // Only the movement changes unit, not the lot, so the 2 expected below shows that the row takes
  // its unit of measure from the movement.
  exec("UPDATE inventory_movements SET unit_of_measure_id = 2 WHERE lot_id = ?", l0);
  // L3 moves to the front with its new expiry, and L2 to the end because "Zucchero" follows
  // "Farina". L1 keeps one row: its stock is 0.6 - 0.3 = 0.3, the latest placement holds 0.25 of
  // it, and the first is left with nothing and drops out.
  EXPECT_EQ(rows(), fmt::format("L3#{} 4.0/4.0/1.0/5.0 P1#{} 5.0/5.0/0.0/5.0 L0#{} 1.5/1.5/1.5/3.0 "
                                "L1#{} 0.25/0.3/0.0/0.6000000000000001 L2#{} 4.0/4.0/0.0/4.0 ",
                                over, pm, q0, p3, q2));
  EXPECT_EQ(ok("get_lot_storage_by_storage_id", {{"storageId", a}})[2]["unit_of_measure_id"], 2);
  // What the latest placement leaves of the 0.3 is 0.05, less than the 0.1 this placement was
  // written with.
  EXPECT_EQ(ok("get_lot_storage_by_storage_id", {{"storageId", b}})[0]["stored_quantity"], 0.05);

  // The placements replaced, the lot and its movements deleted, the food deleted: rows go with them.
  ok("set_lot_storage", {{"lotStorage", Json::array({el(l1, c, 0.3)})}});
  // Rows are deleted before those they refer to: placements and movements, then the lot, and the
  // food after its last lot. Another order would leave references to rows that are gone.
  exec("DELETE FROM lot_storage WHERE lot_id = ?", made);
  exec("DELETE FROM inventory_movements WHERE lot_id = ?", made);
  exec("DELETE FROM lots WHERE id = ?", made);
  exec("DELETE FROM lot_storage WHERE lot_id = ?", l2);
  exec("DELETE FROM inventory_movements WHERE lot_id = ?", l2);
  exec("DELETE FROM lots WHERE id = ?", l2);
  exec("DELETE FROM foods WHERE id = 2");
  // L1 has left this unit because its new list names only the third one; P1 and L2 were deleted.
  EXPECT_EQ(rows(), fmt::format("L3#{} 4.0/4.0/1.0/5.0 L0#{} 1.5/1.5/1.5/3.0 ", over, q0));
  // Only L1 is open in the third unit, since the placement of L3 there was closed above.
  EXPECT_EQ(ok("get_lot_storage_by_storage_id", {{"storageId", c}}).size(), 1u);
}

// The tab's pages: whole lot groups in the order of their first lot by expiry, every lot of a group
// with the group wherever its other lots fall, and a search over number, expiry, food and supplier.
TEST_F(PlacementTest, PagesOfLotGroupsCarryWholeGroups) {
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Caseificio Verdi')");
  int64_t g1 = add_lot("G1", {4}, "incoming", "2029-01-01");
  int64_t g1_late = add_lot("G1", {6}, "incoming", "2033-01-01");
  int64_t g2 = add_lot("G2", {5}, "incoming", "2030-01-01");
  int64_t g3 = add_lot("G3", {1}, "incoming", "2031-01-01");
  // The empty expiry sorts before every date, so this lot leads the pages.
  int64_t g0 = add_lot("G0", {2}, "incoming", "");
  add_lot("P1", {5}, "internal", "2020-01-01");
  // Same number as an earlier lot but, after the update below, another supplier, which makes it a
  // group of its own.
  int64_t other = add_lot("G2", {3}, "incoming", "2030-06-01");
  exec("UPDATE lots SET supplier_id = 2 WHERE id = ?", other);
  place(g1_late, a, 2, "2024-01-01 08:00:00");

  // Each lot here has one movement and at most one open placement, hence one row, so the lot ids
  // show the rows directly.
  auto page = [&](Json args) {
    std::vector<int64_t> lots;
    for (const auto& r : ok("get_lot_storage", args)) lots.push_back(r["lot_id"]);
    return lots;
  };
  using Lots = std::vector<int64_t>;
  struct Case {
    Json args;
    Lots lots;
  };
  // Limit and offset count groups, not lots: there are five, G0, G1 with two lots, G2, the other
  // supplier's G2, and G3, so offset 5 is past the end. "2033" matches only the later G1 lot but
  // brings the whole group. "FARINA" matches all five groups, and offset 3 leaves the last two.
  // The search ignores letter case and surrounding blanks, and an empty one filters nothing.
  for (const auto& k : std::vector<Case>{
           {{{"limit", 2}}, {g0, g1, g1_late}},
           {{{"limit", 2}, {"offset", 2}}, {g2, other}},
           {{{"limit", 2}, {"offset", 4}}, {g3}},
           {{{"limit", 2}, {"offset", 5}}, {}},
           {{{"limit", 1000}}, {g0, g1, g1_late, g2, other, g3}},
           {{{"limit", 10}, {"search", "caseif"}}, {other}},
           {{{"limit", 10}, {"search", "  g3 "}}, {g3}},
           {{{"limit", 10}, {"search", "2033"}}, {g1, g1_late}},
           {{{"limit", 10}, {"search", "FARINA"}, {"offset", 3}}, {other, g3}},
           {{{"limit", 10}, {"search", "zzz"}}, {}},
           {{{"limit", 10}, {"search", ""}}, {g0, g1, g1_late, g2, other, g3}},
       }) {
    EXPECT_EQ(page(k.args), k.lots) << k.args.dump();
  }
  // The rows are those of the whole view: the placement travels with its lot.
  Json rows = ok("get_lot_storage", {{"limit", 2}});
  // Two groups give three rows, because G1 has two lots.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["storage_name"], "Frigo AAA");
  EXPECT_EQ(rows[2]["allocated_quantity"], 2.0);
  EXPECT_EQ(rows[1]["storage_unit_id"], Json(nullptr));

  // A rare text among many lots: past the lots the search walks in expiry order, the same groups
  // in the same order from one read of the whole table.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20500) "
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
      "created_by) SELECT 'u', 1, 'N' || i, 1, 'incoming', '2028-01-01', 1, ? FROM n",
      uid);
  // Gives every generated lot a delivery, as the lots made by add_lot() have.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) "
      "SELECT id, 'incoming', 1, 1, '2024-01-01', ? FROM lots WHERE number LIKE 'N%'",
      uid);
  // Must follow the insert above, which picks the lots by a number beginning with N: renamed
  // earlier, these two would get no movement.
  exec("UPDATE lots SET number = 'RARO-' || number WHERE number IN ('N20400', 'N20499')");
  const int64_t rare1 = scalar("SELECT id FROM lots WHERE number = 'RARO-N20400'");
  const int64_t rare2 = scalar("SELECT id FROM lots WHERE number = 'RARO-N20499'");
  // The generated lots expire in 2028, before the G lots that have a date, so finding "caseificio"
  // or G1 means getting past more than twenty thousand others. The offset counts matching groups
  // only: with limit 1 and offset 1 the second rare lot is returned.
  for (const auto& k : std::vector<Case>{
           {{{"limit", 10}, {"search", "raro-"}}, {rare1, rare2}},
           {{{"limit", 1}, {"search", "RARO"}, {"offset", 1}}, {rare2}},
           {{{"limit", 10}, {"search", "caseificio"}}, {other}},
           {{{"limit", 2}, {"search", "g"}}, {g0, g1, g1_late}},
       }) {
    EXPECT_EQ(page(k.args), k.lots) << k.args.dump();
  }

  // The limit may be 1 to 1000, both ends included, and the offset may not be negative. A search
  // needs a limit, although the command without any arguments is accepted and lists the whole
  // view.
  for (const auto& [args, message] : std::vector<std::pair<Json, std::string>>{
           {{{"limit", 0}}, "Il numero di gruppi per pagina deve essere tra 1 e 1000"},
           {{{"limit", 1001}}, "Il numero di gruppi per pagina deve essere tra 1 e 1000"},
           {{{"limit", 5}, {"offset", -1}}, "La posizione di partenza non può essere negativa"},
           {{{"search", "G1"}}, "Indicare quanti gruppi di lotti leggere per pagina"},
       }) {
    EXPECT_EQ(err("get_lot_storage", args), Json(message)) << args.dump();
  }
}

}  // namespace
}  // namespace mirelva::test
