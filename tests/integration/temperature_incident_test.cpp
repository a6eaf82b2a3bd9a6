// Temperature incidents through the dispatcher on a real temporary database: saving an incident
// with its transfers and write-offs, its refusals, the update, the list and the delete with the
// undo of what the incident changed.
#include "repositories/inventory_repository.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Drives the temperature incident commands (save, update, list, remove) by name through the
// dispatcher and checks their answers, the rows they leave and, in places, the log. A save closes
// placements of lots in one storage unit and either opens new ones elsewhere or books a waste
// movement; link rows record which, and the remove command is expected to undo exactly those. The
// tests share a base fixture that builds units, lots, placements and payloads, and a second
// fixture adds two saved incidents plus look-alike changes made by other means. Refusals are
// proved by comparing a text dump of the tables taken before and after the call. Expected texts
// and some SQL contain literal ids, so the order in which rows are created matters throughout.
constexpr const char* kDate = "2025-01-15T08:30";

// Starts each test with a logged-in user, an operator, three storage units, one supplier and one
// food. The creation order is part of the contract: AAA, BBB and CCC get the ids 1, 2 and 3, which
// expected messages such as "storage 1" and later raw SQL rely on.
class TemperatureIncidentTest : public DispatcherTest {
 protected:
  // Two different users on purpose: uid is logged in and must appear in created_by and the audit
  // log, while op is only named in the payload and must appear as responsible_user_id. With one
  // user for both, a mix-up would go unnoticed.
  int64_t uid = 0, op = 0;
  int64_t a = 0, b = 0, c = 0;  // storage units; incidents happen in a
  void SetUp() override {
    DispatcherTest::SetUp();
    uid = login();
    op = users::add_user(*db.state->pool,
                         {.nick = "anna", .password_hash = "x", .first_name = "Anna", .last_name = "Bianchi"});
    a = add_unit("AAA");
    b = add_unit("BBB");
    c = add_unit("CCC");
    // The first company and the first food get id 1, which add_lot writes as literals for
    // supplier_id and food_id.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id) VALUES ('800', 'Farina', 1)");
  }
  int64_t add_unit(const std::string& code) {
    exec("INSERT INTO storage_units (code, name) VALUES (?, ?)", code, "Frigo " + code);
    return scalar("SELECT id FROM storage_units WHERE code = ?", code);
  }
  // The template's units: kg is 1, the litre 4.
  static constexpr int64_t kLitre = 4;
  // A received lot of `received` in the unit of measure `uom`.
  int64_t add_lot(const std::string& number, double received, int64_t uom = 1) {
    // A lot row alone has no stock, since stock comes from the movements; the incoming movement
    // below is what makes `received` available. Both rows carry the same unit of measure.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "created_by) VALUES ('u', 1, ?, 1, 'incoming', '2030-01-01', ?, ?)",
        number, uom, uid);
    // The row just inserted has the highest id, so MAX(id) finds it.
    int64_t id = scalar("SELECT MAX(id) FROM lots");
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (?, 'incoming', ?, ?, '2025-01-01', ?)",
        id, received, uom, uid);
    return id;
  }
  // Writes the placement directly, with no movement and no check against the lot's stock, so a
  // test can place more than is left. end_date is not set, which leaves the placement open. The
  // default start lies before kDate.
  int64_t place(int64_t lot, int64_t unit, double q, const std::string& start = "2025-01-02 09:00:00") {
    exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, ?, ?, ?)", lot, unit, q,
         start);
    return scalar("SELECT MAX(id) FROM lot_storage");
  }
  // Asks the repository for the availability, so the tests see the same figure as the application
  // code that uses it. A failed read is reported and gives -1, which matches no stock a test
  // expects.
  double stock(int64_t lot) {
    auto cn = db.state->pool->acquire();
    auto r = repositories::inventory_repository::get_lot_availability(**cn, lot);
    EXPECT_TRUE(r.has_value());
    return r ? *r : -1;
  }
  // The payload of a save in unit a.
  Json incident(std::vector<Json> transfers = {}, std::vector<Json> wastes = {}, Json note = nullptr,
                const std::string& date = kDate) {
    // Reporting type 2 is just the default; tests that need another type or origin overwrite the
    // key in the returned object. Empty vectors become empty arrays, not missing keys, because
    // both lists are required fields.
    Json p = {{"reporting_type", 2},
              {"date", date},
              {"operator_id", op},
              {"origin_storage_id", a},
              {"detected_temperature", 10},
              {"corrective_actions", "transfer_food_action"},
              {"transfers", Json(std::move(transfers))},
              {"wastes", Json(std::move(wastes))}};
    // A null note leaves the key out altogether, whereas "" or blanks are sent as given; the tests
    // treat these cases differently.
    if (!note.is_null()) p["note"] = note;
    return p;
  }
  // Several entries with the same placement split it, and their quantities must add up to what it
  // holds.
  static Json transfer(int64_t placement, double q, int64_t to) {
    return {{"lot_storage_id", placement}, {"quantity", q}, {"to_device", to}};
  }
  // No quantity is given: a write-off takes all the placement still holds.
  static Json waste(int64_t placement) { return {{"lot_storage_id", placement}}; }
  Json save(const Json& p) { return ok("save_temperature_incident", {{"data", p}}); }
  // Every row the incidents touch, as text: a refusal must leave it unchanged.
  std::string snapshot() {
    // Placements must stay the first table in the list below, because some tests cut the text at
    // the first "--" to compare placements alone. Only the columns selected here are compared, so
    // a change in another one, such as corrective_action, does not show.
    std::string out;
    auto cn = db.state->pool->acquire();
    for (const char* sql :
         {"SELECT id, lot_id, storage_unit_id, quantity, start_date, IFNULL(end_date, '-') FROM lot_storage",
          "SELECT id, lot_id, movement_type, quantity, movement_date FROM inventory_movements",
          "SELECT id, storage_unit_id, detected_at, description FROM temperature_incidents",
          "SELECT id, incident_id, lot_id, evaluation_result, lot_storage_id, quantity, IFNULL(movement_id, 0) "
          "FROM temperature_incident_lots",
          "SELECT id, incident_lot_id, lot_storage_id, storage_unit_id, quantity FROM temperature_incident_transfers",
          "SELECT id, table_name, record_id, operation, user_id FROM audit_logs"}) {
      // Joins the columns with "|" so that neighbouring values can't run together. Nullable
      // columns are replaced in the SQL, which keeps an open placement distinct from a closed one:
      // "-" against a date.
      auto rows = (*cn)->query(sql, [](const db::Row& r) -> DbResult<std::string> {
        std::string line;
        for (int i = 0; i < r.size(); ++i) line += r.text(i) + "|";
        return line;
      });
      EXPECT_TRUE(rows.has_value()) << sql;
      if (rows)
        for (auto& l : *rows) out += l + "\n";
      out += "--\n";
    }
    return out;
  }
};

