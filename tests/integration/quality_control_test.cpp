// Quality controls through the dispatcher on a real temporary database: reading the payload, the
// tests of an entry, recording, update, deletion and the reads.
#include <regex>

#include "repositories/inventory_repository.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The fixture prepares three lots of one food: P1 with 10 and P2 with 20 of internal production,
// and F1 with 10 as a received lot. Tests send payloads built by `entry` and `control` through the
// dispatcher, then check tables, stock and audit rows directly.
class QualityControlTest : public DispatcherTest {
 protected:
  // The insert order matters, because later statements name unit 1, company 1, food 1 and issue
  // type 1 by number. The lots get ids 1, 2 and 3, so the next lot a test adds is lot 4.
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('owner', 'Forno Rossi')");
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) "
        "VALUES ('', 'Pane', 1, 1, 1)");
    exec("INSERT INTO issue_categories (code, name) VALUES ('QLT', 'Qualità')");
    exec("INSERT INTO issue_types (issue_category_id, code, name) VALUES (1, 'MUF', 'Muffa')");
    bread = add_lot("P1", "internal", 10);
    bread2 = add_lot("P2", "internal", 20);
    bought = add_lot("F1", "incoming", 10);
  }
  // A positive quantity is booked as production output, a negative one as waste of its absolute
  // value, and 0 books nothing. F1 also gets its stock this way, so a refusal of it comes from its
  // lot type and not from missing stock.
  int64_t add_lot(const std::string& number, const std::string& type, double quantity) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
        "VALUES ('u', 1, ?, 1, ?, 1, ?)",
        number, type, user);
    int64_t lot = scalar("SELECT MAX(id) FROM lots");
    if (quantity != 0) move(lot, quantity > 0 ? "production_output" : "waste", std::abs(quantity));
    return lot;
  }
  // The default origin 1 is also the id of the first control entry, and the default null notes
  // keep these movements out of the count in `written`.
  void move(int64_t lot, const std::string& type, double quantity, int64_t origin = 1, const char* notes = nullptr) {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, notes, created_by) VALUES (?, ?, ?, 1, '2026-01-01 08:00:00', ?, ?, ?)",
        lot, type, quantity, origin, notes ? std::optional<std::string>(notes) : std::nullopt, user);
  }
  // Stock is read through the repository function and not by a query of the test. A failed read
  // marks the test as failed and gives -1, which none of the expected values equals.
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = repositories::inventory_repository::get_lot_availability(**c, lot);
    EXPECT_TRUE(r.has_value());
    return r ? *r : -1;
  }
  // An `id` of 0 stands for a new entry. One issue is added by default, because outcomes other
  // than accepted need at least one; its affected quantity is the rejected part, such as 10 - 7 =
  // 3.
  static Json entry(int64_t lot, double controlled, double accepted, const std::string& outcome, int issues = 1,
                    int64_t id = 0) {
    Json e = {{"id", id},
              {"lot_id", lot},
              {"controlled_quantity", controlled},
              {"accepted_quantity", accepted},
              {"outcome", outcome},
              {"issues", Json::array()}};
    for (int i = 0; i < issues; ++i)
      e["issues"].push_back({{"id", 0},
                             {"issue_type_id", 1},
                             {"description", "muffa " + std::to_string(i)},
                             {"affected_quantity", controlled - accepted},
                             {"corrective_action", nullptr}});
    return e;
  }
  // The inspector 999 is not the logged-in user, so the recording test can tell which of the two
  // is stored. An empty vector becomes an empty JSON array and not null, so `control({})` sends a
  // control without entries.
  static Json control(std::vector<Json> lots, int64_t id = 0, const std::string& protocol = "QC-7") {
    return {{"id", id},
            {"protocol_number", protocol},
            {"inspector_user_id", 999},
            {"inspection_date", "2026-03-01"},
            {"notes", nullptr},
            {"lots", Json(std::move(lots))}};
  }
  int64_t count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
  // This adds up the rows a control can leave behind. Movements count only when they have notes,
  // which leaves out the fixture's own stock, so the sum is 0 until a control is recorded.
  int64_t written() {
    return count("quality_controls") + count("quality_control_lots") + count("quality_control_issues") +
           count("audit_logs") + scalar("SELECT COUNT(*) FROM inventory_movements WHERE notes IS NOT NULL");
  }
  int64_t user = 0, bread = 0, bread2 = 0, bought = 0;
};

