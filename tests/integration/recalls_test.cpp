// Recalls through the dispatcher on a real temporary database: opening a recall from a
// quality-control entry, deleting a recall, reopening a quarantined or blocked lot.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <regex>

#include "support/lot_fixture.h"

namespace mirelva::test {
namespace {

using ::testing::HasSubstr;

// Drives the recall commands through the dispatcher against a real database and checks the answer
// text as well as the rows left behind. The fixture seeds one unit, company, food and quality
// control; each test then makes lots and links them into production chains. Opening a recall walks
// from a lot to those made from it, links them, changes their status and may write off stock;
// deletion and reopening undo parts of that. Refusals are checked by comparing a numeric footprint
// of the tables before and after. The last tests cover the read commands with exact JSON.
constexpr const char* kRecallNotes = "Quantità rimossa per richiamo (ritiro)";

// Adds recall helpers to the lot fixture. Each test starts from the rows seeded here, and several
// ids are written as plain numbers in the helpers and in expected JSON, so a new row seeded ahead
// of the present ones would shift them.
class RecallTest : public LotTest {
 protected:
  RecallTest() : LotTest("applicato: ") {}
  void SetUp() override {
    // The call names DispatcherTest, so a SetUp that LotTest has or gains would be skipped here.
    DispatcherTest::SetUp();
    // The login comes before the inserts because the quality control stores the user as its
    // inspector. The same id is later expected in the history and audit rows.
    user = login("admin");
    // Parents first: the food below refers to unit 1 and producer 1, which are the ids these first
    // rows get in a fresh database.
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
    exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Ragù', 1, 1)");
    // Becomes quality control 1, the number that entry() writes into its rows.
    exec(
        "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) "
        "VALUES ('QC-1', ?, '2026-01-05')",
        user);
  }
  // A quality-control entry of the lot; gives its id.
  int64_t entry(int64_t lot, const std::string& outcome = "rejected") {
    // The quantities are fixed at 10 controlled and 0 accepted whatever the outcome, so in these
    // tests it is the outcome that separates one entry from another, not the figures.
    exec(
        "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
        "outcome) VALUES (1, ?, 10, 0, ?)",
        lot, outcome);
    // Ids grow and nothing else inserts entries between the two statements, so the highest id is
    // the row just written.
    return scalar("SELECT MAX(id) FROM quality_control_lots");
  }
  // Builds the payload of create_recall with a valid reason and the authority notified, so that a
  // test spells out just the part it is about. Nothing is sent from here.
  static Json recall(int64_t entry, int64_t lot, const std::string& what, const std::string& reason = "Listeria",
                     Json extra = Json::object()) {
    Json d = {
        {"qc_lot_id", entry}, {"lot_id", lot}, {"consequence", what}, {"reason", reason}, {"authority_notified", true}};
    // Keys in extra replace the defaults of the same name and add the others:
    // {"authority_notified", false} turns the default true into false, while {"notes", ...} adds a
    // key that is otherwise absent.
    d.update(extra);
    return d;
  }
  // Opens a recall through the command; gives its id.
  int64_t open(int64_t lot, const std::string& what) {
    // Makes a new rejected entry for each call, so the same lot can be recalled several times in
    // one test without sharing an entry.
    ok("create_recall", {{"data", recall(entry(lot), lot, what)}});
    return scalar("SELECT MAX(id) FROM recalls");
  }
  // The lot footprint, and where the movements point.
  std::vector<int64_t> footprint() {
    auto out = LotTest::footprint();
    // Multiplying each origin by its movement's id makes a swap visible. Movements 1 and 2 with
    // origins 5 and 7 give 5 + 14 = 19; with the origins exchanged they give 7 + 10 = 17. COALESCE
    // turns the NULL of an empty table into 0.
    out.push_back(scalar("SELECT COALESCE(SUM(origin_id * id), 0) FROM inventory_movements"));
    return out;
  }
  // Gives the status history in the order it was written, as "lot:old>new:reason" joined by
  // commas, so one comparison covers the order, the statuses and the reason. A row with a NULL in
  // one of these columns would drop out, because || gives NULL and group_concat skips it. An empty
  // table gives an empty string.
  std::string history() {
    return text(
               "SELECT group_concat(lot_id || ':' || old_status || '>' || new_status || ':' || reason, ',') FROM "
               "(SELECT * FROM lot_status_history ORDER BY id)")
        .value_or("");
  }
  // Makes lot 77, which has no row, look like a lot made from the given one. The walk goes from
  // component to parent, so a recall or reopening that reaches the given lot then meets the
  // missing row. It returns void because the ASSERT macros need that.
  void drop_links_to_missing_lot(int64_t from) {
    // The foreign key setting belongs to one connection, so the same one is held for the three
    // statements.
    auto c = db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE((*c)->execute("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (77, ?)", from));
    // The connection goes back to the pool afterwards; left off, the setting would spread to
    // whichever command takes that connection next.
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));
  }
};

// ------------------------------------------------------------------------------- opening