// ------------------------------------------------------------------------------------ save

TEST_F(TemperatureIncidentTest, EachReportingTypeIsSavedWithItsLinks) {
  // 0: nothing moved; 2: some moved, some written off; 3: all written off (1 below).
  int64_t l1 = add_lot("L1", 10), l2 = add_lot("L2", 3.5, kLitre), l3 = add_lot("L3", 2);
  // L2 is measured in litres while the others are in kilograms, so the write-off below can show
  // that its movement takes the unit from the lot.
  int64_t p1 = place(l1, a, 10), p2 = place(l2, a, 3.5), p3 = place(l3, a, 2);

  // Takes the payload by value, so the type is changed in a copy.
  auto typed = [](Json p, int type) {
    p["reporting_type"] = type;
    return p;
  };
  EXPECT_EQ(save(typed(incident(), 0)), Json("Dati inseriti correttamente"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_lots"), 0);
  // Without a note the description is composed from the unit's id, the temperature and the action.
  // The whole number 10 must print as "10", without decimals.
  EXPECT_EQ(text("SELECT description FROM temperature_incidents WHERE id = 1"),
            "Anomalia temperatura rilevata su storage 1: 10°C. Azione: transfer_food_action");
  // detected_at keeps the payload's text with its "T", while resolved_at is a full timestamp with
  // a space and seconds. Its value depends on when the test runs, so only its shape is matched.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incidents WHERE id = 1 AND detected_at = ? AND "
                   "responsible_user_id = ? AND resolved_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                   "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' AND created_at <> ''",
                   kDate, op),
            1);

  // A placement of 10 split into 4 and 6 over two units, one of 3.5 written off.
  EXPECT_EQ(save(incident({transfer(p1, 4, b), transfer(p1, 6, c)}, {waste(p2)}, "  ")),
            Json("Dati inseriti correttamente"));
  EXPECT_EQ(text("SELECT description FROM temperature_incidents WHERE id = 2"), "  ") << "a note of blanks is kept";
  // The placement ends at the incident's date, not at the moment of saving.
  EXPECT_EQ(text("SELECT end_date FROM lot_storage WHERE id = ?", p1), kDate);
  // One new open placement per share: 4 in b and 6 in c give the count of 2. They start at the
  // same text at which the source ended.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ? AND start_date = ? AND end_date IS NULL AND "
                   "((storage_unit_id = ? AND quantity = 4) OR (storage_unit_id = ? AND quantity = 6))",
                   l1, kDate, b, c),
            2);
  EXPECT_DOUBLE_EQ(stock(l1), 10) << "a transfer moves no stock";
  // The payload gave no quantity, so 3.5 comes from the placement. Both movement_date and
  // updated_at carry the incident's date, and the empty origin_id means the link to the incident
  // is held only on the incident's side.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE lot_id = ? AND movement_type = 'waste' AND "
                   "quantity = 3.5 AND unit_of_measure_id = 4 AND movement_date = ? AND updated_at = ? AND "
                   "origin_id IS NULL AND notes = 'Eliminazione per anomalia temperatura' AND created_by = ? AND "
                   "updated_by = ?",
                   l2, kDate, kDate, uid, uid),
            1)
      << "the write-off is the logged-in user's, in the lot's unit";
  EXPECT_DOUBLE_EQ(stock(l2), 0);
  // The links: one "trasferito" row per closed placement with its transfers, one "eliminato" row
  // with its movement.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_lots WHERE incident_id = 2 AND lot_id = ? AND "
                   "evaluation_result = 'trasferito' AND lot_storage_id = ? AND quantity = 10 AND movement_id IS NULL",
                   l1, p1),
            1);
  // Each transfer row points to the placement it opened, not to the source, and repeats that
  // placement's unit and quantity. The delete needs this pointer to know which placements to
  // remove.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_transfers t JOIN lot_storage s ON s.id = "
                   "t.lot_storage_id WHERE s.storage_unit_id = t.storage_unit_id AND s.quantity = t.quantity"),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_lots il JOIN inventory_movements m ON m.id = "
                   "il.movement_id WHERE il.evaluation_result = 'eliminato' AND il.lot_storage_id = ? AND "
                   "il.quantity = 3.5 AND m.lot_id = ?",
                   p2, l2),
            1);

  // 3: everything written off; the operator is stored, the audit row is the logged-in user's.
  EXPECT_EQ(save(typed(incident({}, {waste(p3)}, "Porta aperta"), 3)), Json("Dati inseriti correttamente"));
  EXPECT_EQ(text("SELECT description FROM temperature_incidents WHERE id = 3"), "Porta aperta");
  // The database starts with no incidents, so the three saves have the ids 1 to 3.
  for (int64_t id : {1, 2, 3})
    EXPECT_EQ(audits({.table = "temperature_incidents", .op = "INSERT", .user = uid, .record = id}), 1) << id;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 3) << "one audit row per save";
}

