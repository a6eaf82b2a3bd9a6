// Menus through the dispatcher on a real temporary database: validation, create, update and soft
// delete with their audit rows and transactions, the order and names of the dishes, the list and
// the read by id, and the user check of the writes.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Sends menu payloads built by menu() and item() through the dispatcher and compares the answers
// with the menus, menu_items and audit_logs tables. SetUp logs in and creates three recipes whose
// ids the payloads use; tests about the user check log out again. Writes answer with the menu as
// read back, so one answer can be compared whole with a later read. written() and audit_rows()
// show whether a refused write left anything behind.
class MenusTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    user = login("admin");
    // Has to come before the recipes, since add_recipe writes unit id 1, which is this row.
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    pasta = add_recipe("Carbonara");
    soup = add_recipe("Minestrone");
    cake = add_recipe("Tiramisù");
  }
  int64_t add_recipe(const std::string& name) {
    exec("INSERT INTO recipe (identifier, name, default_unit_of_measure_id) VALUES (?, ?, 1)", "R-" + name, name);
    return scalar("SELECT MAX(id) FROM recipe");
  }
  // The item id is sent as 0, while answers carry the id given on insert. With no price given,
  // null is sent and the key stays present.
  static Json item(int64_t recipe, int64_t category, int64_t order = 1, Json price = nullptr) {
    return {{"id", 0},
            {"recipe_id", recipe},
            {"menu_category_id", category},
            {"sort_order", order},
            {"portion_price", price},
            {"notes", nullptr}};
  }
  // The defaults make a payload that create_menu accepts. Updates pass the real id; creates can
  // leave 0, because the id sent is not used for them.
  static Json menu(const std::string& name, Json items = Json::array(), const std::string& type = "carta",
                   int64_t id = 0, int64_t active = 1) {
    return {{"id", id},
            {"name", name},
            {"menu_type", type},
            {"description", "Pranzi"},
            {"notes", nullptr},
            {"valid_from", "2026-03-01"},
            {"valid_to", nullptr},
            {"active", active},
            {"items", std::move(items)}};
  }
  Json create(Json m) { return ok("create_menu", {{"menu", std::move(m)}}); }
  int64_t audit_rows(const std::string& operation, int64_t id) {
    // The filter includes the logged-in user, so a row written under another user, or none, is not
    // counted. The record id is bound as text.
    return scalar(
        "SELECT COUNT(*) FROM audit_logs WHERE table_name = 'menus' AND operation = ? AND record_id = ? "
        "AND user_id = ?",
        operation, std::to_string(id), user);
  }
  // Every row a menu write touches.
  int64_t written() {
    // One sum is enough to see rows added or removed by a refused write. It misses edits in place
    // and a removal balanced by an insert, so the failed update is also checked by comparing the
    // whole menu.
    return scalar(
        "SELECT (SELECT COUNT(*) FROM menus) + (SELECT COUNT(*) FROM menu_items) + "
        "(SELECT COUNT(*) FROM audit_logs WHERE table_name = 'menus')");
  }
  // Item inserts with sort order 666 fail, as a refused row would.
  void refuse_order_666() {
    // In SQLite, ABORT undoes the failing statement but keeps the earlier ones of the same
    // transaction. Menu and item rows already written therefore disappear only if the service
    // rolls back itself.
    exec(
        "CREATE TRIGGER refuse_666 BEFORE INSERT ON menu_items WHEN NEW.sort_order = 666 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }

  int64_t user = 0, pasta = 0, soup = 0, cake = 0;
};

TEST_F(MenusTest, ValidationTakesNameThenTypeThenTheFirstBadItemAndWritesNothing) {
  const Json good = item(pasta, 2);
  struct Case {
    Json menu;
    const char* message;
  };
  // Several cases break more than one rule to show which message wins. No-break and ideographic
  // spaces count as blank in a name; types must match exactly, capitals and trailing blank
  // included. Items are taken in payload order, recipe before category: (0, 0) ahead of (5, 0)
  // complains about the dish, the reverse order about the category. Ids below 1 are refused.
  const std::vector<Case> cases = {
      {menu("   "), "Indica un nome per il menù"},
      {menu("\u00a0\t\u3000"), "Indica un nome per il menù"},
      {menu("", Json::array({item(0, 0)}), "Carta"), "Indica un nome per il menù"},
      {menu("Pranzo", Json::array(), "Carta"), "Tipo di menù non valido"},
      {menu("Pranzo", Json::array(), "carta "), "Tipo di menù non valido"},
      {menu("Pranzo", Json::array(), ""), "Tipo di menù non valido"},
      {menu("Pranzo", Json::array({item(0, 1)}), "buffet"), "Tipo di menù non valido"},
      {menu("Pranzo", Json::array({good, item(0, 0), item(5, 0)})), "Seleziona una portata valida"},
      {menu("Pranzo", Json::array({good, item(5, 0), item(0, 0)})), "Indica la categoria della portata"},
      {menu("Pranzo", Json::array({item(-3, 1)})), "Seleziona una portata valida"},
      {menu("Pranzo", Json::array({item(pasta, -1)})), "Indica la categoria della portata"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err("create_menu", {{"menu", c.menu}}), (Json{{"message", c.message}})) << c.menu.dump();
    // These payloads carry id 0, which has no row. Getting the validation message and not "Record
    // non trovato" shows that validation comes before the lookup.
    EXPECT_EQ(err("update_menu", {{"menu", c.menu}}), (Json{{"message", c.message}})) << c.menu.dump();
  }
  EXPECT_EQ(written(), 0);

  // Every code of the five is accepted; the name needs one character and keeps its blanks.
  for (const char* type : {"carta", "fisso", "degustazione", "stagionale", "evento"})
    EXPECT_EQ(create(menu(" x ", Json::array(), type))["name"], " x ");
}

TEST_F(MenusTest, CreateAssignsIdAndActiveWritesItemsAndAnAuditRowAndAnswersTheMenuReadBack) {
  // Id 42 and active 0 are sent on purpose: a create must ignore both, giving a new id and an
  // active menu. The price 12 is sent as an integer to see it come back as 12.0.
  Json m = menu("  Pranzo di lavoro ", Json::array({item(pasta, 2, 1, 12), item(cake, 6, 1, 4.5)}), "fisso", 42, 0);
  m["items"][1]["notes"] = "senza caffè";
  Json r = create(m);
  EXPECT_EQ(keys(r), (std::vector<std::string>{"id", "name", "menu_type", "description", "notes", "valid_from",
                                               "valid_to", "active", "created_at", "items"}));
  const int64_t id = r["id"];
  EXPECT_NE(id, 42);
  EXPECT_EQ(r["name"], "  Pranzo di lavoro ");
  EXPECT_EQ(r["menu_type"], "fisso");
  EXPECT_EQ(r["description"], "Pranzi");
  EXPECT_EQ(r["notes"], nullptr);
  EXPECT_EQ(r["valid_from"], "2026-03-01");
  EXPECT_EQ(r["valid_to"], nullptr);
  EXPECT_EQ(r["active"], 1);
  // The answer has to carry the timestamp stored in the row, not one taken separately while
  // answering.
  EXPECT_EQ(r["created_at"], text("SELECT created_at FROM menus WHERE id = ?", id));
  EXPECT_FALSE(r["created_at"].get<std::string>().empty());
  ASSERT_EQ(r["items"].size(), 2u);
  EXPECT_EQ(keys(r["items"][0]),
            (std::vector<std::string>{"id", "recipe_id", "recipe_name", "menu_category_id", "menu_category_name",
                                      "sort_order", "portion_price", "notes"}));
  EXPECT_EQ(r["items"][0]["recipe_name"], "Carbonara");
  EXPECT_EQ(r["items"][0]["menu_category_name"], "Primi piatti");
  // A whole price keeps its decimal point.
  EXPECT_TRUE(r["items"][0]["portion_price"].is_number_float());
  // 12 and 12.0 compare equal as JSON numbers, so the printed text is checked as well.
  EXPECT_EQ(r["items"][0]["portion_price"].dump(), "12.0");
  EXPECT_EQ(r["items"][1]["portion_price"], 4.5);
  EXPECT_EQ(r["items"][1]["notes"], "senza caffè");

  EXPECT_EQ(scalar("SELECT created_by FROM menus WHERE id = ?", id), user);
  EXPECT_EQ(audit_rows("INSERT", id), 1);

  // A menu without dishes answers an empty list.
  EXPECT_EQ(create(menu("Cena"))["items"], Json::array());
}

TEST_F(MenusTest, UpdateRewritesTheMenuReplacesItsItemsAndIsAuditedEvenWhenNothingChanges) {
  Json created = create(menu("Pranzo", Json::array({item(pasta, 2), item(soup, 1)})));
  const int64_t id = created["id"];
  // Items come back by category, so index 0 is the soup in category 1 although the pasta was sent
  // first. The same holds after the update, so the two ids compared below belong to the same dish.
  const int64_t first_item = created["items"][0]["id"];

  Json m = menu("Pranzo", Json::array({item(pasta, 2), item(soup, 1)}), "carta", id, 1);
  Json same = ok("update_menu", {{"menu", m}});
  EXPECT_EQ(same["items"].size(), 2u);
  // Even an unchanged update replaces the item rows, so an item id must not be kept across
  // updates.
  EXPECT_GT(same["items"][0]["id"].get<int64_t>(), first_item) << "the items were inserted anew";
  EXPECT_EQ(audit_rows("UPDATE", id), 1);
  EXPECT_EQ(scalar("SELECT updated_by FROM menus WHERE id = ?", id), user);
  EXPECT_TRUE(text("SELECT updated_at FROM menus WHERE id = ?", id).has_value());
  // The update may touch updated_at and updated_by, but the creation time has to survive.
  EXPECT_EQ(same["created_at"], created["created_at"]);

  // active is written as sent; the items become exactly the payload's.
  m["name"] = "Pranzo estivo";
  m["active"] = 0;
  m["items"] = Json::array({item(cake, 6, 3, 5)});
  Json changed = ok("update_menu", {{"menu", m}});
  EXPECT_EQ(changed["name"], "Pranzo estivo");
  EXPECT_EQ(changed["active"], 0);
  ASSERT_EQ(changed["items"].size(), 1u);
  EXPECT_EQ(changed["items"][0]["recipe_name"], "Tiramisù");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM menu_items WHERE menu_id = ?", id), 1);
  EXPECT_EQ(audit_rows("UPDATE", id), 2);
  // Sending active 1 brings an inactive menu back, so update_menu can also reverse a soft delete.
  m["active"] = 1;
  EXPECT_EQ(ok("update_menu", {{"menu", m}})["active"], 1);

  // An id with no row: nothing written, no audit row.
  const int64_t before = written();
  // The payload is valid apart from its id, so it passes validation and the refusal comes from the
  // missing row.
  EXPECT_EQ(err("update_menu", {{"menu", menu("Altro", Json::array({item(pasta, 1)}), "carta", 999)}}),
            (Json{{"message", "Record non trovato"}}));
  EXPECT_EQ(written(), before);
}

TEST_F(MenusTest, DeleteIsSoftRepeatableAuditedEachTimeAndKeepsTheItems) {
  const int64_t id = create(menu("Pranzo", Json::array({item(pasta, 2)})))["id"];
  EXPECT_EQ(ok("delete_menu", {{"menuId", id}}), nullptr);
  // A menu that is already inactive still counts as found: the second delete succeeds and adds its
  // own audit row.
  EXPECT_EQ(ok("delete_menu", {{"menuId", id}}), nullptr);
  EXPECT_EQ(audit_rows("DELETE", id), 2);
  Json list = ok("get_menus");
  // Inactive menus stay in the list with their dishes, so callers have to look at active
  // themselves.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["active"], 0);
  EXPECT_EQ(list[0]["items"].size(), 1u);

  const int64_t before = written();
  EXPECT_EQ(err("delete_menu", {{"menuId", 999}}), (Json{{"message", "Record non trovato"}}));
  EXPECT_EQ(written(), before);
}

TEST_F(MenusTest, AFailingItemLeavesNothingOfACreateAndTheWholeMenuBeforeAnUpdate) {
  refuse_order_666();
  // The good item comes first and the refused one second, so the failure strikes after there is
  // something to undo.
  EXPECT_EQ(err("create_menu", {{"menu", menu("Pranzo", Json::array({item(pasta, 2), item(soup, 1, 666)}))}}),
            (Json{{"message", kReadError}}));
  EXPECT_EQ(written(), 0);

  Json created = create(menu("Cena", Json::array({item(pasta, 2), item(soup, 1)})));
  const int64_t id = created["id"];
  const int64_t before = written();
  // Name, type, active and items all differ from the stored menu, so any part of the update that
  // survived would show in the final comparison.
  Json m = menu("Cena nuova", Json::array({item(cake, 6), item(soup, 1, 666)}), "evento", id, 0);
  EXPECT_EQ(err("update_menu", {{"menu", m}}), (Json{{"message", kReadError}}));
  EXPECT_EQ(written(), before);
  EXPECT_EQ(audit_rows("UPDATE", id), 0);
  // Comparing with the answer of the create also covers the item ids: had the old items been
  // deleted and inserted again, the ids could differ.
  EXPECT_EQ(ok("get_menu_by_id", {{"menuId", id}}), created) << "row and items as they were, same item ids";
}

TEST_F(MenusTest, ItemsComeByCategoryThenOrderThenIdWithOrphansHiddenAndUnknownCoursesNamedEmpty) {
  // Soup and pasta tie on category 1 and order 9. The soup was sent earlier, so it has the lower
  // id and comes first. A recipe may appear more than once in a menu, and category 99, which has
  // no row, is accepted.
  Json r = create(menu("Pranzo", Json::array({item(pasta, 3, 1), item(soup, 1, 9), item(cake, 1, 2), item(pasta, 1, 9),
                                              item(soup, 99, 1)})));
  std::vector<std::tuple<int64_t, int64_t, int64_t>> got;
  for (const auto& i : r["items"]) got.emplace_back(i["menu_category_id"], i["sort_order"], i["recipe_id"]);
  EXPECT_EQ(got, (std::vector<std::tuple<int64_t, int64_t, int64_t>>{
                     {1, 2, cake}, {1, 9, soup}, {1, 9, pasta}, {3, 1, pasta}, {99, 1, soup}}));
  EXPECT_EQ(r["items"][4]["menu_category_name"], "");

  // A recipe removed: its dishes leave every answer but stay in the table.
  exec("DELETE FROM recipe WHERE id = ?", soup);
  const int64_t id = r["id"];
  Json again = ok("get_menu_by_id", {{"menuId", id}});
  // The soup was on two of the five items, so three remain visible while the table still holds
  // five.
  ASSERT_EQ(again["items"].size(), 3u);
  for (const auto& i : again["items"]) EXPECT_NE(i["recipe_id"], soup);
  EXPECT_EQ(ok("get_menus")[0]["items"], again["items"]);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM menu_items WHERE menu_id = ?", id), 5);
}

TEST_F(MenusTest, ListPutsActiveMenusFirstThenByNameAndReadByIdAnswersTheMenuOrTheReadError) {
  EXPECT_EQ(ok("get_menus"), Json::array());
  const int64_t starters = create(menu("Antipasti"))["id"];
  // Created out of alphabetical order, so a list in insertion order would fail. Antipasti would
  // come first by name, but being inactive it goes behind both active menus.
  create(menu("Zuppe"));
  create(menu("Bevande"));
  ok("delete_menu", {{"menuId", starters}});
  std::vector<std::string> names;
  for (const auto& m : ok("get_menus")) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bevande", "Zuppe", "Antipasti"}));

  Json created = create(menu("Cena", Json::array({item(pasta, 2, 1, 9.5)})));
  EXPECT_EQ(ok("get_menu_by_id", {{"menuId", created["id"]}}), created);
  // An unknown id gives the general read error here, whereas update and delete say "Record non
  // trovato". The cause goes to the log, which the next check looks for.
  EXPECT_EQ(err("get_menu_by_id", {{"menuId", 999}}), (Json{{"message", kReadError}}));
  EXPECT_TRUE(logged("no rows returned by a query that expected to return at least one row"));
}

TEST_F(MenusTest, WritesCheckTheUserBeforeValidatingAndTheDispatcherReadsThePayloadFirst) {
  logout();
  // The blank name and the wrong type would each be refused by validation, so the user message
  // proves that the user check comes first. The delete names a menu that does not exist, for the
  // same reason.
  const Json bad = menu("  ", Json::array(), "Carta");
  EXPECT_EQ(err("create_menu", {{"menu", bad}}), (Json{{"message", "Nessun utente autenticato"}}));
  EXPECT_EQ(err("update_menu", {{"menu", bad}}), (Json{{"message", "Nessun utente autenticato"}}));
  EXPECT_EQ(err("delete_menu", {{"menuId", 1}}), (Json{{"message", "Nessun utente autenticato"}}));
  // The reads need nobody.
  EXPECT_EQ(ok("get_menus"), Json::array());

  // A payload that does not decode is refused before the user is looked at.
  Json no_active = menu("Pranzo");
  // Still logged out, so an answer about the missing field, and not about the user, shows that
  // decoding happens earlier. These errors are bare strings, unlike the message objects above.
  no_active.erase("active");
  EXPECT_EQ(err("create_menu", {{"menu", no_active}}),
            Json("invalid args `menu` for command `create_menu`: missing field `active`"));
  Json flag = menu("Pranzo");
  // active is a number in the payload, and a JSON boolean is not converted to 0 or 1.
  flag["active"] = true;
  EXPECT_NE(err("create_menu", {{"menu", flag}}).get<std::string>().find("expected i64"), std::string::npos);
  EXPECT_NE(err("create_menu", {{"menu", "Pranzo"}}).get<std::string>().find("expected struct MenuDto"),
            std::string::npos);
  EXPECT_NE(err("update_menu", {{"menu", menu("Pranzo", Json::array({7}))}})
                .get<std::string>()
                .find("expected struct MenuItemDto"),
            std::string::npos);
  EXPECT_EQ(written(), 0);
}

}  // namespace
}  // namespace mirelva::test
