// Goods receiving through the dispatcher on a temporary database: receiving a delivery, the
// deliveries list, removing a lot from a delivery, updating a delivery and the rejected-lots
// register.
#include <functional>

#include "models/delivery_models.h"
#include "repositories/inventory_repository.h"
#include "support/delivery_payloads.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

using namespace receiving;

// Sends delivery payloads through the dispatcher and checks the answers together with documents,
// lots, stock, register and audit rows. Most tests receive a delivery first, read it back from the
// list, alter that JSON and save it again, as a page would. Refused commands are checked by
// comparing a full text snapshot of the affected tables before and after. Lots, movements and
// rejected-lot rows must stay in step with the received and accepted quantities, including when a
// line is changed or removed.
constexpr const char* kSaved = "I dati sono stati salvati correttamente";
// The answer when part of a line is refused without naming a problem. It is shared by the
// receiving and updating tests, which expect the same sentence from both commands.
constexpr const char* kIssueTypeNeeded =
    "Per rifiutare un lotto è necessario indicare il tipo di problema (categoria e tipo). L'operazione è stata "
    "annullata!";

// Holds the seeded database, the logged-in admin and the short forms of the commands. Stock and
// row counts are read directly from the database, so a check does not rest on the command under
// test.
class ReceivingTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // The companies, units and issue types that the payload helpers refer to by constant have to
    // exist before a delivery is received.
    for (const auto& sql : seed_sql()) exec(sql);
    user = login("admin");
  }

  // Returns the raw result, not just the answer, because the same call is used for receipts that
  // must succeed and for those that must be refused.
  commands::Value receive(const J& d) { return call("receive_delivery", Json{{"data", d}}); }
  commands::Value update(const J& d) { return call("update_delivery", Json{{"data", d}}); }
  Json list() { return ok("get_deliveries"); }
  // The first listed delivery, as the page sends it back.
  Json listed(std::size_t i = 0) {
    // Gives a null JSON when there are fewer deliveries than asked for, so a missing one shows up
    // in the check that follows instead of reading past the array.
    auto l = list();
    return l.size() > i ? l[i] : Json();
  }
  // Asks the repository for the lot's availability, the net of its movements. On failure it
  // records the error and gives -999, a figure that no test expects.
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = repositories::inventory_repository::get_lot_availability(**c, lot);
    EXPECT_TRUE(r.has_value());
    return r ? *r : -999;
  }
  // The condition is placed in the statement as it stands; the default "1" is true for every row
  // and so counts the whole table.
  int64_t count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  int64_t lot_id(const std::string& number) { return scalar("SELECT id FROM lots WHERE number = ?", number); }

  // Every row of the receiving, lot and audit tables as text: equal snapshots mean nothing changed.
  std::string snapshot() {
    std::string out;
    // The tables a receipt or an update can write. Sales, production and storage units are not
    // among them, so a test may add such rows without disturbing a comparison.
    for (const char* t :
         {"delivery_documents", "delivery_document_items", "delivery_controls", "delivery_control_issues",
          "lots_rejected", "lots", "inventory_movements", "lot_storage", "foods", "food_allergens", "audit_logs"}) {
      auto c = db.state->pool->acquire();
      // Ordering by rowid makes two snapshots comparable; without it equal tables could be read in
      // a different order.
      auto rows = (*c)->query(std::string("SELECT * FROM ") + t + " ORDER BY rowid",
                              [](const db::Row& r) -> DbResult<std::string> {
                                std::string s;
                                // A NULL is spelled out, so a column going from NULL to an empty
                                // string counts as a change. The separator keeps neighbouring
                                // values from running together.
                                for (int i = 0; i < r.size(); ++i) s += (r.is_null(i) ? "NULL" : r.text(i)) + "|";
                                return s;
                              });
      EXPECT_TRUE(rows.has_value());
      out += std::string(t) + ":\n";
      for (auto& s : *rows) out += s + "\n";
    }
    return out;
  }

  // The admin's id. It stays the same when a test logs in someone else, which lets that test tell
  // the two users apart.
  int64_t user = 0;
};

TEST_F(ReceivingTest, AMixedDeliveryLeavesEveryRecordActingAsTheLoggedInUser) {
  // One line for each outcome: fully accepted, 7 of 10 accepted, and wholly refused.
  auto d = delivery({line("A1", food("8001", "Mozzarella"), 10, 10),
                     line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)}),
                     line("C1", food("8003", "Burrata"), 4, 0, {issue(kTypeWarm, "Arrivata a 12 gradi")})});
  auto r = receive(d);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, kSaved);

  EXPECT_EQ(count("delivery_documents"), 1);
  EXPECT_EQ(count("delivery_controls", "inspector_user_id = " + std::to_string(user)), 1)
      << "the inspector is the logged-in user, not the payload's 999";
  EXPECT_EQ(count("delivery_document_items"), 3);
  // The refused line is kept on the document but has no lot, since nothing of it entered the
  // stock.
  EXPECT_EQ(count("delivery_document_items", "lot_id IS NULL"), 1);
  // One row per line, also for A1, which was sent without a problem: the row carries the outcome
  // of the line as well as its issue.
  EXPECT_EQ(count("delivery_control_issues", "created_by = " + std::to_string(user)), 3);
  EXPECT_EQ(count("lots", "lot_type = 'incoming' AND status_id = 1"), 2);
  // Three, although one line was refused: its food is still created. The length of 36 is that of a
  // UUID in its usual text form.
  EXPECT_EQ(count("foods", "internal_production = 0 AND active = 1 AND length(food_uuid) = 36"), 3);
  EXPECT_EQ(stock(lot_id("A1")), 10);
  EXPECT_EQ(stock(lot_id("B1")), 7);
  // The two lines with a refused part. They are tied to the delivery document, and so have no
  // protocol number of their own.
  EXPECT_EQ(count("lots_rejected", "delivery_document_id = 1 AND protocol_number IS NULL"), 2);
  // 10 received less 7 accepted.
  EXPECT_EQ(scalar("SELECT rejected_quantity FROM lots_rejected WHERE supplier_lot_number = 'B1'"), 3);
  // A partly accepted line links its register row to the lot that was created; the wholly refused
  // one, checked next, has no lot to link.
  EXPECT_EQ(scalar("SELECT lot_id FROM lots_rejected WHERE supplier_lot_number = 'B1'"), lot_id("B1"));
  EXPECT_EQ(count("lots_rejected", "supplier_lot_number = 'C1' AND lot_id IS NULL AND issue_category_id = 2"), 1);
  EXPECT_EQ(count("audit_logs", "table_name = 'delivery_documents' AND operation = 'INSERT'"), 1);
  EXPECT_EQ(count("audit_logs", "table_name = 'lots' AND operation = 'INSERT' AND user_id = " + std::to_string(user)),
            2);
  EXPECT_EQ(count("lots", "temp_detected IS NULL AND temp_expected_min IS NULL"), 2)
      << "unmeasured temperatures stay NULL";
}