// A placement holds no more than its lot's stock (what the lot lost is taken from its oldest
// placements first): the form offers that, a write-off books it and a transfer moves it, the lot
// never goes below 0, and deleting the incident undoes exactly what it did.
TEST_F(TemperatureIncidentTest, WriteOffsAndTransfersTakeWhatThePlacementHolds) {
  struct Case {
    const char* what;
    double used;          // went out of the lot (received 10) after it was placed
    double old_q, new_q;  // an older placement in b, a newer one in a
    double held_in_a;     // what the form offers in a; 0: not offered
    bool transfer;        // transfer to c instead of a write-off
  };
  // The lot received 10, with 2 placed in b and then 8 in a. With 6 used, b loses its 2 first and
  // a the other 4, so a holds 8 - 4 = 4. With 2 used, b alone is emptied and a still holds 8; with
  // 10 used, nothing is left in either.
  const Case cases[] = {
      {"nothing used", 0, 2, 8, 8, false},
      {"the older placement lost it", 2, 2, 8, 8, false},
      {"the newer one lost the rest", 6, 2, 8, 4, false},
      {"transfer of what is left", 6, 2, 8, 4, true},
      {"used up", 10, 2, 8, 0, false},
  };
  for (const auto& k : cases) {
    // Each case starts without lots, placements or incidents. Tables that refer to others are
    // emptied before the ones they refer to. Units, users and audit rows stay.
    for (const char* t : {"temperature_incident_transfers", "temperature_incident_lots", "temperature_incidents",
                          "lot_storage", "inventory_movements", "lots"})
      exec(std::string("DELETE FROM ") + t);
    const int64_t lot = add_lot("L1", 10);
    // Both placements get the same start_date, so the order of these two calls is all that makes
    // the one in b the older. Swapping them would change which one loses stock first.
    place(lot, b, k.old_q);
    const int64_t in_a = place(lot, a, k.new_q);
    // A sale names only the lot, not a placement, so the placements keep their recorded quantities
    // and what each still holds has to be worked out from the stock.
    if (k.used > 0)
      exec(
          "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
          "VALUES (?, 'sale', ?, '2025-01-03', ?)",
          lot, k.used, uid);
    Json offered = ok("get_lot_storage_by_storage_id", {{"storageId", a}});
    // An exhausted placement is still open in the table but is not offered, and writing it off
    // anyway is refused without a trace. There is then no incident to delete, so the case ends
    // here.
    if (k.held_in_a == 0) {
      EXPECT_EQ(offered, Json::array()) << k.what;
      const std::string before = snapshot();
      EXPECT_EQ(err("save_temperature_incident", {{"data", incident({}, {waste(in_a)})}}),
                Json("Il lot_storage_id " + std::to_string(in_a) +
                     " non contiene più alcuna quantità del lotto. L'operazione è stata annullata!"))
          << k.what;
      EXPECT_EQ(snapshot(), before) << k.what;
      continue;
    }
    ASSERT_EQ(offered.size(), 1u) << k.what;
    EXPECT_EQ(offered[0]["stored_quantity"], k.held_in_a) << k.what;
    // Both values are taken before the save, since the delete at the end must bring back exactly
    // this state.
    const double stock_before = stock(lot);
    const std::string before = snapshot();
    if (k.transfer) {
      // The placement's recorded quantity is refused: it holds less.
      err("save_temperature_incident", {{"data", incident({transfer(in_a, k.new_q, c)})}});
      // Half of the 4 goes to c and half to b, so b gains a second placement of 2 next to its
      // older one. The shares add up to what is held, 4, not to the recorded 8.
      save(incident({transfer(in_a, k.held_in_a / 2, c), transfer(in_a, k.held_in_a / 2, b)}));
      EXPECT_EQ(stock(lot), stock_before) << k.what;
      Json in_c = ok("get_lot_storage_by_storage_id", {{"storageId", c}});
      ASSERT_EQ(in_c.size(), 1u) << k.what;
      EXPECT_EQ(in_c[0]["stored_quantity"], k.held_in_a / 2) << k.what;
    } else {
      save(incident({}, {waste(in_a)}));
      // With 6 used the stock goes from 4 to 0; with nothing used it goes from 10 to 2, which is
      // what the placement in b still holds.
      EXPECT_EQ(stock(lot), stock_before - k.held_in_a) << k.what;
      // Compared as whole hundredths because scalar yields an integer: a write-off of 4 must read
      // 400.
      EXPECT_EQ(scalar("SELECT CAST(quantity * 100 AS INTEGER) FROM inventory_movements WHERE movement_type = 'waste'"),
                static_cast<int64_t>(k.held_in_a * 100))
          << k.what;
    }
    EXPECT_GE(stock(lot), 0) << k.what;
    EXPECT_EQ(ok("get_lot_storage_by_storage_id", {{"storageId", a}}), Json::array()) << k.what;
    // What the older placement holds is as it was.
    Json in_b = ok("get_lot_storage_by_storage_id", {{"storageId", b}});
    double held_b = 0;
    // Counts only the original placement in b. A share just transferred there starts at kDate, so
    // its start_date keeps it out of the sum.
    for (const auto& row : in_b)
      if (row["lot_storage_id"] != in_a)
        held_b += row["start_date"] == "2025-01-02 09:00:00" ? row["stored_quantity"].get<double>() : 0;
    // The older placement holds at most its 2 and at most what the lot has beyond a's share:
    // min(2, 10 - 0 - 8) = 2 with nothing used, min(2, 10 - 6 - 4) = 0 with 6 used.
    EXPECT_EQ(held_b, std::min(k.old_q, 10 - k.used - k.held_in_a)) << k.what;
    // The tables were emptied for this case, so the newest incident is the one just saved.
    const int64_t id = scalar("SELECT MAX(id) FROM temperature_incidents");
    ok("remove_temperature_incident", {{"id", id}, {"userId", uid}});
    EXPECT_EQ(stock(lot), stock_before) << k.what;
    // Undone: the same placements, the same movements (the audit rows of the save and delete stay).
    const std::string after = snapshot();
    // Only the placements section is compared: the closed one must be open again and the opened
    // ones gone. The movements are covered by the stock check above.
    EXPECT_EQ(after.substr(0, after.find("--\n")), before.substr(0, before.find("--\n"))) << k.what;
  }
}