TEST_F(RecallTest, OpeningRefusalsComeInOrderAndWriteNothing) {
  const int64_t a = lot("A", 5), b = lot("B");
  // The entry of lot B is partly accepted, an outcome that allows a recall, so the case using it
  // with lot A gets past the outcome check and fails on the lot.
  const int64_t rejected = entry(a), accepted = entry(a, "accepted"), other = entry(b, "partially_accepted");
  // One refused request. The setup and undo statements are empty when the case needs no change to
  // the status table.
  struct Case {
    std::string setup, undo;
    Json data;
    std::string message;
  };
  // The first cases break several rules at once, and the answer shows which is checked first: the
  // entry's existence, its outcome, the lot match, the consequence, then the reason. "Recalled"
  // fails because the case of letters counts, and "expired" because it is a lot status but not a
  // consequence. A reason made only of blanks, including non-breaking and ideographic spaces,
  // counts as empty. The last case hides the status code itself.
  const std::vector<Case> cases = {
      {"", "", recall(999, a, "nulla", " "), "Il controllo qualità indicato non esiste."},
      {"", "", recall(accepted, b, "nulla", " "),
       "Per bloccare/ritirare un lotto il controllo deve avere esito non accettato."},
      {"", "", recall(other, a, "nulla", " "), "Il lotto indicato non coincide con quello controllato nel QC."},
      {"", "", recall(rejected, a, "Recalled", " "), "Conseguenza non valida per il richiamo."},
      {"", "", recall(rejected, a, "expired", " "), "Conseguenza non valida per il richiamo."},
      {"", "", recall(rejected, a, "recalled", " \t\u00a0\u3000\n"), "Indica il motivo del richiamo."},
      {"UPDATE lot_status SET code = 'bloccato' WHERE id = 3", "UPDATE lot_status SET code = 'blocked' WHERE id = 3",
       recall(rejected, a, "blocked"), "Stato 'blocked' non trovato."},
  };
  // Taken after the lots and entries are written, so that it holds just what the refused commands
  // could change.
  const auto before = footprint();
  for (const auto& c : cases) {
    if (!c.setup.empty()) exec(c.setup);
    EXPECT_EQ(err("create_recall", {{"data", c.data}}), Json(c.message)) << c.data.dump();
    // Undone before the next case, which would otherwise run with a status code missing.
    if (!c.undo.empty()) exec(c.undo);
    EXPECT_EQ(footprint(), before) << c.data.dump();
  }
  // The caller gets the bare sentence, while the log line also names the command and the kind of
  // error.
  EXPECT_TRUE(logged("create_recall error: Validation(\"Il controllo qualità indicato non esiste.\")"));

  // Without a user nothing is read or written.
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  // The payload is valid in every other respect, so the missing user is the one possible reason
  // for the refusal.
  EXPECT_EQ(err("create_recall", {{"data", recall(rejected, a, "recalled")}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(footprint(), before);
}

// Root, child and grandchild each once, a lot reached by two paths once; the root's stock
// withdrawn, zero and negative stock left alone.
TEST_F(RecallTest, AWithdrawalReachesEveryLotOnceAndWritesOffPositiveStock) {
  const int64_t root = lot("R", 10), child = lot("C"), grandchild = lot("G", 2), twice = lot("T", 1);
  move(grandchild, "sale", 5);  // stock -3
  move(twice, "sale", 1);       // stock 0
  // The second argument lists what the lot was made from: child from root, grandchild from child.
  // The recall follows these links from an ingredient to its products.
  batch(child, {root});
  batch(grandchild, {child});
  batch(twice, {root, child});  // depth 1 and 2
  const int64_t e = entry(root, "partially_accepted");

  // The reason has blanks around it and a non-breaking space inside. The outer ones are trimmed
  // before storing and the inner one is kept, as the row and the history show.
  Json r = ok("create_recall", {{"data", recall(e, root, "recalled", "  Listeria\u00a0monocytogenes \n")}});
  const std::string code = code_of(r);
  // The 10 units are the root's alone. The child and the twice-reached lot have 0, and the
  // grandchild's -3 is neither written off nor subtracted, which would have given 7.
  EXPECT_EQ(r, Json("Richiamo " + code + " applicato: 4 lotti coinvolti. Stock rimosso: 10 unità."));
  const int64_t id = scalar("SELECT MAX(id) FROM recalls");
  // quote() makes a NULL visible as text instead of turning the whole concatenation into NULL. The
  // notes are NULL because the payload had no such key, and a new recall has no closing time.
  EXPECT_EQ(text("SELECT recall_code || '|' || recall_type || '|' || reason || '|' || authority_notified || '|' || "
                 "quote(notes) || '|' || quote(closed_at) FROM recalls"),
            code + "|1|Listeria\u00a0monocytogenes|1|NULL|NULL");
  // The digits of the stored time must spell the code: a time such as 2026-01-05 10:20:30 would
  // need RCL-20260105102030. Two separate clock readings could differ by a second and fail now and
  // then.
  const std::string opened = *text("SELECT opened_at FROM recalls");
  std::string digits;
  for (char ch : opened)
    if (ch >= '0' && ch <= '9') digits += ch;
  EXPECT_EQ("RCL-" + digits, code) << "code and opening time from one clock reading";

  // The lots were created in this order, so sorting by id gives root, child, grandchild, twice. A
  // lot linked once per path would appear two times here.
  EXPECT_EQ(text("SELECT group_concat(lot_id, ',') FROM (SELECT lot_id FROM recall_lots ORDER BY lot_id)"),
            fmt::format("{},{},{},{}", root, child, grandchild, twice));
  // Walk order: the root, then depth 1 by id (child, twice), then the grandchild.
  EXPECT_EQ(history(), fmt::format("{0}:1>4:Listeria\u00a0monocytogenes,{1}:1>4:Listeria\u00a0monocytogenes,"
                                   "{2}:1>4:Listeria\u00a0monocytogenes,{3}:1>4:Listeria\u00a0monocytogenes",
                                   root, child, twice, grandchild));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE changed_by = ?", user), 4);
  for (int64_t l : {root, child, grandchild, twice}) EXPECT_EQ(status(l), kRecalled);
  // One waste row for the whole recall, pointing to it through origin_id and marked with the fixed
  // notes text. A deletion later has to find this row again to give the stock back.
  EXPECT_EQ(text("SELECT group_concat(lot_id || ':' || quantity || ':' || origin_id || ':' || notes, ',') FROM "
                 "inventory_movements WHERE movement_type = 'waste'"),
            fmt::format("{}:10.0:{}:{}", root, id, kRecallNotes));
  EXPECT_EQ(stock(root), 0);
  EXPECT_EQ(stock(grandchild), -3);
  // The recall's own insert is the single entry in the trail; the four status changes are recorded
  // in the status history instead.
  EXPECT_EQ(audit_trail(), fmt::format("recalls:{}:INSERT:{}", id, user));
}

// Quarantine and block: no movement and no stock part, whatever the stock; a lot already in the
// target status gets a history row with equal statuses; a recalled lot keeps its status but is
// linked and counted.
TEST_F(RecallTest, QuarantineAndBlockChangeOnlyTheStatus) {
  // One lot for each situation: the root already has the target status, the child has stock that
  // must stay, and the last is already recalled.
  const int64_t root = lot("R", 10, kQuarantined), child = lot("C", 4), withdrawn = lot("W", 0, kRecalled);
  batch(child, {root});
  batch(withdrawn, {child});
  // Counted after the lots exist, since giving them stock may itself write movements.
  const auto moves = scalar("SELECT COUNT(*) FROM inventory_movements");
  Json q = ok("create_recall", {{"data", recall(entry(root), root, "quarantined", "x", {{"notes", " n "}})}});
  EXPECT_EQ(q, Json("Richiamo " + code_of(q) + " applicato: 3 lotti coinvolti."));
  // The root's row reads 2>2, so the history also records a recall that left the status as it was.
  // The recalled lot has no row, because its status was not set at all.
  EXPECT_EQ(history(), fmt::format("{}:2>2:x,{}:1>2:x", root, child));
  EXPECT_EQ(status(withdrawn), kRecalled);
  // The link is written even though the status is kept. The later deletion tests depend on such
  // links to know which recalls still hold a lot.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots WHERE lot_id = ?", withdrawn), 1);
  EXPECT_EQ(text("SELECT notes FROM recalls"), " n ") << "notes stored as received";

  // A second recall on the same chain moves the quarantined lots on to blocked. An explicit null
  // for the notes is stored like an absent key.
  Json b =
      ok("create_recall",
         {{"data", recall(entry(root), root, "blocked", "y", {{"authority_notified", false}, {"notes", nullptr}})}});
  EXPECT_EQ(b, Json("Richiamo " + code_of(b) + " applicato: 3 lotti coinvolti."));
  EXPECT_EQ(status(root), kBlocked);
  EXPECT_EQ(status(child), kBlocked);
  EXPECT_EQ(status(withdrawn), kRecalled);
  // The text is the flag 0 followed by the word NULL from quote(). Ordering by id picks the second
  // recall, as the first is still there.
  EXPECT_EQ(text("SELECT authority_notified || quote(notes) FROM recalls ORDER BY id DESC LIMIT 1"), "0NULL");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), moves);
  // Still none after both recalls, so neither a quarantine nor a block touches a lot already
  // recalled.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ?", withdrawn), 0);
}

// The missing lot sits two steps below the root, behind a lot that reads normally. The whole
// command must then leave nothing, not even the part that concerns the lots it could read.
TEST_F(RecallTest, AMissingReachedLotRollsEverythingBack) {
  const int64_t root = lot("R", 10), child = lot("C", 3);
  batch(child, {root});
  drop_links_to_missing_lot(child);
  // The entry is written before the footprint is taken, as it belongs to the setup and not to the
  // refused command.
  const int64_t e = entry(root);
  const auto before = footprint();
  // The caller gets the general read error; that it came from the database is visible only in the
  // log, checked below.
  EXPECT_EQ(err("create_recall", {{"data", recall(e, root, "recalled")}}), Json(kReadError));
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(stock(root), 10);
  EXPECT_TRUE(logged("create_recall error: Database("));
}

// ------------------------------------------------------------------------------- deleting

TEST_F(RecallTest, DeletingGivesBackStockAndStatusButNotAQualityControlWaste) {
  const int64_t root = lot("R", 10), child = lot("C", 2), already = lot("A", 1);
  batch(child, {root});
  batch(already, {root});
  // The recall writes off 10, 2 and 1 units, and each of the three lots becomes recalled.
  const int64_t id = open(root, "recalled");
  EXPECT_EQ(stock(root), 0);
  // A quality-control waste of the same lot whose origin has the recall's number.
  move(root, "waste", 1, id, "Decurtazione controllo qualità");
  // Makes the lot active by hand, as if it had been changed after the recall. The deletion should
  // then give back its stock without writing a status change that did not happen.
  exec("UPDATE lots SET status_id = 1 WHERE id = ?", already);
  const auto history_rows = scalar("SELECT COUNT(*) FROM lot_status_history");

  EXPECT_EQ(ok("delete_recall", {{"recallId", id}}), Json(fmt::format("Richiamo {} eliminato.", id)));
  // 10 units less the quality-control waste of 1. Before the deletion the stock was -1, and
  // removing the recall's waste of 10 brings it to 9.
  EXPECT_EQ(stock(root), 9);
  EXPECT_EQ(stock(child), 2);
  EXPECT_EQ(stock(already), 1);
  for (int64_t l : {root, child, already}) EXPECT_EQ(status(l), kActive);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history"), history_rows + 2) << "none for the active lot";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE old_status = 4 AND new_status = 1 AND "
                   "reason = 'Cancellazione richiamo' AND changed_by = ? AND lot_id IN (?, ?)",
                   user, root, child),
            2);
  // This row shares lot, type and origin number with the recall's own waste, so a deletion that
  // went by those three alone would remove it too and bring the root back to 10.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'waste' AND origin_id = ? AND "
                   "notes = 'Decurtazione controllo qualità'",
                   id),
            1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recalls"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots"), 0);
  // The leading comma ties the match to an entry that follows another one, here the recall's
  // insert.
  EXPECT_THAT(audit_trail(), HasSubstr(fmt::format(",recalls:{}:DELETE:{}", id, user)));
}