TEST_F(ReceivingTest, RefusedReceiptsWriteNothing) {
  auto over32 = issue(kTypeDamaged);
  // Cut down to 32 bits this number would become the valid type again, so the refusal shows that
  // the full value is compared.
  over32["issue_type_id"] = (int64_t{1} << 32) + kTypeDamaged;  // would wrap to an existing type
  struct Case {
    std::string name;
    J payload;
    std::string answer;  // the start of the answer
  };
  // Takes the payload by value and changes one place in the copy, so that a case can state its
  // single fault as a path.
  auto with = [](J d, const std::string& path, J value) {
    d[J::json_pointer(path)] = value;
    return d;
  };
  const J ok_line = line("A1", food("8001", "Mozzarella"), 10, 10);
  // The sentence about the outcome comes from comparing accepted with received: equal for
  // accepted, zero for rejected, strictly between for partly accepted. The line with 0 of 0 meets
  // the first rule and so reaches the check on the received quantity. In the last case two good
  // lines precede a faulty one, which makes the rollback visible.
  const std::vector<Case> cases = {
      {"no lines", delivery({}), "Sembra che non siano stati inviati dati da inserire."},
      {"accepted but less accepted than received", delivery({line("A1", food("8001", "M"), 10, 7, {}, "accepted")}),
       "Lotto \"A1\": con esito \"accettato\" la quantità accettata deve essere uguale a quella ricevuta."},
      {"partly accepted with nothing accepted",
       delivery({line("A1", food("8001", "M"), 10, 0, {issue(kTypeDamaged)}, "partially_accepted")}),
       "Lotto \"A1\": con esito \"parzialmente accettato\""},
      {"partly accepted with all accepted", delivery({line("A1", food("8001", "M"), 10, 10, {}, "partially_accepted")}),
       "Lotto \"A1\": con esito \"parzialmente accettato\""},
      {"rejected with something accepted",
       delivery({line("A1", food("8001", "M"), 10, 2, {issue(kTypeDamaged)}, "rejected")}),
       "Lotto \"A1\": con esito \"scartato\" la quantità accettata deve essere zero."},
      {"nothing received", delivery({line("A1", food("8001", "M"), 0, 0, {}, "accepted")}),
       "Lotto \"A1\": la quantità ricevuta deve essere maggiore di zero."},
      {"negative controlled quantity", with(delivery({ok_line}), "/items/0/controlled_quantity", -1),
       "Lotto \"A1\": la quantità controllata non può essere negativa."},
      {"more accepted than received", delivery({line("A1", food("8001", "M"), 10, 12, {}, "partially_accepted")}),
       "Lotto \"A1\": con esito \"parzialmente accettato\""},
      {"partly refused without issue type", delivery({ok_line, line("B1", food("8002", "R"), 10, 7)}),
       kIssueTypeNeeded},
      {"issue type beyond 32 bits", delivery({line("B1", food("8002", "R"), 10, 7, {over32})}),
       "Lotto \"B1\": il tipo di problema indicato non esiste."},
      {"issue type that does not exist", delivery({line("B1", food("8002", "R"), 10, 7, {issue(77)})}),
       "Lotto \"B1\": il tipo di problema indicato non esiste."},
      {"unknown sender", with(delivery({ok_line}), "/document/sender_id", 99),
       "Il fornitore indicato nel documento non esiste."},
      {"a customer as sender", with(delivery({ok_line}), "/document/sender_id", kCustomer),
       "L'azienda indicata come fornitore nel documento non è un fornitore né un produttore."},
      {"unknown carrier", with(delivery({ok_line}), "/document/carrier_id", 99), "Il corriere indicato non esiste."},
      {"a customer as carrier", with(delivery({ok_line}), "/document/carrier_id", kCustomer),
       "L'azienda indicata come corriere è un cliente"},
      {"a customer as the line's supplier", with(delivery({ok_line}), "/items/0/supplier_id", kCustomer),
       "Lotto \"A1\": l'azienda indicata come fornitore non è un fornitore né un produttore."},
      {"unknown unit", with(delivery({ok_line}), "/items/0/unit_of_measure_id", 9),
       "Lotto \"A1\": l'unità di misura indicata non esiste."},
      {"unknown food id", with(delivery({ok_line}), "/items/0/food/id", 42),
       "Lotto \"A1\": l'alimento indicato non esiste."},
      {"a fault on the last line undoes the first",
       delivery({ok_line, line("Z9", food("8009", "Zola"), 5, 5, {}, "accepted"),
                 line("Z9", food("8009", "Zola"), 5, 4, {}, "partially_accepted")}),
       kIssueTypeNeeded},
  };
  const std::string before = snapshot();
  for (const auto& c : cases) {
    auto r = receive(c.payload);
    ASSERT_FALSE(r) << c.name;
    // rfind with position 0 matches only at the start, so this is a "starts with" test. It lets a
    // case give just the part of a long answer that identifies the rule.
    EXPECT_EQ(r.error().get<std::string>().rfind(c.answer, 0), 0u) << c.name << ": " << r.error();
    // Compared within the loop, so a failure names the case that wrote something.
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

TEST_F(ReceivingTest, ALotReceivedAgainWithAnotherUnitUndoesTheWholeReceipt) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)})));
  const std::string before = snapshot();
  // The valid new line comes first on purpose: its food and lot are already written when the
  // second line is found to use another unit.
  auto again =
      delivery({line("N1", food("8005", "Nuova"), 3, 3), line("A1", food("8001", "Mozzarella"), 5, 5)}, "DDT-2");
  // A1 is already in stock in the unit that line() sets, and quantities in two units could not be
  // added up in one stock figure.
  again["items"][1]["unit_of_measure_id"] = kPieces;
  auto r = receive(again);
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().get_ptr<const std::string*>(),
            "Attenzione: l'unità di misura dell'alimento non è coerente con quella già presente. L'operazione è "
            "stata annullata!");
  EXPECT_EQ(snapshot(), before) << "the new food and lot of the first line are gone too";
}