// Link rows are kept per placement, not per lot. Merging the two placements, which share lot,
// origin and destination, would lose one source id and leave the delete unable to reopen both.
TEST_F(TemperatureIncidentTest, TwoPlacementsOfOneLotAreClosedApart) {
  int64_t lot = add_lot("L1", 10);
  int64_t p1 = place(lot, a, 4), p2 = place(lot, a, 6);
  // Reporting type 1: everything to one unit.
  Json p = incident({transfer(p1, 4, b), transfer(p2, 6, b)});
  p["reporting_type"] = 1;
  EXPECT_EQ(save(p), Json("Dati inseriti correttamente"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_lots WHERE lot_id = ? AND evaluation_result = "
                   "'trasferito'",
                   lot),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT lot_storage_id) FROM temperature_incident_lots"), 2);
}

TEST_F(TemperatureIncidentTest, TheTransfersOfAPlacementMustAddUpWithinTheTolerance) {
  int64_t lot = add_lot("L1", 10);
  int64_t p = place(lot, a, 10);
  // The expected messages below contain the placement's id as the literal 1.
  ASSERT_EQ(p, 1);
  struct Case {
    std::vector<double> shares;
    std::string refusal;  // empty: accepted
  };
  // 4 + 5.9995 is 0.0005 short of 10 and passes; 4 + 5.999 is about 0.001 short and is refused, as
  // is 10.002 for being too much. The odd 9.998999999999999 is how the sum of the two doubles
  // prints. The accepted case has to come last, because it closes the placement and any later one
  // would be refused for that instead.
  std::vector<Case> cases = {
      {{9.5},
       "La quantità totale trasferita (9.5) per il lot_storage_id 1 non corrisponde alla quantità originale (10). "
       "L'operazione è stata annullata!"},
      {{4, 5.999},
       "La quantità totale trasferita (9.998999999999999) per il lot_storage_id 1 non corrisponde alla quantità "
       "originale (10). L'operazione è stata annullata!"},
      {{10.002},
       "La quantità totale trasferita (10.002) per il lot_storage_id 1 non corrisponde alla quantità originale "
       "(10). L'operazione è stata annullata!"},
      {{4, 5.9995}, ""},
  };
  for (const auto& k : cases) {
    Json transfers = Json::array();
    for (double q : k.shares) transfers.push_back(transfer(p, q, b));
    const std::string before = snapshot();
    if (k.refusal.empty()) {
      EXPECT_EQ(save(incident(transfers)), Json("Dati inseriti correttamente"));
    } else {
      EXPECT_EQ(err("save_temperature_incident", {{"data", incident(transfers)}}), Json(k.refusal));
      EXPECT_EQ(snapshot(), before) << "nothing stored, not even the incident";
    }
  }
  EXPECT_TRUE(logged("Failed to load save_incident: Validation"));
}

