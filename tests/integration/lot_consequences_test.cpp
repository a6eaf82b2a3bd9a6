// The lot graph and the lot consequences through the dispatcher on a real temporary database:
// the descendant walk and its preview, and applying a quarantine, a block or a recall to chosen
// lots and their descendants.
#include <gmock/gmock.h>

#include <regex>

#include "repositories/recall_repository.h"
#include "support/lot_fixture.h"

namespace mirelva::test {
namespace {

using ::testing::HasSubstr;
namespace recalls = repositories::recall_repository;

// Builds small lot graphs in a temporary database and checks two things on them: which lots a walk
// from a given lot reaches, and what a quarantine, block or recall writes for them. The walk is
// read both from the repository function and through the preview command, while consequences go
// through the dispatcher and are then verified table by table. Lots are created in a fresh
// database, so their ids run from 1 in creation order, and some expected values rely on that.
// SetUp must run first, because the lots need its user, units, company and foods.
class LotGraphTest : public LotTest {
 protected:
  LotGraphTest() : LotTest("applicato a") {}
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    add_kg_and_pieces();
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Farina', 1, 1)");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8002', 'Pane', 1, 1)");
  }
  // The walk goes from component to parent: component(f, d) says f contains d, so f is a
  // descendant of d and not the other way round.
  void component(int64_t parent, int64_t part) {
    exec("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (?, ?)", parent, part);
  }
  // Returns (lot id, depth) pairs in the order the repository gives them, so comparisons also
  // check the ordering. A failed read is recorded as a test failure and yields an empty list
  // instead of being dereferenced.
  std::vector<std::pair<int64_t, int64_t>> walk(int64_t from) {
    auto c = db.state->pool->acquire();
    auto r = recalls::get_descendant_lots(**c, from);
    EXPECT_TRUE(r.has_value());
    std::vector<std::pair<int64_t, int64_t>> out;
    if (r)
      for (auto& d : *r) out.emplace_back(d.lot_id, d.depth);
    return out;
  }
  static Json consequence(Json lot_ids, const std::string& what, const std::string& reason = "Fornitore",
                          Json extra = Json::object()) {
    Json d = {{"lot_ids", lot_ids}, {"consequence", what}, {"reason", reason}, {"authority_notified", false}};
    // update overwrites keys that are already there, so extra can replace a default such as
    // authority_notified as well as add notes or include_descendants.
    d.update(extra);
    return d;
  }
};

// -------------------------------------------------------------------------------- the walk

TEST_F(LotGraphTest, WalkKeepsShortestDepthsInDepthThenIdOrder) {
  const int64_t a = lot("A"), b = lot("B"), c = lot("C"), d = lot("D"), e = lot("E"), f = lot("F");
  const int64_t g = lot("G"), h = lot("H"), i = lot("I"), j = lot("J");
  batch(b, {a});
  batch(c, {a});
  batch(d, {b, c});  // reached twice, both at depth 2
  batch(e, {a, b});  // directly (1) and through b (2)
  component(f, d);   // composition link
  batch(h, {g});
  batch(i, {h});
  batch(j, {i});

  using W = std::vector<std::pair<int64_t, int64_t>>;
  // Depth sorts before id: e has id 5 but comes before d with id 4, because e is reached directly
  // at depth 1 and d at depth 2. f contains d and so follows at depth 3.
  EXPECT_EQ(walk(a), (W{{a, 0}, {b, 1}, {c, 1}, {e, 1}, {d, 2}, {f, 3}}));
  EXPECT_EQ(walk(g), (W{{g, 0}, {h, 1}, {i, 2}, {j, 3}}));
  EXPECT_EQ(walk(f), (W{{f, 0}}));
  // The start is listed at depth 0 without a check that such a lot exists.
  EXPECT_EQ(walk(999), (W{{999, 0}}));

  // The preview leaves out the starting lot and keeps the walk's order, hence ids 2, 3, 5, 4, 6.
  EXPECT_EQ(ok("get_lot_descendants_preview", {{"lotId", a}}),
            Json::parse(R"([{"lot_id":2,"lot_number":"B","food_name":"Farina"},
                            {"lot_id":3,"lot_number":"C","food_name":"Farina"},
                            {"lot_id":5,"lot_number":"E","food_name":"Farina"},
                            {"lot_id":4,"lot_number":"D","food_name":"Farina"},
                            {"lot_id":6,"lot_number":"F","food_name":"Farina"}])"));
  EXPECT_EQ(ok("get_lot_descendants_preview", {{"lotId", f}}), Json::array());
  EXPECT_EQ(ok("get_lot_descendants_preview", {{"lotId", 999}}), Json::array());
  EXPECT_THAT(err("get_lot_descendants_preview", {{"lotId", "1"}}).get<std::string>(), HasSubstr("invalid args"));
}