TEST_F(ReceivingTest, AWhollyRefusedDeliveryLeavesOnlyFoodsAndRegisterRows) {
  auto r = receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 0, {issue(kTypeWarm)}),
                             line("B1", food("8002", "Ricotta"), 3, 0, {issue(kTypeDamaged)})}));
  ASSERT_TRUE(r) << r.error();
  // The foods are kept even though nothing was accepted.
  EXPECT_EQ(count("foods"), 2);
  // With no delivery document to point to, the register rows share a protocol number instead. This
  // is the reverse of the mixed delivery, where the document is set and the protocol is NULL.
  EXPECT_EQ(count("lots_rejected", "delivery_document_id IS NULL AND protocol_number = 'P20260302101500'"), 2);
  // The audit table is in the list too: neither the new foods nor the register rows leave an entry
  // there.
  for (const char* t : {"delivery_documents", "delivery_controls", "delivery_document_items", "delivery_control_issues",
                        "lots", "inventory_movements", "audit_logs"})
    EXPECT_EQ(count(t), 0) << t;
  // Without a document there is nothing to list, so the register is the one place where this
  // delivery can still be seen.
  EXPECT_EQ(list(), Json::array());
  auto reg = ok("get_rejected_lots");
  ASSERT_EQ(reg.size(), 2u);
  EXPECT_TRUE(reg[0]["delivery_document_id"].is_null());
  EXPECT_EQ(reg[0]["protocol_number"], "P20260302101500");
}

TEST_F(ReceivingTest, FoodAtReceipt) {
  // Two foods share the code 8002, so that a search by code has to choose between ids 2 and 3.
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES "
      "('8001', 'Mozzarella', 1, 1, 1), ('8002', 'Ricotta', 1, 1, 1), ('8002', 'Ricotta bis', 1, 1, 1)");
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (1, 7), (2, 7)");
  // Food 1 sent with its id and another name: left alone. Food by GTIN 8002 (ids 2 and 3): the
  // lowest id is refreshed and its allergens replaced. An unknown GTIN: a new food.
  ASSERT_TRUE(receive(
      delivery({line("A1", food("8001", "Altro nome", 1, {1}), 5, 5),
                line("B1", food("8002", "Ricotta fresca", 0, {3}), 5, 5), line("C1", food("8003", "Burrata"), 5, 5)})));
  // The line named food 1 by its id, which selects the food but does not edit it. The name and the
  // allergen sent with it are ignored.
  EXPECT_EQ(text("SELECT name FROM foods WHERE id = 1"), "Mozzarella");
  EXPECT_EQ(scalar("SELECT allergen_id FROM food_allergens WHERE food_id = 1"), 7);
  EXPECT_EQ(text("SELECT name FROM foods WHERE id = 2"), "Ricotta fresca");
  // Found by its code, the food takes the allergens of the payload in place of its own: 3 was
  // sent, and 7 is gone.
  EXPECT_EQ(scalar("SELECT allergen_id FROM food_allergens WHERE food_id = 2"), 3);
  // The second food with the same code is left as it was.
  EXPECT_EQ(text("SELECT name FROM foods WHERE id = 3"), "Ricotta bis");
  EXPECT_EQ(scalar("SELECT food_id FROM lots WHERE number = 'A1'"), 1);
  EXPECT_EQ(scalar("SELECT food_id FROM lots WHERE number = 'B1'"), 2);
  EXPECT_EQ(count("foods", "gtin = '8003' AND purchase_price IS NULL"), 1);
}

TEST_F(ReceivingTest, TheListGivesEachLineItsOwnAcceptedQuantity) {
  // The same lot on two deliveries, and twice on one delivery.
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)}, "DDT-1", "2026-03-02")));
  // The second delivery has lot A1 on two lines with different results, plus one refused line.
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 5, 5),
                                line("A1", food("8001", "Mozzarella"), 8, 6, {issue(kTypeDamaged)}),
                                line("X1", food("8004", "Scamorza"), 2, 0, {issue(kTypeWarm)})},
                               "DDT-2", "2026-03-10")));
  auto l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["document"]["document_number"], "DDT-2") << "newest received first";
  ASSERT_EQ(l[0]["items"].size(), 2u) << "the refused line is not listed, the doubled lot once per line";
  // 5 for the first line and 6 for the second, not the 11 that the lot took from this delivery and
  // not its total stock.
  EXPECT_EQ(l[0]["items"][0]["accepted_quantity"], 5.0);
  EXPECT_EQ(l[0]["items"][0]["outcome"], "accepted");
  EXPECT_EQ(l[0]["items"][0]["issues"], Json::array());
  EXPECT_EQ(l[0]["items"][1]["received_quantity"], 8.0);
  EXPECT_EQ(l[0]["items"][1]["accepted_quantity"], 6.0);
  EXPECT_EQ(l[0]["items"][1]["outcome"], "partially_accepted");
  ASSERT_EQ(l[0]["items"][1]["issues"].size(), 1u);
  // The 8 received less the 6 accepted on this line.
  EXPECT_EQ(l[0]["items"][1]["issues"][0]["affected_quantity"], 2.0);
  EXPECT_EQ(l[1]["items"][0]["accepted_quantity"], 10.0);
  EXPECT_EQ(l[1]["items"][0]["status_code"], "active");
  EXPECT_EQ(l[1]["document"]["carrier_id"], kCarrier);
  // 10 from the first delivery, then 5 and 6 from the second.
  EXPECT_EQ(stock(lot_id("A1")), 21);
  EXPECT_EQ(count("audit_logs", "table_name = 'lots'"), 1) << "A1 reused, no audit row; X1 refused, no lot";
}