// The payloads are sent as raw text because a Json object cannot hold the same key twice.
TEST_F(QualityControlTest, ReaderRefusesDuplicateAndMissingKeysAndSkipsUnknownOnes) {
  struct Case {
    std::string data;
    std::string expected;  // "" when the read succeeds
  };
  const std::string lot =
      R"({"id":0,"lot_id":1,"controlled_quantity":1,"accepted_quantity":1,"outcome":"accepted","issues":[]})";
  // The first case also leaves out `notes`, so that key may be absent, while an unknown key is
  // skipped. The fourth case leaves the id out of an issue, two levels down, to show that nested
  // objects are checked as well.
  const std::vector<Case> cases = {
      {R"({"id":0,"protocol_number":"","inspector_user_id":1,"inspection_date":"d","lots":[)" + lot + "],\"x\":[{}]}",
       ""},
      {R"({"id":0,"protocol_number":"","inspector_user_id":1,"inspection_date":"d","lots":[{"id":0,"lot_id":1,"lot_id":2}]})",
       "duplicate field `lot_id`"},
      {R"({"id":0,"protocol_number":"","inspection_date":"d","lots":[]})", "missing field `inspector_user_id`"},
      {R"({"id":0,"protocol_number":"","inspector_user_id":1,"inspection_date":"d","lots":[{"id":0,"lot_id":1,"controlled_quantity":1,"accepted_quantity":0,"outcome":"rejected","issues":[{"issue_type_id":1,"description":"","affected_quantity":1}]}]})",
       "missing field `id`"},
      {R"({"id":1.5,"protocol_number":"","inspector_user_id":1,"inspection_date":"d","lots":[]})", "invalid"},
  };
  for (const auto& c : cases) {
    auto r = call_text("create_qc", R"({"data":)" + c.data + "}");
    if (c.expected.empty()) {
      EXPECT_TRUE(r.has_value()) << c.data;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.data;
    const std::string text = r.error().get<std::string>();
    // The message names the whole argument `data` even when the fault lies in a nested entry or
    // issue.
    EXPECT_EQ(text.find("invalid args `data` for command `create_qc`: "), 0u) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
  // One of the five payloads was readable, so exactly one control may exist.
  EXPECT_EQ(count("quality_controls"), 1);
}

// Many entries break several rules at once, and the text shows which rule is tested first. The
// first case has quantity 0, an unknown outcome and no issue, and must be refused for its
// quantity.
TEST_F(QualityControlTest, EachEntryTestInOrderWithItsText) {
  move(bread2, "waste", 20);  // stock 0
  const int64_t missing = 999;
  struct Case {
    Json entry;
    std::string expected;
  };
  // The values sit close to the limits: an outcome with a capital letter is unknown, and 4.999 out
  // of 5 is already too little for `accepted`. An unknown lot gives the general read error, and a
  // lot with stock 0 gets its own text before the quantities are compared.
  const std::vector<Case> cases = {
      {entry(bread, 0, 0, "bogus", 0), "La quantità controllata deve essere positiva."},
      {entry(bread, 5, -1, "rejected"), "La quantità accettata non può essere negativa."},
      {entry(bread, 5, 6, "accepted"), "La quantità accettata non può superare quella controllata."},
      {entry(bread, 5, 5, "Accepted"), "Esito non riconosciuto: 'Accepted'."},
      {entry(bread, 5, 4.999, "accepted"), "Esito 'accepted' ma la quantità accettata è inferiore alla controllata."},
      {entry(bread, 5, 1, "rejected"), "Esito 'rejected' ma la quantità accettata non è 0."},
      {entry(bread, 5, 0, "rejected", 0), "Per un esito non accettato è obbligatorio indicare il tipo di problema."},
      {entry(bread, 5, 5, "partially_accepted", 0),
       "Per un esito non accettato è obbligatorio indicare il tipo di problema."},
      {entry(missing, 5, 5, "accepted"), kReadError},
      {entry(bought, 5, 5, "accepted"), "Il lotto F1 non è di produzione interna."},
      {entry(bread2, 0.5, 0.5, "accepted"), "Il lotto P2 non ha disponibilità (0 unità) da controllare."},
      {entry(bread, 10.5, 10.5, "accepted"),
       "Quantità controllata (10.5) superiore alla disponibilità del lotto P1 (disponibili: 10)."},
  };
  for (const auto& c : cases) EXPECT_EQ(err("create_qc", {{"data", control({c.entry})}}), c.expected) << c.entry.dump();
  EXPECT_EQ(written(), 0);
  // The limits pass: all of the stock, and a "partially" accepted entry that accepts everything.
  EXPECT_EQ(ok("create_qc", {{"data", control({entry(bread, 10, 10, "accepted", 0)})}}),
            "Controllo qualità QC-7 registrato con successo.");
  // The stock is still 10, since the control before accepted everything and took nothing away. The
  // entry carries an issue because this outcome needs one even when nothing is rejected.
  EXPECT_EQ(ok("create_qc", {{"data", control({entry(bread, 5, 5, "partially_accepted")})}}),
            "Controllo qualità QC-7 registrato con successo.");
}

TEST_F(QualityControlTest, RecordingWritesEntriesWasteAndAuditInOrderAsTheLoggedInUser) {
  // Recording needs at least one entry, while an update accepts an empty list.
  EXPECT_EQ(err("create_qc", {{"data", control({})}}), "Aggiungi almeno un lotto al controllo qualità.");
  // Quantities of 1 and 2 would both fit in the stock of 10, so only the repeated lot can cause
  // this refusal.
  EXPECT_EQ(
      err("create_qc", {{"data", control({entry(bread, 1, 1, "accepted", 0), entry(bread, 2, 2, "accepted", 0)})}}),
      "Lo stesso lotto compare più volte nel controllo qualità.");
  // The third entry fails: nothing at all is written.
  EXPECT_EQ(
      err("create_qc", {{"data", control({entry(bread, 10, 7, "partially_accepted"), entry(bread2, 4, 0, "rejected", 2),
                                          entry(bought, 1, 1, "accepted", 0)})}}),
      "Il lotto F1 non è di produzione interna.");
  // The first two entries were valid, so their rows, waste and audit lines must be absent although
  // only the third was refused.
  EXPECT_EQ(written(), 0);

  // Entry ids sent with a new control are not used.
  EXPECT_EQ(ok("create_qc",
               {{"data", control({entry(bread, 10, 7, "partially_accepted", 1, 77), entry(bread2, 4, 0, "rejected", 2)},
                                 0, "  QC-7 \t")}}),
            "Controllo qualità QC-7 registrato con successo.");
  // The protocol was sent with spaces and a tab around it and must be stored trimmed.
  EXPECT_EQ(text("SELECT protocol_number FROM quality_controls"), "QC-7");
  EXPECT_EQ(scalar("SELECT inspector_user_id FROM quality_controls"), user) << "the logged-in user, not the 999 sent";
  // The rejected part leaves the stock: 10 - (10 - 7) = 7 for the first lot and 20 - (4 - 0) = 16
  // for the second.
  EXPECT_EQ(stock(bread), 7);
  EXPECT_EQ(stock(bread2), 16);
  // The waste row is checked field by field, because the update and deletion tests place a
  // recall's withdrawal beside such a row with the same lot, type and origin.
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'waste' AND lot_id = ? AND "
             "quantity = 3 AND origin_id = 1 AND notes = 'Decurtazione controllo qualità' AND unit_of_measure_id = 1",
             bread),
      1);
  EXPECT_EQ(count("quality_control_issues"), 3);
  std::vector<std::string> audit;
  // Audit ids follow the order of writing, so the entries must be logged before the control
  // itself. The entries have ids 1 and 2, not the 77 that was sent.
  for (int64_t i = 1; i <= 3; ++i)
    audit.push_back(
        *text("SELECT table_name || ' ' || record_id || ' ' || operation || ' ' || user_id FROM "
              "audit_logs WHERE id = ?",
              i));
  const std::string u = std::to_string(user);
  EXPECT_EQ(audit, (std::vector<std::string>{"quality_control_lots 1 INSERT " + u, "quality_control_lots 2 INSERT " + u,
                                             "quality_controls 1 INSERT " + u}));

  // A blank protocol is generated; an accepted entry books no waste.
  EXPECT_EQ(
      ok("create_qc", {{"data", control({entry(bread, 1, 1, "accepted", 0)}, 0, "  ")}}).get<std::string>().size(),
      std::string("Controllo qualità QC-20260101000000 registrato con successo.").size());
  // The answer above could be compared only by length because the generated number changes from
  // run to run; its form is checked here.
  EXPECT_TRUE(
      std::regex_match(*text("SELECT protocol_number FROM quality_controls WHERE id = 2"), std::regex("QC-[0-9]{14}")));
  EXPECT_EQ(stock(bread), 7);

  // The entry itself is valid, so the refusal can come only from the missing user.
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  EXPECT_EQ(err("create_qc", {{"data", control({entry(bread, 1, 1, "accepted", 0)})}}), "Nessun utente autenticato");
}