// A lot that another recall still holds keeps its status and its withdrawal, which passes to the
// newest recall that holds it; the stock returns with the last of them.
TEST_F(RecallTest, ALotHeldByAnotherRecallKeepsItsWithdrawalUntilTheLast) {
  const int64_t x = lot("X", 6), own = lot("O", 3);
  const int64_t first = open(x, "quarantined");
  batch(own, {x});  // made after the first recall: only the later ones reach it
  // Writes off 6 units of x and 3 of own, both pointing to this recall.
  const int64_t withdrawing = open(x, "recalled");
  const int64_t last = open(x, "blocked");  // x keeps 'recalled'
  // The starting point must hold before the deletions mean anything: both lots written off, and x
  // not turned back to blocked by the last recall.
  ASSERT_EQ(status(x), kRecalled);
  ASSERT_EQ(stock(x), 0);
  ASSERT_EQ(stock(own), 0);
  // Joins the origins of a lot's waste rows, so a row copied instead of moved would show as two
  // numbers, and a lost one as an empty string.
  auto origins = [&](int64_t lot) {
    return text(
               "SELECT group_concat(origin_id, ',') FROM inventory_movements WHERE lot_id = ? AND "
               "movement_type = 'waste'",
               lot)
        .value_or("");
  };

  // x is still held by the first and the last recall, own only by the last. The waste rows are
  // handed over, not removed, so stock and status stay.
  ok("delete_recall", {{"recallId", withdrawing}});
  EXPECT_EQ(status(x), kRecalled);
  EXPECT_EQ(status(own), kRecalled) << "held by the last recall";
  // Two recalls still hold x, and the waste goes to the later of them, not to the older
  // quarantine.
  EXPECT_EQ(origins(x), std::to_string(last));
  EXPECT_EQ(origins(own), std::to_string(last));
  EXPECT_EQ(stock(x), 0);

  // Now the two lots part ways: own has no recall left and gets its 3 units back, while x passes
  // to the first recall.
  ok("delete_recall", {{"recallId", last}});
  EXPECT_EQ(status(own), kActive);
  EXPECT_EQ(stock(own), 3) << "no other recall holds it";
  EXPECT_EQ(status(x), kRecalled);
  // The first recall was only a quarantine, yet it now carries the withdrawal, and deleting it
  // must give the stock back.
  EXPECT_EQ(origins(x), std::to_string(first));

  ok("delete_recall", {{"recallId", first}});
  EXPECT_EQ(status(x), kActive);
  EXPECT_EQ(stock(x), 6);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'waste'"), 0);
  // One row for three deletions: the first two left x recalled, so only the last changed its
  // status.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_status_history WHERE lot_id = ? AND reason = 'Cancellazione richiamo'", x),
            1);
}