// A page of the list is a slice of the whole list: the same deliveries in the same order, each
// with every line and its own result.
TEST_F(ReceivingTest, PagesOfTheListAreSlicesOfTheWholeList) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)}, "DDT-1", "2026-03-02")));
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 5, 5),
                                line("A1", food("8001", "Mozzarella"), 8, 6, {issue(kTypeDamaged)}),
                                line("X1", food("8004", "Scamorza"), 2, 0, {issue(kTypeWarm)})},
                               "DDT-2", "2026-03-10")));
  // This delivery and the next have the same date, so the pages also have to keep a tie in the
  // same order as the whole list.
  ASSERT_TRUE(receive(delivery({line("B1", food("8002", "Ricotta"), 4, 4)}, "DDT-3", "2026-03-05")));
  ASSERT_TRUE(receive(delivery({line("B2", food("8002", "Ricotta"), 3, 3)}, "DDT-4", "2026-03-05")));
  const Json whole = list();
  ASSERT_EQ(whole.size(), 4u);
  // Cuts the expected page from the full list and stops at its end: a start of 3 with 5 wanted
  // gives the one delivery left, and a start of 4 gives an empty array.
  const auto slice = [&](std::size_t from, std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = from; i < std::min(whole.size(), from + n); ++i) out.push_back(whole[i]);
    return out;
  };
  for (const auto& [offset, limit] :
       std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 5}, {4, 1}, {0, 1000}}) {
    // The pairs include a page past the end and the largest allowed size, 1000.
    EXPECT_EQ(ok("get_deliveries", {{"offset", offset}, {"limit", limit}}), slice(offset, limit))
        << offset << " " << limit;
  }
  // Without an offset the page starts at the first delivery.
  EXPECT_EQ(ok("get_deliveries", {{"limit", 2}}), slice(0, 2));
  // The newest delivery has two listed lines; the limit counts deliveries, not lines, and so does
  // not cut it short.
  EXPECT_EQ(ok("get_deliveries", {{"limit", 1}})[0]["items"].size(), 2u) << "a page keeps every line of its delivery";

  for (const auto& [args, message] : std::vector<std::pair<Json, std::string>>{
           {{{"limit", 0}}, "Il numero di consegne per pagina deve essere tra 1 e 1000"},
           {{{"limit", 1001}}, "Il numero di consegne per pagina deve essere tra 1 e 1000"},
           {{{"limit", 5}, {"offset", -1}}, "La posizione di partenza non può essere negativa"},
           {{{"offset", 2}}, "Indicare quante consegne leggere per pagina"},
       }) {
    // The size must lie between 1 and 1000, so 0 and 1001 are the nearest values outside. An
    // offset without a size is refused too, instead of being read as "from there to the end".
    EXPECT_EQ(err("get_deliveries", args), Json(message)) << args.dump();
  }
}

TEST_F(ReceivingTest, ACarrierZeroIsStoredAsNone) {
  auto d = delivery({line("A1", food("8001", "Mozzarella"), 10, 10)});
  // Zero is how the page says that there is no carrier. Stored as it stands it would point to a
  // company that does not exist.
  d["document"]["carrier_id"] = 0;
  ASSERT_TRUE(receive(d));
  EXPECT_EQ(count("delivery_documents", "carrier_id IS NULL"), 1);
  // The list turns the NULL back into 0, so a delivery can be sent back as it was read. The
  // documents command, checked below, gives the null itself.
  EXPECT_EQ(listed()["document"]["carrier_id"], 0);
  auto docs = ok("get_delivery_documents");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0]["carrier_id"].is_null());
  EXPECT_EQ(docs[0].size(), 8u);
}

// The update of a listed delivery sent back as it was.
TEST_F(ReceivingTest, SavingAListedDeliveryUnchangedChangesNothing) {
  exec("INSERT INTO storage_units (code, name) VALUES ('F1', 'Frigo 1')");
  // A1 comes twice, with 10 and 4, so the update has to match each line to its own movement and
  // not just to the lot.
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10),
                                line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)}),
                                line("A1", food("8001", "Mozzarella"), 4, 4),
                                line("C1", food("8003", "Burrata"), 4, 0, {issue(kTypeWarm)})})));
  // An open placement for the 14 units of A1, one more row that the saves must leave alone.
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (1, 1, 14, '2026-03-02')");
  const double a1 = stock(lot_id("A1")), b1 = stock(lot_id("B1"));
  ASSERT_EQ(a1, 14);
  const std::string before = snapshot();
  // The second round sends what is listed after the first, so a small change made by a save would
  // also be caught when it adds up.
  for (int round = 0; round < 2; ++round) {
    auto r = update(listed());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, kSaved);
  }
  EXPECT_EQ(stock(lot_id("A1")), a1) << "both lines of A1 keep their movement";
  EXPECT_EQ(stock(lot_id("B1")), b1);
  // The refused C1 is not in the listed delivery, and so not in the payload sent back. Its line
  // and register row must survive all the same, as an absent line without a lot is not a removal.
  EXPECT_EQ(snapshot(), before) << "movement dates, register rows and every other row stay as they were";
}