TEST_F(TemperatureIncidentTest, RefusalsComeBeforeAnyWrite) {
  // The placements created here get the ids 1 (open), 2 (closed) and 3 (in another unit), which
  // the expected messages name.
  int64_t lot = add_lot("L1", 10), other = add_lot("L2", 5);
  int64_t open = place(lot, a, 4);
  int64_t closed = place(lot, a, 6);
  // Closed by SQL rather than by an incident, at a date unlike kDate, so that a save overwriting
  // the end date would show.
  exec("UPDATE lot_storage SET end_date = '2025-01-10T10:00' WHERE id = ?", closed);
  int64_t elsewhere = place(other, b, 5);
  // Adds the ending the specific refusals share; "Record non trovato" is answered without it.
  auto msg = [](const std::string& s) { return s + " L'operazione è stata annullata!"; };
  struct Case {
    std::string name;
    Json payload;
    std::string refusal;
  };
  // The placement is not in unit 99 either, yet the expected answer is about the missing unit: the
  // origin is checked before the placement's location.
  Json no_origin = incident({}, {waste(open)});
  no_origin["origin_storage_id"] = 99;
  // The zero and negative shares still add up to the 4 held (4 + 0 and 5 - 1), so the total check
  // would let them pass and only the check on each share stops them. Two of the write-off cases
  // put a valid placement before the bad one, which shows that nothing is written for the first
  // while the second is still unchecked.
  std::vector<Case> cases = {
      {"overlap", incident({transfer(open, 4, b)}, {waste(open)}),
       msg("Il lot_storage_id 1 è presente sia in trasferimenti che in eliminazioni.")},
      {"waste twice", incident({}, {waste(open), waste(open)}),
       msg("Il lot_storage_id 1 è presente più volte in eliminazioni.")},
      {"zero share", incident({transfer(open, 4, b), transfer(open, 0, c)}),
       msg("La quantità trasferita per il lot_storage_id 1 deve essere maggiore di zero.")},
      {"negative share", incident({transfer(open, 5, b), transfer(open, -1, c)}),
       msg("La quantità trasferita per il lot_storage_id 1 deve essere maggiore di zero.")},
      {"to the origin", incident({transfer(open, 4, a)}),
       msg("Lo storage di destinazione 1 coincide con lo storage di origine.")},
      {"no destination", incident({transfer(open, 4, 77)}), msg("Lo storage di destinazione 77 non esiste.")},
      {"no origin", no_origin, msg("Lo storage di origine 99 non esiste.")},
      {"closed transfer", incident({transfer(closed, 6, b)}), msg("Il lot_storage_id 2 non è più aperto.")},
      {"closed waste", incident({}, {waste(closed)}), msg("Il lot_storage_id 2 non è più aperto.")},
      {"other unit transfer", incident({transfer(elsewhere, 5, c)}),
       msg("Il lot_storage_id 3 non si trova nello storage di origine 1.")},
      {"other unit waste", incident({}, {waste(open), waste(elsewhere)}),
       msg("Il lot_storage_id 3 non si trova nello storage di origine 1.")},
      {"missing placement", incident({}, {waste(open), waste(404)}), "Record non trovato"},
      {"missing source", incident({transfer(404, 1, b)}), "Record non trovato"},
  };
  const std::string before = snapshot();
  // All cases run on the same rows, which works only because none of them changes anything; hence
  // one snapshot serves for all.
  for (const auto& k : cases) {
    EXPECT_EQ(err("save_temperature_incident", {{"data", k.payload}}), Json(k.refusal)) << k.name;
    EXPECT_EQ(snapshot(), before) << k.name;
  }
  EXPECT_EQ(text("SELECT end_date FROM lot_storage WHERE id = ?", closed), "2025-01-10T10:00")
      << "a closed placement keeps its end date";
  EXPECT_DOUBLE_EQ(stock(lot), 10);

  // This payload is valid as it stands, so the missing login is the only reason left to refuse it.
  logout();
  EXPECT_EQ(err("save_temperature_incident", {{"data", incident({}, {waste(open)})}}),
            Json("Nessun utente autenticato"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(TemperatureIncidentTest, PayloadsAreReadStrictly) {
  struct Case {
    std::string args, message;
  };
  // Sent as raw text. A missing top-level argument and a missing field inside it have different
  // messages, and a field missing in a nested transfer is reported against the whole `data`
  // argument.
  std::vector<Case> cases = {
      {R"({})", "command save_temperature_incident missing required key data"},
      {R"({"data": {"reporting_type": 0, "date": "d", "operator_id": 1, "origin_storage_id": 1,
           "detected_temperature": 9, "corrective_actions": "x", "transfers": []}})",
       "invalid args `data` for command `save_temperature_incident`: missing field `wastes`"},
      {R"({"data": {"reporting_type": 0, "date": "d", "operator_id": 1, "origin_storage_id": 1,
           "detected_temperature": 9, "corrective_actions": "x", "transfers": [{"lot_storage_id": 1, "quantity": 1}],
           "wastes": []}})",
       "invalid args `data` for command `save_temperature_incident`: missing field `to_device`"},
  };
  for (const auto& k : cases) {
    auto r = call_text("save_temperature_incident", k.args);
    // Stops the test on an unexpected success, since there would be no error to read below.
    ASSERT_FALSE(r.has_value()) << k.args;
    EXPECT_EQ(r.error(), Json(k.message)) << k.args;
  }
  // Objects may come as arrays of their values in declaration order.
  int64_t p = place(add_lot("L1", 2), a, 2);
  // The null in the seventh place is the note, between the action and the transfers, and counts as
  // no note, so the description is composed. The write-off is itself an array holding just the
  // placement's id.
  Json arr = Json::array(
      {3, kDate, op, a, 9.5, "transfer_food_action", nullptr, Json::array(), Json::array({Json::array({p})})});
  EXPECT_EQ(save(arr), Json("Dati inseriti correttamente"));
  EXPECT_EQ(text("SELECT description FROM temperature_incidents"),
            "Anomalia temperatura rilevata su storage 1: 9.5°C. Azione: transfer_food_action");
}