// The control starts with entry 1 on P1, with a waste of 4, and entry 2 on P2, also with a waste
// of 4. The test then runs refused updates, an unchanged save, a mixed change and an empty list on
// that same control.
TEST_F(QualityControlTest, UpdateReplacesEntriesAndGuardsTheirIds) {
  ok("create_qc", {{"data", control({entry(bread, 10, 6, "partially_accepted"), entry(bread2, 4, 0, "rejected")})}});
  ASSERT_EQ(stock(bread), 6);
  const int64_t audits = count("audit_logs");
  // A recall withdrawal on the same lot with the same origin number is not the entry's waste.
  move(bread, "waste", 1, 1, "Quantità rimossa per richiamo (ritiro)");
  // This output balances the recall's withdrawal, so P1 stays at 6, and at 10 once the control's
  // own waste of 4 is added back.
  move(bread, "production_output", 1);

  struct Refusal {
    Json data;
    std::string expected;
  };
  // Entry ids that are negative or belong to no entry of the control are refused, and so is entry
  // 1 when sent with another lot. The last case asks for 11 where 6 in stock plus the entry's own
  // waste of 4 allow 10.
  const std::vector<Refusal> refusals = {
      {control({entry(bread, 1, 1, "accepted", 0)}, 0), "ID del controllo non valido per l'aggiornamento."},
      {control({entry(bread, 1, 1, "accepted", 0)}, 99), kReadError},
      {control({entry(bread, 1, 1, "accepted", 0, -1)}, 1), "Voce non appartenente a questo controllo qualità."},
      {control({entry(bread, 1, 1, "accepted", 0, 55)}, 1), "Voce non appartenente a questo controllo qualità."},
      {control({entry(bread2, 1, 1, "accepted", 0, 1)}, 1),
       "Il lotto di una voce già registrata non può essere cambiato."},
      {control({entry(bread, 11, 11, "accepted", 0, 1)}, 1),
       "Quantità controllata (11) superiore alla disponibilità del lotto P1 (disponibili: 10)."},
  };
  for (const auto& r : refusals) EXPECT_EQ(err("update_qc", {{"data", r.data}}), r.expected) << r.data.dump();
  EXPECT_EQ(count("audit_logs"), audits);
  EXPECT_EQ(stock(bread), 6);

  // The unchanged control saves again (its own waste counts as stock), keeping its protocol.
  EXPECT_EQ(
      ok("update_qc",
         {{"data", control({entry(bread, 10, 6, "partially_accepted", 1, 1), entry(bread2, 4, 0, "rejected", 1, 2)}, 1,
                           "ALTRO")}}),
      "Controllo qualità QC-7 aggiornato con successo.");
  // The old waste is replaced and not added to; a second waste of 4 would leave 2. The protocol
  // sent with this update is ignored.
  EXPECT_EQ(stock(bread), 6);
  EXPECT_EQ(text("SELECT protocol_number FROM quality_controls WHERE id = 1"), "QC-7");

  // Entry 1 becomes accepted, entry 2 is removed, a new entry is added.
  add_lot("P3", "internal", 5);
  // Lot 4 is the P3 just added. The entry for it has id 0 and is inserted, the one with id 1 is
  // changed in place, and entry 2 is removed because the list no longer names it.
  EXPECT_EQ(
      ok("update_qc",
         {{"data", control({entry(bread, 10, 10, "accepted", 0, 1), entry(4, 5, 3, "partially_accepted", 1)}, 1)}}),
      "Controllo qualità QC-7 aggiornato con successo.");
  EXPECT_EQ(stock(bread), 10) << "the entry's waste gone, the recall's stays";
  EXPECT_EQ(stock(bread2), 20);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quality_control_lots WHERE id = 2"), 0);
  // Issues must go along with their entry: entry 1 was sent without any, and entry 2 no longer
  // exists.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quality_control_issues WHERE quality_control_lot_id IN (1, 2)"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE notes LIKE 'Quantità rimossa%'"), 1);
  // The first line comes from the unchanged save, the other two from the mixed change. Changing
  // entry 1 and removing entry 2 add no audit line of their own.
  EXPECT_EQ(*text("SELECT group_concat(table_name || ' ' || record_id || ' ' || operation, ',') FROM audit_logs "
                  "WHERE id > ?",
                  audits),
            "quality_controls 1 UPDATE,quality_control_lots 3 INSERT,quality_controls 1 UPDATE");

  // An empty list leaves the control without entries.
  ok("update_qc", {{"data", control({}, 1)}});
  EXPECT_EQ(count("quality_control_lots"), 0);
  // The waste of 5 - 3 = 2 on P3 is given back when its entry goes.
  EXPECT_EQ(stock(4), 5);
}