TEST_F(ReceivingTest, UpdatingKeptLinesCorrectsThemInPlace) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)})));
  const int64_t lot = lot_id("A1");
  // Kept to tell later whether the movement was corrected or replaced.
  const int64_t movement = scalar("SELECT id FROM inventory_movements");

  // One save of the same line and what it should leave: the stock, the number of register rows and
  // the quantity in them.
  struct Step {
    std::string name;
    double received, accepted;
    std::string outcome;
    bool typed;
    double stock;
    int64_t register_rows;
    double rejected;
  };
  // The steps follow one another on the same lot. The register holds received less accepted: 10 -
  // 6 = 4, then 5 - 0 = 5, and its row goes when everything is accepted. With nothing accepted the
  // stock is 0, but the lot and its line stay, so the next step can raise it again.
  const std::vector<Step> steps = {
      {"6 of 10 with a type", 10, 6, "partially_accepted", true, 6, 1, 4},
      {"nothing accepted", 5, 0, "rejected", true, 0, 1, 5},
      {"all accepted again", 5, 5, "accepted", false, 5, 0, 0},
      {"more received", 12, 12, "accepted", false, 12, 0, 0},
  };
  for (const auto& s : steps) {
    // Read again in each step, because the payload has to start from what the last save left.
    auto d = listed();
    auto& item = d["items"][0];
    item["received_quantity"] = s.received;
    item["accepted_quantity"] = s.accepted;
    item["outcome"] = s.outcome;
    item["issues"] = s.typed ? Json::array({issue(kTypeDamaged)}) : Json::array();
    auto r = update(d);
    ASSERT_TRUE(r) << s.name << ": " << r.error();
    EXPECT_EQ(stock(lot), s.stock) << s.name;
    EXPECT_EQ(count("lots_rejected", "lot_id = " + std::to_string(lot)), s.register_rows) << s.name;
    // The quantity is read only when a register row is expected; in the other steps there is none
    // to read.
    if (s.register_rows) {
      EXPECT_EQ(scalar("SELECT rejected_quantity FROM lots_rejected"), s.rejected) << s.name;
    }
    // The document line records what was received, not what was accepted; the difference shows in
    // the stock and the register.
    EXPECT_EQ(scalar("SELECT quantity FROM delivery_document_items"), s.received) << s.name;
    EXPECT_EQ(text("SELECT outcome FROM delivery_control_issues"), s.outcome) << s.name;
    // The lot is corrected and not made again, including after the step that accepted nothing.
    EXPECT_EQ(count("lots"), 1) << s.name;
  }
  // The movement corrected in place kept its date; the one made again after 0 is new.
  EXPECT_EQ(count("inventory_movements"), 1);
  // Accepting nothing removed the first movement, and accepting 5 afterwards wrote a new one.
  EXPECT_NE(scalar("SELECT id FROM inventory_movements"), movement);

  // A partial acceptance without an issue type is refused and changes nothing.
  const std::string before = snapshot();
  auto d = listed();
  d["items"][0]["accepted_quantity"] = 6.0;
  d["items"][0]["outcome"] = "partially_accepted";
  auto r = update(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kIssueTypeNeeded);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ReceivingTest, AKeptMovementKeepsItsDateWhenItsQuantityChanges) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)})));
  // A fixed date in the past makes a rewritten one visible; with the time of the test itself the
  // two could be the same.
  exec("UPDATE inventory_movements SET movement_date = '2026-03-02 08:00:00'");
  auto d = listed();
  d["items"][0]["accepted_quantity"] = 6.0;
  d["items"][0]["outcome"] = "partially_accepted";
  d["items"][0]["issues"] = Json::array({issue(kTypeDamaged)});
  ASSERT_TRUE(update(d));
  EXPECT_EQ(count("inventory_movements", "quantity = 6 AND movement_date = '2026-03-02 08:00:00'"), 1);
}

TEST_F(ReceivingTest, UpdateAddsRemovesAndRefuses) {
  ASSERT_TRUE(
      receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10), line("B1", food("8002", "Ricotta"), 6, 6)})));
  const int64_t b1 = lot_id("B1");
  // B1 left out, a new partly accepted line added; the document's number changes.
  auto d = listed();
  // Leaving a listed line out asks for its removal, and a line built by line() is a new one. Both
  // happen in one save here.
  Json kept = Json::array({d["items"][0], line("N1", food("8005", "Stracchino"), 8, 5, {issue(kTypeDamaged)})});
  d["items"] = kept;
  d["document"]["document_number"] = "DDT-1bis";
  auto r = update(d);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(count("lots", "id = " + std::to_string(b1)), 0);
  // Deleting the lot is audited with its own id, as the row itself is gone and cannot be looked
  // up.
  EXPECT_EQ(count("audit_logs", "table_name = 'lots' AND operation = 'DELETE' AND record_id = " + std::to_string(b1)),
            1);
  // The register row of the new line carries the number changed in this same save, so the line
  // does not take it from the old header.
  EXPECT_EQ(
      count("lots_rejected", "lot_id = " + std::to_string(lot_id("N1")) + " AND delivery_document_number = 'DDT-1bis'"),
      1);
  EXPECT_EQ(stock(lot_id("N1")), 5);
  // The control already there is used again; a save does not add one.
  EXPECT_EQ(count("delivery_controls"), 1);

  // A second update that keeps N1 keeps its one register row.
  ASSERT_TRUE(update(listed()));
  EXPECT_EQ(count("lots_rejected"), 1);

  // Refusals: no such document; a removed lot used in a production; a removed lot that was sold.
  const std::string before = snapshot();
  auto none = listed();
  // The document id decides which delivery is updated, and 0 belongs to none.
  none["document"]["id"] = 0;
  auto nf = update(none);
  ASSERT_FALSE(nf);
  EXPECT_EQ(nf.error(), "Record non trovato");
  EXPECT_EQ(snapshot(), before);

  exec(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', 1, '2026-03-03')");
  // The production uses A1 as an ingredient, which is what forbids removing it from the delivery.
  exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, ?, 1)",
       lot_id("A1"));
  auto without_a1 = listed();
  without_a1["items"].erase(0);
  // Taken again just before the update, so that a difference can come only from the refused
  // command.
  const std::string with_batch = snapshot();
  auto used = update(without_a1);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error(),
            "Almeno un lotto tra quelli rimossi non può essere cancellato perché è stato utilizzato in almeno una "
            "preparazione. L'operazione è stata annullata!");
  EXPECT_EQ(snapshot(), with_batch);
  // Cleared so that the next refusal can come only from the sale. The ingredients go first because
  // they refer to the batch.
  exec("DELETE FROM production_batch_ingredients");
  exec("DELETE FROM production_batches");

  exec("INSERT INTO sales (customer_id, sale_date) VALUES (4, '2026-03-04')");
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, ?, 2)", lot_id("N1"));
  // The sale is written both as a document line and as a stock movement, the two traces it leaves
  // on a lot.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
      "VALUES (?, 'sale', 2, '2026-03-04 10:00:00', 1, ?)",
      lot_id("N1"), user);
  auto without_n1 = listed();
  // With A1 at index 0, index 1 is N1, the lot just sold.
  without_n1["items"].erase(1);
  const std::string sold = snapshot();
  auto s = update(without_n1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "Almeno un lotto tra quelli rimossi non può essere cancellato perché ha già altre registrazioni (vendite, "
            "scarti, richiami, controlli qualità o altri movimenti). L'operazione è stata annullata!");
  EXPECT_EQ(snapshot(), sold);
}