// ---------------------------------------------------------------------------------- update

TEST_F(TemperatureIncidentTest, UpdateChecksTheActionAgainstTheIncidentLots) {
  int64_t p = place(add_lot("L1", 2), a, 2);
  save(incident());                // 1: no lots
  save(incident({}, {waste(p)}));  // 2: one lot
  // The update payload says corrective_action, in the singular, while the save payload says
  // corrective_actions.
  auto upd = [](int64_t id, const std::string& action, Json note = nullptr) {
    Json d = {{"id", id}, {"detected_temperature", 4.0}, {"corrective_action", action}};
    if (!note.is_null()) d["note"] = note;
    return Json{{"data", d}};
  };
  struct Case {
    int64_t id;
    std::string action;
    Json note;
    std::string answer;  // success text or refusal
    bool ok;
    std::string description;  // after a success
  };
  // The cases run in order on the same two incidents. "other_action" is refused for an incident
  // with lots and "transfer_food_action" for one without, while free text and an empty action
  // pass. An empty note counts as none and the description is composed again, but a note of two
  // blanks is stored as it is.
  std::vector<Case> cases = {
      {2, "other_action", nullptr,
       "Non puoi impostare 'Altro...': per questo incidente sono registrati alimenti trasferiti/eliminati. Ripristina "
       "l'azione correttiva precedente.",
       false, ""},
      {1, "transfer_food_action", nullptr,
       "Non puoi impostare 'Trasferisci o elimina gli alimenti': per questo incidente non è registrato alcun "
       "trasferimento/eliminazione.",
       false, ""},
      {1, "other_action", "", "Anomalia aggiornata correttamente (id 1)", true,
       "Anomalia temperatura rilevata su storage 1: 4°C. Azione: other_action"},
      {2, "transfer_food_action", "  ", "Anomalia aggiornata correttamente (id 2)", true, "  "},
      {2, "azione libera", "Spostato a mano", "Anomalia aggiornata correttamente (id 2)", true, "Spostato a mano"},
      {1, "", nullptr, "Anomalia aggiornata correttamente (id 1)", true,
       "Anomalia temperatura rilevata su storage 1: 4°C. Azione: "},
      {9, "other_action", nullptr, "Record non trovato", false, ""},
  };
  for (const auto& k : cases) {
    const std::string before = snapshot();
    auto r = call("update_temperature_incident", upd(k.id, k.action, k.note));
    ASSERT_EQ(r.has_value(), k.ok) << k.action;
    // Success text and refusal share one field, so whichever the call gave is compared.
    EXPECT_EQ(r ? *r : r.error(), Json(k.answer)) << k.action;
    if (k.ok) {
      EXPECT_EQ(text("SELECT description FROM temperature_incidents WHERE id = ?", k.id), k.description);
      EXPECT_EQ(text("SELECT corrective_action FROM temperature_incidents WHERE id = ?", k.id), k.action);
    } else {
      EXPECT_EQ(snapshot(), before) << k.action;
    }
  }
  // Each incident has two accepted updates in the table above; the refused ones leave no audit
  // row.
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "UPDATE", .user = uid, .record = 1}), 2);
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "UPDATE", .user = uid, .record = 2}), 2);
  EXPECT_TRUE(logged("update_temperature_incident error: NotFound"));
  // The update payload carries no date, unit or operator, so these must still hold what the save
  // stored.
  EXPECT_EQ(text("SELECT detected_at || '|' || storage_unit_id || '|' || responsible_user_id FROM "
                 "temperature_incidents WHERE id = 2"),
            std::string(kDate) + "|1|" + std::to_string(op))
      << "the head data other than the three stay";

  logout();
  EXPECT_EQ(err("update_temperature_incident", upd(1, "other_action")), Json("Nessun utente autenticato"));
}

// -------------------------------------------------------------------------- list and delete