// The control has a waste of 3 on P1 and none on P2. The sale is made on P2, so a single sold lot
// must be enough to block the deletion, even one that was fully accepted.
TEST_F(QualityControlTest, DeletionRefusesSoldLotsAndRemovesOnlyItsOwnWaste) {
  ok("create_qc", {{"data", control({entry(bread, 10, 7, "partially_accepted"), entry(bread2, 4, 4, "accepted", 0)})}});
  move(bread, "waste", 1, 1, "Quantità rimossa per richiamo (ritiro)");
  const int64_t before = written();
  // A sale can show up as a sale item or as a movement, and each pass sets up only one of them, so
  // both must be looked at. The count in `before` already includes the recall's withdrawal, which
  // has notes.
  for (const char* sold : {"item", "movement"}) {
    if (std::string(sold) == "item") {
      exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar')");
      exec("INSERT INTO sales (customer_id, sale_date) VALUES (2, '2026-03-02')");
      exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (1, ?, 0.5, 1)", bread2);
    } else {
      move(bread2, "sale", 0.5);
    }
    EXPECT_EQ(err("delete_qc", {{"qcId", 1}}),
              "Impossibile eliminare il controllo: almeno uno dei lotti controllati è stato venduto (in tutto o in "
              "parte).")
        << sold;
    EXPECT_EQ(written(), before);
    // Both traces are removed after each pass, so the second pass tests the movement alone and the
    // deletion below is no longer blocked.
    exec("DELETE FROM sale_items");
    exec("DELETE FROM inventory_movements WHERE movement_type = 'sale'");
  }
  EXPECT_EQ(err("delete_qc", {{"qcId", 99}}), kReadError);
  EXPECT_EQ(ok("delete_qc", {{"qcId", 1}}), "Controllo qualità QC-7 eliminato con successo.");
  EXPECT_EQ(stock(bread), 9) << "the control's waste of 3 back, the recall's withdrawal of 1 stays";
  EXPECT_EQ(count("quality_controls") + count("quality_control_lots") + count("quality_control_issues"), 0);
  // The audit line must outlive the control it describes and name the logged-in user.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'quality_controls' AND record_id = 1 AND "
                   "operation = 'DELETE' AND user_id = ?",
                   user),
            1);
}