TEST_F(ReceivingTest, UpdateCreatesAMissingControlAndActsAsTheSavingUser) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10)})));
  // Read before the control is deleted, so the payload still describes a complete delivery. The
  // issues below go before the controls they refer to.
  auto d = listed();
  exec("DELETE FROM delivery_control_issues");
  exec("DELETE FROM delivery_controls");
  // From here giulia is the current user, while the payload goes on naming the admin as inspector.
  const int64_t other = login("operator", "giulia");
  d["control"]["inspector_user_id"] = user;
  ASSERT_TRUE(update(d));
  // The new control belongs to the user who saves; the inspector in the payload is ignored, as it
  // is when receiving.
  EXPECT_EQ(count("delivery_controls", "inspector_user_id = " + std::to_string(other)), 1);
  EXPECT_EQ(count("delivery_control_issues", "created_by = " + std::to_string(other)), 1);
  EXPECT_EQ(listed()["items"].size(), 1u);
}

TEST_F(ReceivingTest, RemovedAndAddedBackInOnePayload) {
  exec("INSERT INTO storage_units (code, name) VALUES ('F1', 'Frigo 1')");
  ASSERT_TRUE(
      receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10), line("B1", food("8002", "Ricotta"), 6, 6)})));
  // B1 has a closed placement, so its row survives the removal and is reused; A1 is made anew.
  exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) VALUES (2, 1, 6, "
      "'2026-03-02', '2026-03-03')");
  auto d = listed();
  // With lot id 0 the lines no longer refer to their lots. The old lots therefore count as removed
  // and the same numbers arrive as new lines.
  for (auto& item : d["items"]) item["lot_id"] = 0;
  // Without its id the food of the first line has to be found by its code.
  d["items"][0]["food"]["id"] = 0;
  ASSERT_TRUE(update(d)) << "removal first, then the new lines";
  // The closed placement is history that keeps the row of B1 alive, and the new line with the same
  // number takes that row again.
  EXPECT_EQ(lot_id("B1"), 2);
  EXPECT_NE(lot_id("A1"), 1);
  EXPECT_EQ(stock(lot_id("A1")), 10);
  // 6 and not 12: the old incoming movement went with the removal before the new one was written.
  EXPECT_EQ(stock(2), 6);
}

TEST_F(ReceivingTest, RemovingALotFromADelivery) {
  exec("INSERT INTO storage_units (code, name) VALUES ('F1', 'Frigo 1')");
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 10, 10),
                                line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)}),
                                line("C1", food("8003", "Burrata"), 4, 0, {issue(kTypeWarm)}),
                                line("S1", food("8004", "Scamorza"), 3, 3)})));
  // S1 now has 3 units from the first delivery and 2 from the second, in one lot.
  ASSERT_TRUE(receive(delivery({line("S1", food("8004", "Scamorza"), 2, 2)}, "DDT-2")));
  auto remove = [&](int64_t doc, int64_t lot) {
    return call("delete_lot_from_delivery", Json{{"deliveryDocumentId", doc}, {"lotId", lot}});
  };

  // Refusals change nothing.
  exec("INSERT INTO sales (customer_id, sale_date) VALUES (4, '2026-03-04')");
  // Sells 4 of the 5 units, more than either delivery brought alone. Taking away 3 would leave -2,
  // and taking away 2 would leave -1.
  exec("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, ?, 4)", lot_id("S1"));
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
      "VALUES (?, 'sale', 4, '2026-03-04 10:00:00', 1, ?)",
      lot_id("S1"), user);
  struct Refusal {
    int64_t doc;
    int64_t lot;
    std::string answer;
  };
  // A lot that exists but belongs to another delivery gets the same answer as a delivery that does
  // not exist.
  const std::vector<Refusal> refusals = {
      {2, lot_id("A1"), "Il lotto indicato non appartiene a questa consegna. L'operazione è stata annullata!"},
      {99, lot_id("A1"), "Il lotto indicato non appartiene a questa consegna. L'operazione è stata annullata!"},
      // Sold from stock of both deliveries: taking either delivery's stock away is refused.
      {1, lot_id("S1"),
       "Il lotto non può essere eliminato perché ha già altre registrazioni (vendite, scarti, richiami, controlli "
       "qualità o altri movimenti). L'operazione è stata annullata!"},
  };
  const std::string before = snapshot();
  for (const auto& c : refusals) {
    auto r = remove(c.doc, c.lot);
    ASSERT_FALSE(r) << c.answer;
    EXPECT_EQ(r.error(), c.answer);
    EXPECT_EQ(snapshot(), before);
  }

  // A1 with an open placement: the placement goes with its last incoming movement, then the lot.
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, 1, 10, '2026-03-02')",
       lot_id("A1"));
  // Both ids are read now, because after the removal the number no longer leads to a lot.
  const int64_t a1 = lot_id("A1"), b1 = lot_id("B1");
  auto r = remove(1, a1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Carico relativo al lotto eliminato correttamente.");
  EXPECT_EQ(count("lots", "id = " + std::to_string(a1)), 0);
  // The open placement would otherwise refer to a lot that is gone.
  EXPECT_EQ(count("lot_storage"), 0);
  EXPECT_EQ(count("audit_logs", "table_name = 'lots' AND operation = 'DELETE' AND record_id = " + std::to_string(a1)),
            1);

  // B1 partly accepted: its register row goes, the row of the refused C1 (no lot) stays.
  ASSERT_TRUE(remove(1, b1));
  // Only the register row tied to the removed lot goes. C1 has no lot and stays as the record of
  // what was refused.
  EXPECT_EQ(count("lots_rejected", "lot_id IS NOT NULL"), 0);
  EXPECT_EQ(count("lots_rejected", "supplier_lot_number = 'C1'"), 1);
  EXPECT_EQ(count("delivery_control_issues", "lot_id = " + std::to_string(b1)), 0);
  // Removing lots does not remove the delivery itself, even after two of its lots are gone.
  EXPECT_EQ(count("delivery_documents"), 2);

  // Production use is refused with its own sentence.
  exec(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', ?, "
      "'2026-03-03')",
      lot_id("S1"));
  exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (1, ?, 1)",
       lot_id("S1"));
  // S1 still has its sale as well, yet the answer is the one about production, so that check comes
  // before the general one.
  auto used = remove(2, lot_id("S1"));
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error(),
            "Il lotto non può essere eliminato perché è stato utilizzato in almeno una preparazione. L'operazione è "
            "stata annullata!");
}