// Two lots in unit a (L2 of 10 split over b and c, L1 of 3.5 written off) saved by incident 1;
// incident 2 has the same date text and moved nothing; another operation closed a placement of
// L3 and wrote a waste of L1 with that same text.
class IncidentHistoryTest : public TemperatureIncidentTest {
 protected:
  // The numbers in the names are not ids: L2 is created first and has lot id 1, L1 has 2. In the
  // same way p2 is placement 1, p1 is 2 and p3 is 3.
  int64_t l1 = 0, l2 = 0, l3 = 0, p1 = 0, p2 = 0, p3 = 0, foreign_waste = 0;
  void SetUp() override {
    TemperatureIncidentTest::SetUp();
    // Creating L2 before L1 makes the order by id differ from the order by number, so the list
    // test can tell which one sorts the details.
    l2 = add_lot("L2", 10);
    l1 = add_lot("L1", 5, kLitre);
    l3 = add_lot("L3", 1);
    p2 = place(l2, a, 10);
    p1 = place(l1, a, 3.5);
    p3 = place(l3, a, 1);
    save(incident({transfer(p2, 4, b), transfer(p2, 6, c)}, {waste(p1)}));
    // Same date as incident 1 but no lots, so anything listed under it or undone by its delete
    // would have been matched by date alone.
    save(incident({}, {}, "Nulla da spostare"));
    // This and the waste below imitate what an incident does, with the same date text but no link
    // rows. Matching by lot and date would take them for incident 1's work; only following the
    // stored links leaves them alone.
    exec("UPDATE lot_storage SET end_date = ? WHERE id = ?", kDate, p3);
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "created_by) VALUES (?, 'waste', 0.5, ?, ?, ?)",
        l1, kLitre, kDate, uid);
    foreign_waste = scalar("SELECT MAX(id) FROM inventory_movements");
  }
};

TEST_F(IncidentHistoryTest, ListShowsWhatEachIncidentRecorded) {
  // L3's first placement is closed but its stock of 1 is untouched, so this new one in b holds 1
  // and can be written off by incident 3.
  int64_t p4 = place(l3, b, 1);
  Json in_b = incident({}, {waste(p4)}, nullptr, "2025-01-16T07:00");
  in_b["origin_storage_id"] = b;
  save(in_b);
  // Inserted by SQL because the save command refuses a unit that doesn't exist. It becomes
  // incident 4, with the earliest date and no resolved_at.
  exec(
      "INSERT INTO temperature_incidents (storage_unit_id, detected_at, detected_temperature, description, "
      "responsible_user_id) VALUES (99, '2025-01-14T10:00', 8, 'Senza unità', 999)");

  Json list = ok("get_temperature_incidents");
  ASSERT_EQ(list.size(), 4u);
  std::vector<int64_t> ids;
  for (const auto& i : list) ids.push_back(i["id"]);
  // Incident 3 is from the 16th, 2 and 1 share the 15th, so the higher id comes first, and 4 is
  // from the 14th although it was inserted last.
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 2, 1, 4})) << "detected_at descending, then id descending";

  // resolved_at depends on the time of the run, so it is removed before the exact comparison and
  // checked by type further down.
  Json first = list[2];
  first.erase("resolved_at");
  // Texts are compared rather than values, since Json treats 10 and 10.0 as equal but prints them
  // differently. lots_count is 3 although only two lots are involved: it counts detail rows, two
  // transfers and one write-off.
  EXPECT_EQ(first.dump(), Json::parse(R"({"id":1,"detected_at":"2025-01-15T08:30","origin_storage_id":1,
      "origin_storage_code":"AAA","origin_storage_name":"Frigo AAA","detected_temperature":10.0,
      "description":"Anomalia temperatura rilevata su storage 1: 10°C. Azione: transfer_food_action",
      "corrective_action":"transfer_food_action","operator_name":"Anna Bianchi","lots_count":3,"transfers_count":2,
      "wastes_count":1,"lot_details":[
      {"lot_id":2,"lot_number":"L1","food_name":"Farina","action":"eliminato","quantity":3.5,"unit_symbol":"l",
       "from_storage_name":"Frigo AAA","from_storage_code":"AAA","to_storage_name":null,"to_storage_code":null},
      {"lot_id":1,"lot_number":"L2","food_name":"Farina","action":"trasferito","quantity":4.0,"unit_symbol":"kg",
       "from_storage_name":"Frigo AAA","from_storage_code":"AAA","to_storage_name":"Frigo BBB","to_storage_code":"BBB"},
      {"lot_id":1,"lot_number":"L2","food_name":"Farina","action":"trasferito","quantity":6.0,"unit_symbol":"kg",
       "from_storage_name":"Frigo AAA","from_storage_code":"AAA","to_storage_name":"Frigo CCC","to_storage_code":"CCC"}
      ]})")
                              .dump());
  // Same date text, nothing moved: nothing of incident 1 nor of the other operation is listed.
  EXPECT_EQ(list[1]["lot_details"], Json::array());
  EXPECT_EQ(list[1]["lots_count"], 0);
  EXPECT_EQ(list[0]["wastes_count"], 1);
  // Incident 3 started in b, so the source unit shown comes from the incident listed and not from
  // the fixture's usual a.
  EXPECT_EQ(list[0]["lot_details"][0]["from_storage_code"], "BBB");
  // A unit or operator that is gone leaves empty texts.
  EXPECT_EQ(list[3]["origin_storage_code"], "");
  EXPECT_EQ(list[3]["origin_storage_name"], "");
  EXPECT_EQ(list[3]["operator_name"], "");
  EXPECT_TRUE(list[3]["resolved_at"].is_null());
  // A save sets resolved_at; the row inserted by SQL above has none.
  EXPECT_TRUE(list[2]["resolved_at"].is_string());

  // A lot moved again later keeps its "trasferito" detail and destination.
  exec("UPDATE lot_storage SET end_date = '2025-02-01 10:00:00' WHERE lot_id = ? AND storage_unit_id = ?", l2, b);
  // The destination must come from what the incident recorded, as the placement in b is no longer
  // open.
  EXPECT_EQ(ok("get_temperature_incidents")[2]["lot_details"][1]["to_storage_code"], "BBB");
}