// Three refusals run against one open recall, each for a different cause. The footprint is
// compared once at the end, so it covers the three together.
TEST_F(RecallTest, DeletingAnUnknownRecallOrWithoutTheActiveStatusWritesNothing) {
  const int64_t x = lot("X", 6);
  const int64_t id = open(x, "recalled");
  const auto before = footprint();
  EXPECT_EQ(err("delete_recall", {{"recallId", id + 1}}), Json("Record non trovato"));
  EXPECT_TRUE(logged("delete_recall error: NotFound"));
  // Without the 'active' code there is no status to return the lots to, so the deletion must stop
  // even though the recall exists.
  exec("UPDATE lot_status SET code = 'attivo' WHERE id = 1");
  EXPECT_EQ(err("delete_recall", {{"recallId", id}}), Json("Stato 'active' non configurato."));
  // Put back before the next check, so that the missing user is its only cause of refusal.
  exec("UPDATE lot_status SET code = 'active' WHERE id = 1");
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  EXPECT_EQ(err("delete_recall", {{"recallId", id}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(footprint(), before);
}

// ------------------------------------------------------------------------------- reopening

TEST_F(RecallTest, ReopeningRefusalsComeInOrderAndWriteNothing) {
  // One lot per status, so each answer about a status can be asked for by its own lot.
  const int64_t active = lot("A"), recalled = lot("R", 0, kRecalled), expired = lot("E", 0, kExpired);
  const int64_t quarantined = lot("Q", 0, kQuarantined), blocked = lot("B", 0, kBlocked);
  struct Case {
    std::string setup, undo;
    int64_t lot;
    std::string reason, message;
  };
  // The first cases name lot 999 and combine faults to show the order: the 'active' status is
  // looked up first, then the reason, then the lot. After that comes the lot's own status, with
  // separate sentences for active and recalled. Renaming 'quarantined' makes even a quarantined
  // lot unfit, and renaming 'recalled' turns the special sentence into the general one.
  const std::vector<Case> cases = {
      {"UPDATE lot_status SET code = 'attivo' WHERE id = 1", "UPDATE lot_status SET code = 'active' WHERE id = 1", 999,
       " ", "Stato 'active' non trovato."},
      {"", "", 999, " \u00a0\t", "Indica il motivo della riattivazione."},
      {"", "", 999, "x", kReadError},
      {"", "", active, "x", "Il lotto è già attivo."},
      {"", "", recalled, "x", "Un lotto ritirato non può essere riattivato."},
      {"", "", expired, "x", "Il lotto non è nello stato giusto per essere riattivato."},
      // Without a status row the code matches no lot.
      {"UPDATE lot_status SET code = 'quarantena' WHERE id = 2",
       "UPDATE lot_status SET code = 'quarantined' WHERE id = 2", quarantined, "x",
       "Il lotto non è nello stato giusto per essere riattivato."},
      {"UPDATE lot_status SET code = 'ritirato' WHERE id = 4", "UPDATE lot_status SET code = 'recalled' WHERE id = 4",
       recalled, "x", "Il lotto non è nello stato giusto per essere riattivato."},
  };
  const auto before = footprint();
  for (const auto& c : cases) {
    if (!c.setup.empty()) exec(c.setup);
    EXPECT_EQ(err("reopen_lot", {{"lotId", c.lot}, {"reason", c.reason}}), Json(c.message)) << c.lot << c.reason;
    if (!c.undo.empty()) exec(c.undo);
    EXPECT_EQ(footprint(), before);
  }
  // A missing row read by the walk fails before anything is written.
  drop_links_to_missing_lot(blocked);
  // The lot is blocked and the reason given, so the request passes the earlier checks and fails
  // only when the walk meets lot 77.
  EXPECT_EQ(err("reopen_lot", {{"lotId", blocked}, {"reason", "x"}}), Json(kReadError));
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  EXPECT_EQ(err("reopen_lot", {{"lotId", quarantined}, {"reason", "x"}}), Json("Nessun utente autenticato"));
  // The first footprint was taken before the broken link was added. This comparison holds as long
  // as footprint() does not count the component links.
  EXPECT_EQ(footprint(), before);
  EXPECT_TRUE(logged("reopen_lot error: Validation(\"Il lotto è già attivo.\")"));
}

// A blocked lot with a quarantined, an active and a recalled lot made from it, and a quarantined
// lot below the active one: the lot, the quarantined child and the quarantined grandchild are
// reopened; each leaves every recall; a recall left empty is deleted once.
TEST_F(RecallTest, ReopeningTakesTheSuspendedLotsMadeFromTheLot) {
  const int64_t root = lot("B-1", 0, kBlocked), q = lot("Q", 0, kQuarantined), a = lot("A");
  const int64_t r = lot("R", 0, kRecalled), below = lot("QQ", 0, kQuarantined), other = lot("O", 0, kBlocked);
  batch(q, {root});
  batch(a, {root});
  batch(r, {root});
  batch(below, {a});
  // In an empty table these become recalls 1, 2 and 3, the numbers used in the links that follow
  // and in the expected texts.
  exec(
      "INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RCL-A', 1, '2026-01-01', 'a'), "
      "('RCL-B', 1, '2026-01-01', 'b'), ('RCL-C', 2, '2026-01-01', 'c')");
  // A holds the root and another lot; B only lots that are reopened; C the root and the recalled lot.
  for (auto [recall, l] :
       std::vector<std::pair<int, int64_t>>{{1, root}, {1, other}, {2, q}, {2, below}, {2, root}, {3, root}, {3, r}})
    exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (?, ?)", recall, l);

  // Three lots are counted: the root, q and below. The walk goes on through the active lot a to
  // reach below, although a itself is not reopened.
  EXPECT_EQ(ok("reopen_lot", {{"lotId", root}, {"reason", "  Analisi\u00a0negative "}}),
            Json("Lotto B-1 riattivato con successo (3 lotti, inclusi i collegati)."));
  for (int64_t l : {root, q, below}) EXPECT_EQ(status(l), kActive);
  EXPECT_EQ(status(a), kActive);
  EXPECT_EQ(status(r), kRecalled);
  // The two lots share a recall but neither is made from the other, so reopening the root leaves
  // this one blocked.
  EXPECT_EQ(status(other), kBlocked);
  EXPECT_EQ(history(), fmt::format("{0}:3>1:Analisi\u00a0negative,{1}:2>1:Analisi\u00a0negative,"
                                   "{2}:2>1:Analisi\u00a0negative",
                                   root, q, below));
  // The root left three recalls and the other two lots left recall 2. What remains is the blocked
  // lot in recall 1 and the recalled lot in recall 3.
  EXPECT_EQ(text("SELECT group_concat(recall_id || ':' || lot_id, ',') FROM "
                 "(SELECT * FROM recall_lots ORDER BY recall_id, lot_id)"),
            fmt::format("1:{},3:{}", other, r));
  EXPECT_EQ(text("SELECT group_concat(recall_code, ',') FROM recalls"), "RCL-A,RCL-C");
  // Recall 2 lost three lots but has one DELETE entry, written after the lot entries. A deletion
  // tried once per lot would show more.
  EXPECT_EQ(audit_trail(),
            fmt::format("lots:{0}:UPDATE:{3},lots:{1}:UPDATE:{3},lots:{2}:UPDATE:{3},recalls:2:DELETE:{3}", root, q,
                        below, user));
  // Reopening changes statuses and links, not stock.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inventory_movements"), 0);

  // One lot alone: no suffix; its recall, emptied, goes.
  EXPECT_EQ(ok("reopen_lot", {{"lotId", other}, {"reason", "ok"}}), Json("Lotto O riattivato con successo."));
  // The blocked lot was the last one in recall 1, so that recall goes now; recall 3 still holds
  // the recalled lot.
  EXPECT_EQ(text("SELECT group_concat(recall_code, ',') FROM recalls"), "RCL-C");
  EXPECT_THAT(audit_trail(), HasSubstr(fmt::format("lots:{}:UPDATE:{},recalls:1:DELETE:{}", other, user, user)));
}

// A recall, its deletion and a reopening, end to end: a quarantine opened from a control is
// reopened, and the emptied recall is gone.
TEST_F(RecallTest, AQuarantineFromAControlIsReopened) {
  const int64_t root = lot("R", 4), child = lot("C", 1);
  batch(child, {root});
  const int64_t id = open(root, "quarantined");
  // The answer counts the child too, because the quarantine had reached it through the same links
  // that the reopening follows.
  EXPECT_EQ(ok("reopen_lot", {{"lotId", root}, {"reason", "Esito favorevole"}}),
            Json("Lotto R riattivato con successo (2 lotti, inclusi i collegati)."));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recalls"), 0);
  EXPECT_THAT(audit_trail(), HasSubstr(fmt::format("recalls:{}:DELETE:{}", id, user)));
  // A quarantine takes no stock, so there is none to give back.
  EXPECT_EQ(stock(root), 4);
  // The reopening already removed the recall, so a later deletion by its old id is an ordinary
  // unknown record.
  EXPECT_EQ(err("delete_recall", {{"recallId", id}}), Json("Record non trovato"));
}

// ------------------------------------------------------------------------------- reads

// Runs statements with the foreign keys off, to leave rows that point nowhere.
#define WITHOUT_KEYS(...)                                                         \
  do {                                                                            \
    auto c = db.state->pool->acquire();                                           \
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = OFF"));                      \
    for (const char* sql : {__VA_ARGS__}) ASSERT_TRUE((*c)->execute(sql)) << sql; \
    ASSERT_TRUE((*c)->execute("PRAGMA foreign_keys = ON"));                       \
  } while (0)

// Compares the whole answer, so the order, the key names and the handling of rows that point
// nowhere are held together. Recalls without lots are part of it.
TEST_F(RecallTest, TheRecallListNewestFirstWithItsLots) {
  EXPECT_EQ(ok("get_recalls"), Json::array());
  const int64_t q = lot("Q", 0, kQuarantined), unknown = lot("U");
  // The first two recalls have the same opening time, which brings out the tie rule, and the third
  // has a type without a row.
  exec(
      "INSERT INTO recalls (recall_code, recall_type, opened_at, reason, authority_notified, notes) VALUES "
      "('RCL-1', 1, '2026-02-01 10:00:00', 'uno', 0, NULL), "
      "('RCL-2', 2, '2026-02-01 10:00:00', 'due', 1, 'nota'), "
      "('RCL-3', 7, '2026-03-01 10:00:00', 'tipo mancante', 0, NULL), "
      "('RCL-4', 1, '2026-01-01 09:00:00', 'vuoto', 0, NULL), "
      "('RCL-5', 1, '2026-01-02 09:00:00', 'lotti mancanti', 0, NULL)");
  // The lots of the first recall are inserted in reverse order, so the list cannot pass by giving
  // them in the order of insertion.
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, ?), (1, ?), (3, ?)", unknown, q, q);
  // Lot U gets a status that does not exist, and two links point to lots that do not exist.
  // Foreign keys would refuse these rows, hence the macro.
  WITHOUT_KEYS("UPDATE lots SET status_id = 9 WHERE number = 'U'", "INSERT INTO recall_lots VALUES (5, 77)",
               "INSERT INTO recall_lots VALUES (1, 78)");
  // At equal opening times the higher id comes first, so 2 precedes 1. Recall 3 is missing because
  // its type has no row. A lot without a status row stays with an empty code, while a link without
  // a lot is dropped, which leaves recall 5 with an empty array.
  EXPECT_EQ(ok("get_recalls"), Json::parse(R"([
    {"id":2,"recall_code":"RCL-2","recall_type_name":"Segnalazione fornitore","opened_at":"2026-02-01 10:00:00",
     "closed_at":null,"reason":"due","authority_notified":1,"notes":"nota","lots":[]},
    {"id":1,"recall_code":"RCL-1","recall_type_name":"Controllo qualità","opened_at":"2026-02-01 10:00:00",
     "closed_at":null,"reason":"uno","authority_notified":0,"notes":null,"lots":[
       {"lot_id":1,"lot_number":"Q","food_name":"Ragù","status_code":"quarantined"},
       {"lot_id":2,"lot_number":"U","food_name":"Ragù","status_code":""}]},
    {"id":5,"recall_code":"RCL-5","recall_type_name":"Controllo qualità","opened_at":"2026-01-02 09:00:00",
     "closed_at":null,"reason":"lotti mancanti","authority_notified":0,"notes":null,"lots":[]},
    {"id":4,"recall_code":"RCL-4","recall_type_name":"Controllo qualità","opened_at":"2026-01-01 09:00:00",
     "closed_at":null,"reason":"vuoto","authority_notified":0,"notes":null,"lots":[]}])"));
}

// Checks the figures shown before a recall is opened, then how the root is marked as
// semi-finished, then the failures.
TEST_F(RecallTest, ThePreviewListsEachReachedLotOnceWithStockAndSales) {
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Roma'), ('customer', 'Mensa')");
  const int64_t root = lot("S-100", 5), child = lot("L-1", 2), twice = lot("L-2", 1), deep = lot("L-3");
  batch(child, {root});
  batch(twice, {root, child});
  batch(deep, {child});
  // Takes the child from 2 to -1.5, to show that the preview reports a negative stock as it is.
  move(child, "sale", 3.5);
  // Writes a sale and its line but no stock movement. That is why the root is still expected with
  // 5.0 available although 2.75 was sold.
  auto sale = [&](int64_t customer, int64_t l, double quantity) {
    exec("INSERT INTO sales (customer_id, sale_date) VALUES (?, '2026-01-03')", customer);
    exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES ((SELECT MAX(id) FROM sales), ?, ?)", l, quantity);
  };
  sale(2, root, 1.25);
  sale(2, root, 0.5);  // the same customer twice
  sale(3, root, 1);
  sale(2, child, 2);  // a customer of two lots counts in each
  // The root's sales add up to 1.25 + 0.5 + 1 = 2.75 for two customers. The total of 3 customers
  // is the sum per lot, 2 + 1, although only two different ones bought. The lot reached by two
  // paths is listed with the shorter depth, 1.
  EXPECT_EQ(ok("preview_recall", {{"lotId", root}}), Json::parse(R"({
    "root_lot_id":1,"root_lot_number":"S-100","root_food_name":"Ragù","root_is_semi":true,"lots":[
      {"lot_id":1,"lot_number":"S-100","food_name":"Ragù","is_root":true,"depth":0,"available":5.0,
       "sold_quantity":2.75,"sold_customers":2},
      {"lot_id":2,"lot_number":"L-1","food_name":"Ragù","is_root":false,"depth":1,"available":-1.5,
       "sold_quantity":2.0,"sold_customers":1},
      {"lot_id":3,"lot_number":"L-2","food_name":"Ragù","is_root":false,"depth":1,"available":1.0,
       "sold_quantity":0.0,"sold_customers":0},
      {"lot_id":4,"lot_number":"L-3","food_name":"Ragù","is_root":false,"depth":2,"available":0.0,
       "sold_quantity":0.0,"sold_customers":0}],
    "total_lots":4,"total_sold_customers":3})"));

  // A root alone; the semi-finished mark is a capital S only.
  for (const auto& [number, semi] : std::vector<std::pair<std::string, bool>>{
           {"S", true}, {"s-1", false}, {"L-9", false}, {"", false}, {" S", false}}) {
    const int64_t alone = lot(number);
    Json p = ok("preview_recall", {{"lotId", alone}});
    EXPECT_EQ(p["root_is_semi"], Json(semi)) << number;
    EXPECT_EQ(p["total_lots"], Json(1));
    EXPECT_EQ(p["total_sold_customers"], Json(0));
    // The doubled braces are fmt's escape for plain ones. dump() supplies the quotes and any
    // escapes of the number, so the empty one works as well.
    EXPECT_EQ(p["lots"], Json::parse(fmt::format(R"([{{"lot_id":{},"lot_number":{},"food_name":"Ragù",
      "is_root":true,"depth":0,"available":0.0,"sold_quantity":0.0,"sold_customers":0}}])",
                                                 alone, Json(number).dump())));
  }

  // An unknown lot, or a reached lot without its row, fails with the read error.
  EXPECT_EQ(err("preview_recall", {{"lotId", 999}}), Json(kReadError));
  EXPECT_TRUE(logged("preview_recall error: Database("));
  // The link hangs from the deepest lot, so the walk reads four good lots before it fails, and no
  // partial preview is given.
  drop_links_to_missing_lot(deep);
  EXPECT_EQ(err("preview_recall", {{"lotId", root}}), Json(kReadError));
}