TEST_F(ReceivingTest, ALotSharedByTwoDeliveriesStaysWithTheOther) {
  ASSERT_TRUE(receive(delivery({line("S1", food("8004", "Scamorza"), 3, 3)})));
  ASSERT_TRUE(receive(delivery({line("S1", food("8004", "Scamorza"), 2, 2)}, "DDT-2")));
  const int64_t s1 = lot_id("S1");
  auto r = call("delete_lot_from_delivery", Json{{"deliveryDocumentId", 1}, {"lotId", s1}});
  ASSERT_TRUE(r) << r.error();
  // 3 + 2 less the 3 of the first delivery. The lot row stays because the second delivery still
  // uses it, so no deletion is audited.
  EXPECT_EQ(stock(s1), 2);
  EXPECT_EQ(count("delivery_document_items", "lot_id = " + std::to_string(s1)), 1);
  EXPECT_EQ(count("audit_logs", "operation = 'DELETE'"), 0);
}

// A lot already used cannot have accepted less than went out of it: the update is refused and
// changes nothing; down to exactly what was used, or up, it is saved.
TEST_F(ReceivingTest, AcceptedQuantityNeverBelowWhatWasUsed) {
  ASSERT_TRUE(receive(delivery({line("A1", food("8001", "Mozzarella"), 6, 6)})));
  const int64_t lot = lot_id("A1");
  exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, 1, 6, '2026-03-02 09:00:00')",
      lot);
  // Uses 2 of the 6 units, leaving 4. From here a save must accept at least 2.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
      "VALUES (?, 'production_input', 2, '2026-03-03 10:00:00', 1, ?)",
      lot, user);
  struct Case {
    double accepted;
    bool saved;
    double stock;
  };
  // The new stock is the accepted quantity less 2: 1 gives -1, 1.99 gives -0.01 and 0 gives -2,
  // which are refused and leave 4. Exactly 2 gives 0 and is saved, then 8 gives 6. The last case
  // lowers it again from 8 to 3, which leaves 1.
  const Case cases[] = {{1, false, 4}, {1.99, false, 4}, {0, false, 4}, {2, true, 0}, {8, true, 6}, {3, true, 1}};
  for (const auto& c : cases) {
    const std::string before = snapshot();
    auto d = listed();
    auto& item = d["items"][0];
    // Receiving 8 leaves room for each accepted quantity in the cases, so none fails for exceeding
    // what was received.
    item["received_quantity"] = 8.0;
    item["controlled_quantity"] = 8.0;
    item["accepted_quantity"] = c.accepted;
    // Outcome and issues are set to agree with the quantity. Otherwise the rules on the outcome
    // would refuse the save before the stock is considered.
    item["outcome"] = c.accepted == 8 ? "accepted" : c.accepted == 0 ? "rejected" : "partially_accepted";
    item["issues"] = c.accepted == 8 ? Json::array() : Json::array({issue(kTypeDamaged)});
    auto r = update(d);
    EXPECT_EQ(r.has_value(), c.saved) << c.accepted << ": " << (r ? r->dump() : r.error().dump());
    if (!c.saved) {
      // The sentence states the stock that would result, rounded for reading: 1.99 - 2 is not
      // exactly -0.01 in floating point.
      EXPECT_EQ(r.error(),
                "Impossibile aggiornare la consegna: del lotto A1 è già uscita una quantità maggiore di "
                "quella accettata (la giacenza diventerebbe " +
                    std::string(c.accepted == 1   ? "-1"
                                : c.accepted == 0 ? "-2"
                                                  : "-0.01") +
                    "). Nessuna modifica è stata salvata.")
          << c.accepted;
      EXPECT_EQ(snapshot(), before) << c.accepted;
    }
    EXPECT_EQ(stock(lot), c.stock) << c.accepted;
  }
}