TEST_F(IncidentHistoryTest, DeleteUndoesOnlyWhatTheIncidentDid) {
  // An update before the delete gives the audit log a second row for the incident, so the checks
  // below can show that both survive it.
  ok("update_temperature_incident",
     {{"data", {{"id", 1}, {"detected_temperature", 11}, {"corrective_action", "transfer_food_action"}}}});
  ASSERT_DOUBLE_EQ(stock(l1), 1.0);  // 5 in, 3.5 written off by the incident, 0.5 by another operation

  // The userId 4242 belongs to no user the fixture created. It is a required argument, but the
  // audit row must name the logged-in user instead.
  EXPECT_EQ(ok("remove_temperature_incident", {{"id", 1}, {"userId", 4242}}),
            Json("Anomalia eliminata e inventario ripristinato"));
  // The transfer: the source open again, the placements it opened gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ? AND end_date IS NULL", p2), 1);
  // L2 had three placements, the source and the two shares; only the source remains.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE lot_id = ?", l2), 1);
  // The write-off: the placement open, its movement gone, the stock back.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ? AND end_date IS NULL", p1), 1);
  // The incident's 3.5 comes back on top of 1.0, while the other operation's 0.5 stays written
  // off: 5 - 0.5 = 4.5.
  EXPECT_DOUBLE_EQ(stock(l1), 4.5);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE id = ?", foreign_waste), 1)
      << "a waste of the same minute by another operation stays";
  EXPECT_EQ(text("SELECT end_date FROM lot_storage WHERE id = ?", p3), kDate)
      << "a placement closed at the same text by another operation stays closed";
  // Incident 2, with the same date text, is untouched.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incidents"), 1);
  EXPECT_EQ(scalar("SELECT id FROM temperature_incidents"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_lots"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_incident_transfers"), 0);
  // The audit log keeps the incident's rows and gains one DELETE by the logged-in user.
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "INSERT", .user = uid, .record = 1}), 1);
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "UPDATE", .user = uid, .record = 1}), 1);
  EXPECT_EQ(audits({.table = "temperature_incidents", .op = "DELETE", .user = uid, .record = 1}), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE user_id = 4242"), 0);

  // The first delete removed the row, so repeating it finds nothing and undoes nothing a second
  // time.
  EXPECT_EQ(err("remove_temperature_incident", {{"id", 1}, {"userId", uid}}), Json("Record non trovato"));
  EXPECT_TRUE(logged("Failed to delete temperature_incident: NotFound"));
  // Incident 2 moved nothing: its delete changes no placement.
  const std::string placements_before = snapshot().substr(0, snapshot().find("--"));
  EXPECT_EQ(ok("remove_temperature_incident", {{"id", 2}, {"userId", uid}}),
            Json("Anomalia eliminata e inventario ripristinato"));
  EXPECT_EQ(snapshot().substr(0, snapshot().find("--")), placements_before);
}

// Reopening the source while a share has moved on would put the same goods in two places. The
// literal ids in the SQL are L2 (lot 1), b (unit 2) and c (unit 3).
TEST_F(IncidentHistoryTest, DeleteIsRefusedWhenATransferredLotMovedOn) {
  struct Case {
    std::string name, sql;
  };
  // Each way the lot can have moved on from where incident 1 put it.
  std::vector<Case> cases = {
      {"closed", "UPDATE lot_storage SET end_date = '2025-02-01 10:00:00' WHERE lot_id = 1 AND storage_unit_id = 2"},
      {"gone", "DELETE FROM lot_storage WHERE lot_id = 1 AND storage_unit_id = 3"},
  };
  // The rows are not reset between cases, so "gone" runs with the placement in b already closed;
  // the snapshot is therefore taken anew after each change.
  for (const auto& k : cases) {
    exec(k.sql);
    const std::string before = snapshot();
    EXPECT_EQ(err("remove_temperature_incident", {{"id", 1}, {"userId", uid}}),
              Json("Impossibile eliminare l'anomalia: il lotto L2 trasferito è stato spostato di nuovo."))
        << k.name;
    // Incident 1 also wrote off L1, which has not moved. The unchanged snapshot shows that this
    // half isn't undone on its own: the delete does all or nothing.
    EXPECT_EQ(snapshot(), before) << k.name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage WHERE id = ? AND end_date IS NULL", p2), 0) << k.name;
  }
}

TEST_F(IncidentHistoryTest, DeleteNeedsALogin) {
  logout();
  const std::string before = snapshot();
  EXPECT_EQ(err("remove_temperature_incident", {{"id", 1}, {"userId", uid}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(snapshot(), before);
  // Still logged out, yet the missing argument is what gets reported: arguments are read before
  // the login is checked.
  EXPECT_EQ(call_text("remove_temperature_incident", R"({"id": 1})").error(),
            Json("command remove_temperature_incident missing required key userId"));
}

}  // namespace
}  // namespace mirelva::test