// Composition links that close a cycle: the walk ends, each lot once at its smallest depth.
TEST_F(LotGraphTest, WalkEndsOnACycle) {
  const int64_t x = lot("X"), y = lot("Y"), z = lot("Z", 0, kActive, 2);
  component(y, x);
  component(z, y);
  component(x, z);
  // A lot that is its own component is the shortest cycle. It must not add x a second time at
  // depth 1.
  component(x, x);
  using W = std::vector<std::pair<int64_t, int64_t>>;
  // From x the links lead to y, then z, then back to x, which already stands at depth 0 and is not
  // listed again.
  EXPECT_EQ(walk(x), (W{{x, 0}, {y, 1}, {z, 2}}));
  EXPECT_EQ(ok("get_lot_descendants_preview", {{"lotId", y}}),
            Json::parse(R"([{"lot_id":3,"lot_number":"Z","food_name":"Pane"},
                            {"lot_id":1,"lot_number":"X","food_name":"Farina"}])"));
  // The consequence over the cycle treats each lot once.
  Json r =
      ok("apply_lot_consequence", {{"data", consequence({x}, "blocked", "Ciclo", {{"include_descendants", true}})}});
  EXPECT_THAT(r.get<std::string>(), HasSubstr("applicato a 3 lotti."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history"), 3);
}

// A walked lot without its row fails the preview, as the reads of each lot would.
TEST_F(LotGraphTest, PreviewOfAWalkedLotWithoutRowFails) {
  const int64_t a = lot("A");
  {
    // SQLite keeps the foreign_keys setting per connection, so switching it off, inserting and
    // switching it on again must all use this one. The block then hands the connection back with
    // the checks restored.
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE((*c)->execute("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (77, ?)", a));
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
  }
  // One unreadable lot fails the whole preview; it is not silently dropped from the list.
  EXPECT_EQ(err("get_lot_descendants_preview", {{"lotId", a}}), Json(kReadError));
  EXPECT_TRUE(logged("get_lot_descendants_preview error: Database("));
}

// ------------------------------------------------------------------------- the consequences

TEST_F(LotGraphTest, RefusalsComeInOrderAndWriteNothing) {
  const int64_t a = lot("A", 5);
  struct Case {
    std::string setup;  // a statement run first, undone by `undo`
    std::string undo;
    Json data;
    std::string message;
  };
  // The first rows break several rules at once to fix the order of the checks: an empty selection
  // is reported before a bad consequence, and that before a blank reason. "Recalled" and "
  // blocked" show that the consequence is matched exactly, with no trimming or case folding, while
  // the reason counts as blank even when made of Unicode spaces.
  const std::vector<Case> cases = {
      {"", "", consequence(Json::array(), "nulla", " "), "Nessun lotto selezionato."},
      {"", "", consequence({a}, "Recalled", " "), "Conseguenza non valida."},
      {"", "", consequence({a}, " blocked", "x"), "Conseguenza non valida."},
      {"", "", consequence({a}, "expired", "x"), "Conseguenza non valida."},
      {"", "", consequence({a}, "blocked", " \t\u00a0\u3000\n"), "Indica il motivo dell'azione."},
      {"UPDATE lot_status SET code = 'bloccato' WHERE id = 3", "UPDATE lot_status SET code = 'blocked' WHERE id = 3",
       consequence({a}, "blocked"), "Stato 'blocked' non trovato."},
      {"UPDATE recall_types SET code = 'fornitore' WHERE code = 'supplier'",
       "UPDATE recall_types SET code = 'supplier' WHERE code = 'fornitore'", consequence({a}, "recalled"),
       "Tipo richiamo 'supplier' non presente."},
      {"", "", consequence({a, 999}, "recalled"), kReadError},
  };
  const auto before = footprint();
  for (const auto& c : cases) {
    if (!c.setup.empty()) exec(c.setup);
    EXPECT_EQ(err("apply_lot_consequence", {{"data", c.data}}), Json(c.message)) << c.data.dump();
    // The undo runs before the footprint is compared, so the renamed code is back in place and
    // cannot be mistaken for something the command wrote.
    if (!c.undo.empty()) exec(c.undo);
    EXPECT_EQ(footprint(), before) << c.data.dump();
  }
  // The last case names a real lot before the missing 999. Its status and stock are unchanged, so
  // a failure on a later lot leaves nothing behind for an earlier one.
  EXPECT_EQ(status(a), kActive);
  EXPECT_EQ(stock(a), 5);
  EXPECT_TRUE(logged("apply_lot_consequence error: Validation(\"Nessun lotto selezionato.\")"));
}

// Runs both consequences over the same two lots, so the second round starts from the statuses the
// first one left. b starts out blocked, which shows that a block can be turned into a quarantine.
TEST_F(LotGraphTest, QuarantineAndBlockLinkWithoutMovement) {
  const int64_t a = lot("A", 5), b = lot("B", 3, kBlocked);
  for (const std::string what : {"quarantined", "blocked"}) {
    const auto moves = scalar("SELECT COUNT(*) FROM inventory_movements");
    // The reason is trimmed at both ends, but the no-break space inside it is kept, as the stored
    // text below shows.
    Json r = ok("apply_lot_consequence", {{"data", consequence({a, b}, what, "  Segnalazione\u00a0ASL \n",
                                                               {{"notes", ""}, {"authority_notified", true}})}});
    const std::string code = code_of(r);
    EXPECT_EQ(r, Json("Richiamo " + code + " applicato a 2 lotti.")) << what;
    const int64_t recall = scalar("SELECT MAX(id) FROM recalls");
    // quote() writes a NULL as the word NULL and an empty text as ''. Without it, a single NULL
    // operand would make the whole concatenation NULL.
    EXPECT_EQ(text("SELECT recall_code || '|' || recall_type || '|' || reason || '|' || authority_notified || '|' || "
                   "quote(notes) || '|' || quote(closed_at) FROM recalls WHERE id = ?",
                   recall),
              code + "|2|Segnalazione\u00a0ASL|1|''|NULL");
    // The code and the opening time come from one clock reading.
    const std::string opened = *text("SELECT opened_at FROM recalls WHERE id = ?", recall);
    // Keeps just the digits of the opening time: 2026-01-01 10:00:00 would give 20260101100000,
    // and so the code RCL-20260101100000.
    std::string digits;
    for (char ch : opened)
      if (ch >= '0' && ch <= '9') digits += ch;
    EXPECT_EQ("RCL-" + digits, code);
    const int64_t want = what == "quarantined" ? kQuarantined : kBlocked;
    EXPECT_EQ(status(a), want);
    EXPECT_EQ(status(b), want);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots WHERE recall_id = ?", recall), 2);
    // The expected count is 2 in both rounds because each round writes a different new_status;
    // rows of the first round do not match the second one's filter.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE new_status = ? AND changed_by = ? AND "
                     "reason = 'Segnalazione\u00a0ASL'",
                     want, user),
              2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), moves);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'recalls' AND record_id = ? AND "
                     "operation = 'INSERT' AND user_id = ?",
                     std::to_string(recall), user),
              1);
  }
  // Read in pairs for a and b: the quarantine writes 1>2 and 3>2, then the block writes 2>3 twice.
  EXPECT_EQ(text("SELECT group_concat(old_status || '>' || new_status, ',') FROM "
                 "(SELECT * FROM lot_status_history ORDER BY id)"),
            "1>2,3>2,2>3,2>3");
  // One audit row per recall: the linked lots and the status changes add none of their own.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 2);
}