// Two companies share the name "Bar", one has a small initial and one an accented letter, so both
// merging and sorting are put to the test.
TEST_F(RecallTest, RecallCustomersMergedByIdAndSortedByName) {
  exec(
      "INSERT INTO companies (company_type, legal_name, email, phone) VALUES "
      "('customer', 'Zeta Bar', 'zeta@example.it', '0101'), ('customer', 'alfa bistrot', NULL, NULL), "
      "('customer', 'Bar', 'uno@example.it', NULL), ('customer', 'Bar', NULL, '0303'), "
      "('customer', 'Àncora', 'ancora@example.it', '0404'), ('customer', 'Fuori', NULL, NULL)");
  const int64_t a = lot("A"), b = lot("B"), outside = lot("X");
  auto sale = [&](int64_t customer, int64_t l, double quantity) {
    exec("INSERT INTO sales (customer_id, sale_date) VALUES (?, '2026-01-03')", customer);
    exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES ((SELECT MAX(id) FROM sales), ?, ?)", l, quantity);
  };
  sale(2, a, 1);
  sale(2, a, 2.5);
  sale(2, b, 4);
  sale(3, b, 1);
  sale(4, a, 1);
  sale(5, b, 2);
  sale(6, a, 3);
  sale(7, outside, 9);
  // Sells lot 1, which is in the recall, to a company that does not exist. The sale should
  // disappear from the answer and not produce a customer without a name.
  WITHOUT_KEYS("INSERT INTO sales (customer_id, sale_date) VALUES (99, '2026-01-03')",
               "INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES ((SELECT MAX(id) FROM sales), 1, 5)");
  exec("INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RCL-1', 1, '2026-02-01', 'r')");
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, ?), (1, ?)", a, b);
  // Customer 2 has 1 + 2.5 + 4 = 7.5 over two lots. The two named "Bar" stay apart and follow by
  // id. The order is by bytes: capitals, then small letters, then the accented letter. The buyer
  // of the lot outside the recall is absent.
  EXPECT_EQ(ok("get_recall_customers", {{"recallId", 1}}), Json::parse(R"([
    {"customer_id":4,"customer_name":"Bar","email":"uno@example.it","phone":null,"quantity":1.0},
    {"customer_id":5,"customer_name":"Bar","email":null,"phone":"0303","quantity":2.0},
    {"customer_id":2,"customer_name":"Zeta Bar","email":"zeta@example.it","phone":"0101","quantity":7.5},
    {"customer_id":3,"customer_name":"alfa bistrot","email":null,"phone":null,"quantity":1.0},
    {"customer_id":6,"customer_name":"Àncora","email":"ancora@example.it","phone":"0404","quantity":3.0}])"));
  // An unknown recall gives an empty list instead of an error, the same answer as a recall whose
  // lots were not sold.
  EXPECT_EQ(ok("get_recall_customers", {{"recallId", 2}}), Json::array()) << "unknown recall";
  exec("INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RCL-2', 1, '2026-02-01', 'r')");
  exec("INSERT INTO recall_lots (recall_id, lot_id) VALUES (2, ?)", lot("N"));
  EXPECT_EQ(ok("get_recall_customers", {{"recallId", 2}}), Json::array()) << "never sold";
}