TEST_F(ReceivingTest, WritesNeedALoggedInUser) {
  // Leaves a lot, a document and a register row, so each command below has a real target and can
  // fail only for the missing user.
  ASSERT_TRUE(receive(delivery({line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)})})));
  // Read while still logged in, to have a payload that would otherwise be saved.
  auto d = listed();
  db.state->with_locked([](auto& f) { f.current_user.reset(); });
  const std::string before = snapshot();
  // The four commands run while the list is built, before the first check. The snapshot after the
  // loop therefore covers their joint effect.
  for (auto r : {receive(delivery({line("A1", food("8001", "M"), 1, 1)})), update(d),
                 call("delete_lot_from_delivery", Json{{"deliveryDocumentId", 1}, {"lotId", 1}}),
                 call("delete_rejected_lot", Json{{"id", 1}})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Nessun utente autenticato");
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(ok("get_rejected_lots").size(), 1u) << "reading needs no user";
}

TEST_F(ReceivingTest, RejectedLotsRegister) {
  EXPECT_EQ(ok("get_rejected_lots"), Json::array());
  ASSERT_TRUE(receive(delivery({line("B1", food("8002", "Ricotta"), 10, 7, {issue(kTypeDamaged)})})));
  // Moves the first row into the past, so that the order of the two does not hang on both being
  // written within the same second.
  exec("UPDATE lots_rejected SET created_at = '2026-03-01 10:00:00'");
  ASSERT_TRUE(receive(delivery({line("C1", food("8003", "Burrata"), 4, 0, {issue(kTypeWarm, "Caldo")})}, "DDT-2")));
  auto reg = ok("get_rejected_lots");
  ASSERT_EQ(reg.size(), 2u);
  EXPECT_EQ(reg[0]["supplier_lot_number"], "C1") << "newest first";
  EXPECT_EQ(reg[0].size(), 19u);
  EXPECT_TRUE(reg[0]["quality_control_lot_id"].is_null());
  // This line belongs to a delivery that was partly accepted, so it has a document and no protocol
  // number.
  EXPECT_EQ(reg[1]["protocol_number"], nullptr);

  const int64_t id = reg[0]["id"];
  auto r = call("delete_rejected_lot", Json{{"id", id}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Lotto rifiutato eliminato.");
  EXPECT_EQ(count("audit_logs", "table_name = 'lots_rejected' AND operation = 'DELETE' AND record_id = " +
                                    std::to_string(id) + " AND user_id = " + std::to_string(user)),
            1);
  auto again = call("delete_rejected_lot", Json{{"id", id}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Record non trovato");
  // Still one: the second, failed deletion leaves no audit row.
  EXPECT_EQ(count("audit_logs", "table_name = 'lots_rejected'"), 1);
}

// Tests the decoding of the payload by itself, without sending it, and then the way back to text.
// The form is strict about types and missing keys and lenient about extra ones.
TEST_F(ReceivingTest, PayloadReading) {
  auto base = delivery({line("A1", food("8001", "Mozzarella"), 10, 10)});
  // The change is applied to a fresh copy of a good payload. An empty failure text means that the
  // altered payload must still decode.
  struct Case {
    std::string name;
    std::function<void(J&)> change;
    std::string failure;  // empty: reads
  };
  // The outcome is accepted in lower case only, but also as an object with a null value. A number
  // given as text is refused, and so is an id written as 1.0, although its value is whole. Unknown
  // keys are passed over. A line may not come as an array that is one value short of the 17 it
  // needs.
  const std::vector<Case> cases = {
      {"outcome in capitals", [](J& d) { d["items"][0]["outcome"] = "Accepted"; },
       "unknown variant `Accepted`, expected one of `accepted`, `partially_accepted`, `rejected`"},
      {"outcome as a unit object",
       [](J& d) {
         d["items"][0]["outcome"] = {{"accepted", nullptr}};
       },
       ""},
      {"no issues key", [](J& d) { d["items"][0].erase("issues"); }, "missing field `issues`"},
      {"received quantity as text", [](J& d) { d["items"][0]["received_quantity"] = "12"; }, "expected f64"},
      {"lot id with a fraction", [](J& d) { d["items"][0]["lot_id"] = 1.0; }, "expected i64"},
      {"unknown keys",
       [](J& d) {
         d["check"] = {{"x", 1}};
         d["items"][0]["food"]["barcode"] = "1";
       },
       ""},
      {"a line given as its 16 first values",
       [](J& d) {
         J arr = J::array();
         for (auto& [k, v] : d["items"][0].items()) arr.push_back(v);  // the line as built has no status_code
         d["items"][0] = arr;
       },
       "struct LotDto with 17 elements"},
  };
  for (const auto& c : cases) {
    J d = base;
    c.change(d);
    auto r = models::decode<models::DeliveryDto>(Json(d));
    if (c.failure.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << c.name;
      // Looks for part of the text only, as the full error may also say where in the payload the
      // fault lies.
      EXPECT_NE(r.error().to_string().find(c.failure), std::string::npos) << c.name << ": " << r.error().to_string();
    }
  }
  // A listed delivery reads back and is written with every key, numbers with a fraction.
  ASSERT_TRUE(receive(base));
  auto l = listed();
  auto back = models::decode<models::DeliveryDto>(l);
  ASSERT_TRUE(back);
  // A whole quantity is written as 10.0, which keeps it a decimal for the reader, and an absent
  // price is written as null and not left out.
  auto text_form = models::to_json_text(*back).text;
  EXPECT_NE(text_form.find("\"received_quantity\":10.0"), std::string::npos) << text_form;
  EXPECT_NE(text_form.find("\"purchase_price\":null"), std::string::npos);
  EXPECT_NE(text_form.find("\"outcome\":\"accepted\""), std::string::npos);
  // The debug form uses the capitalised name of the outcome, while the JSON uses the lower-case
  // one.
  EXPECT_NE(models::debug_text(back->items[0]).find("outcome: Accepted"), std::string::npos);
}

// Barcodes as scanners send them (blanks, a line end) are kept without them, so the same food
// is found again whichever way its code was typed.
TEST_F(ReceivingTest, BarcodesAreKeptTrimmed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 8001234 ", "8001234"}, {"8001234\r\n", "8001234"}, {"\t8001234\n", "8001234"}, {"8001234", "8001234"}};
  // Gives each pass its own lot and document number, so that the passes have only the barcode in
  // common.
  int n = 0;
  for (const auto& [sent, kept] : cases) {
    ++n;
    ASSERT_TRUE(
        receive(delivery({line("T" + std::to_string(n), food(sent, "Ricotta"), 1, 1)}, "DDT-T" + std::to_string(n))))
        << sent;
    // The first pass creates the food and the other three must find it. A code stored or searched
    // with its blanks would make a second food or leave this count at 0.
    EXPECT_EQ(count("foods", "gtin = '" + kept + "'"), 1) << sent;
  }
  // The characters are blank, tab, line feed and carriage return. No stored code may begin or end
  // with one of them.
  EXPECT_EQ(count("foods", "gtin <> trim(gtin, char(32, 9, 10, 13))"), 0);
}

}  // namespace
}  // namespace mirelva::test