TEST_F(LotGraphTest, RecallWithdrawsPositiveStockOnly) {
  const int64_t a = lot("A", 5.5), b = lot("B", 2, kActive, 1, 2), zero = lot("Z", 0);
  // One unit in and a sale of three leave this lot at -2, a stock below zero that a withdrawal
  // must not touch.
  const int64_t negative = lot("N", 1);
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
      "VALUES (?, 'sale', 3, '2026-01-02 10:00:00', ?)",
      negative, user);
  Json r = ok("apply_lot_consequence", {{"data", consequence({a, zero, b, negative}, "recalled")}});
  const std::string code = code_of(r);
  // 5.5 from a and 2 from b make 7.5, added up although the two lots have different units. The
  // lots at 0 and -2 add nothing to the sum but are counted among the four.
  EXPECT_EQ(r, Json("Richiamo " + code + " applicato a 4 lotti. Stock rimosso: 7.5 unità."));
  const int64_t recall = scalar("SELECT MAX(id) FROM recalls");
  // Each withdrawal takes the lot's full stock in the lot's own unit, and its origin_id is the
  // recall's id. The exact list also proves that no movement was written for the empty and the
  // negative lot.
  EXPECT_EQ(text("SELECT group_concat(lot_id || ':' || quantity || ':' || unit_of_measure_id, ',') FROM "
                 "(SELECT * FROM inventory_movements WHERE movement_type = 'waste' AND origin_id = ? AND "
                 "notes = 'Quantità rimossa per richiamo (ritiro)' AND created_by = ? AND updated_by = ? "
                 "ORDER BY id)",
                 recall, user, user),
            std::to_string(a) + ":5.5:1," + std::to_string(b) + ":2.0:2");
  // The status changes for all four lots, whether or not there was stock to withdraw.
  for (int64_t l : {a, b, zero, negative}) EXPECT_EQ(status(l), kRecalled);
  EXPECT_EQ(stock(a), 0);
  EXPECT_EQ(stock(negative), -2);

  // Nothing left to withdraw: the sentence has no stock part; recalling again keeps 'recalled'.
  Json again = ok("apply_lot_consequence", {{"data", consequence({a, zero}, "recalled")}});
  EXPECT_EQ(again, Json("Richiamo " + code_of(again) + " applicato a 2 lotti."));
  // The second recall still writes a history row, from status 4 to status 4, so the history shows
  // each recall even where the status stays the same.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ? AND old_status = 4 AND new_status = 4", a),
            1);
}