// Covers two short reads that both depend on the status table, which the end of the test empties
// to see how they answer.
TEST_F(RecallTest, BlockedLotsAndLotStatuses) {
  exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8002', 'Brodo', 1, 1)");
  EXPECT_EQ(ok("get_blocked_lots"), Json::array());
  lot("Q-2", 0, kQuarantined);
  lot("B-1", 0, kBlocked);
  lot("R-1", 0, kRecalled);
  lot("A-1");
  lot("E-1", 0, kExpired);
  // Written by hand because this lot needs the second food, to show that the food's name decides
  // the order before the lot number does.
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, "
      "created_by) VALUES ('u', 1, 'Z-9', 2, 'internal', 1, 3, ?)",
      user);
  exec("UPDATE lot_status SET description = NULL WHERE code = 'quarantined'");
  // Brodo comes before Ragù although its lot is Z-9; within Ragù, B-1 comes before Q-2, against
  // the order of creation. Recalled, active and expired lots are left out, and a missing
  // description stays null.
  EXPECT_EQ(ok("get_blocked_lots"), Json::parse(R"([
    {"lot_id":6,"lot_number":"Z-9","food_name":"Brodo","status_code":"blocked","status_description":"Bloccato"},
    {"lot_id":2,"lot_number":"B-1","food_name":"Ragù","status_code":"blocked","status_description":"Bloccato"},
    {"lot_id":1,"lot_number":"Q-2","food_name":"Ragù","status_code":"quarantined","status_description":null}])"));
  ok("reopen_lot", {{"lotId", 2}, {"reason", "ok"}});
  EXPECT_EQ(ok("get_blocked_lots").size(), 2u) << "a reopened lot leaves the list";

  // A status unknown to the recall rules still appears, so the list comes from the table and not
  // from a fixed set of codes.
  exec("INSERT INTO lot_status (id, code, description) VALUES (9, 'sampling', NULL)");
  EXPECT_EQ(ok("get_lot_statuses"), Json::parse(R"([
    {"id":1,"code":"active","description":"Attivo"},{"id":2,"code":"quarantined","description":null},
    {"id":3,"code":"blocked","description":"Bloccato"},{"id":4,"code":"recalled","description":"Richiamato"},
    {"id":5,"code":"expired","description":"Scaduto"},{"id":9,"code":"sampling","description":null}])"));
  // The lots still refer to these rows, so the delete needs the keys off. Both reads then answer
  // with an empty list, the second because no lot's status can be matched to a code.
  WITHOUT_KEYS("DELETE FROM lot_status");
  EXPECT_EQ(ok("get_lot_statuses"), Json::array());
  EXPECT_EQ(ok("get_blocked_lots"), Json::array());
}

}  // namespace
}  // namespace mirelva::test