TEST_F(QualityControlTest, ReadsKeepTheirOrdersNullsAndNames) {
  EXPECT_EQ(ok("get_qcs"), Json::array());
  ok("create_qc", {{"data", control({entry(bread2, 4, 0, "rejected", 2), entry(bread, 3, 3, "accepted", 0)})}});
  ok("create_qc", {{"data", control({entry(bread, 1, 1, "accepted", 0)}, 0, "QC-8")}});
  // These updates set up rows that the payload helpers do not send: notes, a corrective action,
  // and an issue type without a row.
  exec("UPDATE quality_controls SET notes = 'nota' WHERE id = 2");
  exec("UPDATE quality_control_issues SET issue_type_id = 42, corrective_action = 'via' WHERE id = 2");
  // This control has the latest date, so it would head the list if it were not left out for its
  // unknown inspector.
  exec(
      "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC-9', 777, "
      "'2026-04-01')");

  auto list = ok("get_qcs");
  ASSERT_EQ(list.size(), 2u) << "the control of a missing user is left out";
  EXPECT_EQ(list[0]["id"], 2) << "same date: the higher id first";
  EXPECT_EQ(list[0]["notes"], "nota");
  EXPECT_EQ(list[1]["notes"], nullptr);
  EXPECT_EQ(list[1]["inspector_name"], "Mario Rossi");
  const auto& lots = list[1]["lots"];
  ASSERT_EQ(lots.size(), 2u);
  // Entries keep the order in which they were sent: P2 comes first although P1 has the lower lot
  // id.
  EXPECT_EQ(lots[0]["lot_number"], "P2");
  EXPECT_EQ(lots[0]["food_name"], "Pane");
  EXPECT_EQ(lots[1]["issues"], Json::array());
  EXPECT_EQ(lots[0]["issues"][0]["issue_type_name"], "Muffa");
  EXPECT_EQ(lots[0]["issues"][0]["corrective_action"], nullptr);
  EXPECT_EQ(lots[0]["issues"][1]["issue_type_name"], "") << "a type without a row";
  EXPECT_EQ(lots[0]["issues"][1]["corrective_action"], "via");
  // The link to the parent row and the creation time are stored columns that must not reach the
  // answer.
  EXPECT_EQ(list[1].dump().find("quality_control_id"), std::string::npos);
  EXPECT_EQ(list[1].dump().find("created_at"), std::string::npos);

  auto raw = call("get_qc_by_id", {{"qcId", 1}});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, list[1]);
  // Json compares 4 and 4.0 as equal, so only the text can show that a whole quantity is still
  // written as a decimal.
  EXPECT_NE(raw->dump().find("\"controlled_quantity\":4.0"), std::string::npos) << raw->dump();
  // Control 3 exists, but its inspector does not, and it must get the same answer as an id that
  // was never used.
  EXPECT_EQ(err("get_qc_by_id", {{"qcId", 3}}), "Controllo qualità non trovato.");
  EXPECT_EQ(err("get_qc_by_id", {{"qcId", 99}}), "Controllo qualità non trovato.");
}

}  // namespace
}  // namespace mirelva::test