// The chosen lots in their order, each once; then the descendants of each chosen lot in walk
// order, each once, skipping those already listed.
TEST_F(LotGraphTest, DescendantsAreAddedOnceAfterTheChosenLots) {
  const int64_t a = lot("A", 1), b = lot("B", 1), c = lot("C", 1), d = lot("D", 1), x = lot("X", 1);
  const int64_t y = lot("Y", 1), solo = lot("S", 1);
  batch(b, {a});
  batch(c, {a});
  batch(d, {b, x});
  batch(y, {x});
  // x and b are repeated on purpose, and d can be reached from x, b and a, so duplicates come both
  // from the selection and from the walks.
  Json r = ok("apply_lot_consequence",
              {{"data", consequence({x, b, a, x, b}, "recalled", "Allergene", {{"include_descendants", true}})}});
  EXPECT_THAT(r.get<std::string>(), HasSubstr(" applicato a 6 lotti. Stock rimosso: 6 unità."));
  // Treated order: x, b, a (chosen), then d, y (x's), then c (a's; b is listed already).
  EXPECT_EQ(text("SELECT group_concat(lot_id, ',') FROM (SELECT lot_id FROM lot_status_history ORDER BY id)"),
            fmt::format("{},{},{},{},{},{}", x, b, a, d, y, c));
  // The withdrawals are written in the same order as the status changes, and each of the six lots
  // has exactly one.
  EXPECT_EQ(text("SELECT group_concat(lot_id, ',') FROM (SELECT lot_id FROM inventory_movements "
                 "WHERE movement_type = 'waste' ORDER BY id)"),
            fmt::format("{},{},{},{},{},{}", x, b, a, d, y, c));
  EXPECT_EQ(status(solo), kActive);

  // Without include_descendants (absent) only the chosen lots.
  const int64_t e = lot("E", 1), child = lot("EC", 1);
  batch(child, {e});
  // child was made from e and would be reached by a walk, so its unchanged status below shows that
  // descendants are left alone unless asked for.
  Json only = ok("apply_lot_consequence", {{"data", consequence({e}, "blocked")}});
  EXPECT_THAT(only.get<std::string>(), HasSubstr(" applicato a 1 lotti."));
  EXPECT_EQ(status(child), kActive);
}

TEST_F(LotGraphTest, RepeatedIdsAreTreatedAndCountedOnce) {
  const int64_t a = lot("A", 4), b = lot("B", 1);
  // 4 units of a and 1 of b make 5. Counting a at each mention would report four lots.
  Json r = ok("apply_lot_consequence", {{"data", consequence({a, a, b, a}, "recalled")}});
  EXPECT_EQ(r, Json("Richiamo " + code_of(r) + " applicato a 2 lotti. Stock rimosso: 5 unità."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ?", a), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots"), 2);
}

// A recalled lot keeps its status under a later quarantine or block: no update, no history row,
// but it is linked to the new recall and counted.
TEST_F(LotGraphTest, ARecalledLotKeepsItsStatusUnderAMilderConsequence) {
  const int64_t recalled = lot("R", 3, kRecalled), active = lot("A", 3);
  // Makes active a descendant of the recalled lot. The walk must still pass through a lot whose
  // own status is left alone, or active would never be reached.
  batch(active, {recalled});
  for (const std::string what : {"quarantined", "blocked"}) {
    Json r = ok("apply_lot_consequence",
                {{"data", consequence({recalled}, what, "Verifica", {{"include_descendants", true}})}});
    EXPECT_THAT(r.get<std::string>(), HasSubstr(" applicato a 2 lotti.")) << what;
    EXPECT_EQ(status(recalled), kRecalled) << what;
    // MAX(id) picks the recall made in this round, so the link is checked for both consequences
    // separately.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots WHERE lot_id = ? AND recall_id = (SELECT MAX(id) FROM recalls)",
                     recalled),
              1);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ?", recalled), 0);
  // Blocked is the second consequence in the loop, so it replaces the quarantine from the first
  // round.
  EXPECT_EQ(status(active), kBlocked);
  EXPECT_EQ(stock(recalled), 3) << "no withdrawal under a milder consequence";
}

TEST_F(LotGraphTest, ArgumentErrorsAndNoUserWriteNothing) {
  const int64_t a = lot("A", 1);
  const auto before = footprint();
  Json no_flag = consequence({a}, "blocked");
  no_flag.erase("authority_notified");
  struct Case {
    Json args;
    std::string message;
  };
  // Covers a missing argument, a missing field, a lot id given as text and a number where a
  // boolean belongs. The 1 is refused, not read as true.
  const std::vector<Case> cases = {
      {Json::object(), "command apply_lot_consequence missing required key data"},
      {{{"data", no_flag}}, "missing field `authority_notified`"},
      {{{"data", consequence({"1"}, "blocked")}}, "invalid args `data`"},
      {{{"data", consequence({a}, "blocked", "x", {{"authority_notified", 1}})}}, "invalid type"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(err("apply_lot_consequence", c.args).get<std::string>(), HasSubstr(c.message)) << c.args.dump();
  // The user is removed after the loop, so the argument errors above are met with a user in
  // session and this last call fails for the lack of one.
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  EXPECT_EQ(err("apply_lot_consequence", {{"data", consequence({a}, "blocked")}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(footprint(), before);
}

// The recall records' own operations.
TEST_F(LotGraphTest, RecallRecordOperations) {
  const int64_t a = lot("A");
  auto c = db.state->pool->acquire();
  // The repository stores the reason as given, blanks included; the trimming seen with the command
  // happens before this call.
  auto id = recalls::create_recall(**c, "RCL-1", 1, "2026-01-01 10:00:00", " motivo ", 0, std::nullopt);
  ASSERT_TRUE(id);
  ASSERT_TRUE(recalls::create_recall_lot(**c, *id, a));
  // Linking the same lot twice succeeds and leaves a single link, as the list read next shows.
  ASSERT_TRUE(recalls::create_recall_lot(**c, *id, a));
  EXPECT_EQ(*recalls::get_recall_lot_ids(**c, *id), std::vector<int64_t>{a});
  EXPECT_EQ(text("SELECT reason || '|' || quote(notes) FROM recalls"), " motivo |NULL");
  // Two recalls may share a code.
  ASSERT_TRUE(recalls::create_recall(**c, "RCL-1", 2, "2026-01-01 10:00:00", "r", 1, std::string("n")));
  EXPECT_TRUE(recalls::get_recall_lot_ids(**c, 99)->empty());
  // Deleting a recall that does not exist counts as success, so a caller cannot use the result to
  // learn whether a row was there.
  EXPECT_TRUE(recalls::delete_recall(**c, 99));
  // The links go first because they refer to the recall's row, which is deleted next.
  ASSERT_TRUE(recalls::delete_recall_lots(**c, *id));
  ASSERT_TRUE(recalls::delete_recall(**c, *id));
  // The recall left is the second one with the code RCL-1, so deletion goes by id and does not
  // take others sharing the code.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recalls"), 1);
}

}  // namespace
}  // namespace mirelva::test
