// The template database as the build makes it: sound, at schema version 1, with the read-only
// rows it ships, and with the foreign keys and deletion rules the flows rely on.
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The built template, opened read-only so the test can never change it.
class TemplateFile {
 public:
  TemplateFile() {
    auto path = resource_dir() / "src" / "db" / "mirelva-empty-db.sqlite3";
    // SQLite can hand back a handle even when opening fails, so the result is kept apart from the
    // pointer. Tests must assert ok() before they call rows().
    ok_ = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  }
  // Runs after a failed open too: the handle still has to be released then, and sqlite3_close does
  // nothing with a null pointer.
  ~TemplateFile() { sqlite3_close(db); }
  bool ok() const { return ok_; }

  // Every row of a statement, columns joined with "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) const {
    // Problems are reported as test failures and not returned. Otherwise a broken statement would
    // give an empty list and satisfy a check that expects Rows{}.
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    // When preparing fails SQLite leaves the statement null, so there is nothing to finalize
    // before this early return.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      return out;
    }
    int rc;
    // Steps until something other than a row comes back. That last code is kept, as it tells a
    // finished result from one cut short by an error.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i) line += "|";
        // The text belongs to SQLite and is valid only until the next step, so it is copied into
        // line at once. A null pointer stands for SQL NULL; in the output a stored text "NULL"
        // would look the same.
        auto t = sqlite3_column_text(s, i);
        line += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(line);
    }
    // Has to come before the statement is finalized, while the connection's last error is still
    // this one. The rows read so far are returned all the same.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return out;
  }

 private:
  // Null until the constructor opens the file, and owned by this object, which closes it in its
  // destructor.
  sqlite3* db = nullptr;
  bool ok_ = false;
};

using Rows = std::vector<std::string>;

TEST(SchemaTemplate, IsSoundAtVersionOneAndShipsItsRows) {
  TemplateFile t;
  ASSERT_TRUE(t.ok());
  // SQLite answers a single row "ok" for a sound file and otherwise one row for each problem
  // found, which the failure message would then list.
  EXPECT_EQ(t.rows("PRAGMA integrity_check"), Rows{"ok"});
  EXPECT_EQ(t.rows("PRAGMA foreign_key_check"), Rows{});
  // The version is kept in the file's header, not in a table. The template has to stay at 1 so
  // that the later migration, which creates access_tokens, still applies to it.
  EXPECT_EQ(t.rows("PRAGMA user_version"), Rows{"1"});
  EXPECT_EQ(t.rows("SELECT name FROM sqlite_master WHERE name = 'access_tokens'"), Rows{})
      << "the migration to version 2 creates it";

  // Read-only rows that the flows look up by code or write by id.
  EXPECT_EQ(t.rows("SELECT id, code FROM lot_status ORDER BY id"),
            (Rows{"1|active", "2|quarantined", "3|blocked", "4|recalled", "5|expired"}));
  // Covers both ways of having no description, since a comparison with '' is not true for NULL.
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM lot_status WHERE description IS NULL OR description = ''"), Rows{"0"});
  // Checked by id and not only by code: changing the order in which the template's rows are
  // inserted could keep the codes and still break this.
  EXPECT_EQ(t.rows("SELECT code FROM recall_types WHERE id = 1"), Rows{"quality_control"});
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM recall_types WHERE code = 'supplier' AND name <> ''"), Rows{"1"});
  EXPECT_EQ(t.rows("SELECT id, name FROM food_categories ORDER BY id"), (Rows{"1|food", "2|semi-food"}));
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM allergens"), Rows{"14"});
  // The units a food business records its first delivery in, under their Italian names.
  EXPECT_EQ(t.rows("SELECT id, symbol, name, unit_type, active FROM units_of_measure ORDER BY id"),
            (Rows{"1|kg|Chilogrammo|weight|1", "2|pz|Pezzo|count|1", "3|g|Grammo|weight|1", "4|l|Litro|volume|1",
                  "5|ml|Millilitro|volume|1"}));

  // Lookups and channels: rows offered to the pages, each with a name, in a stable order.
  for (const char* table : {"sale_channels", "cooking_types", "menu_categories", "cooking_techniques"}) {
    // A table name cannot be bound as a parameter, so it is joined into the text. The names come
    // from the fixed list above.
    std::string from = std::string(" FROM ") + table;
    EXPECT_NE(t.rows("SELECT COUNT(*)" + from), Rows{"0"}) << table;
    EXPECT_EQ(t.rows("SELECT COUNT(*)" + from + " WHERE name IS NULL OR trim(name) = ''"), Rows{"0"}) << table;
    // Groups that share a sort_order are what this looks for. Two rows with the same value would
    // leave their order on the page open, so none may exist.
    EXPECT_EQ(t.rows("SELECT COUNT(*) FROM (SELECT sort_order" + from + " GROUP BY sort_order HAVING COUNT(*) > 1)"),
              Rows{"0"})
        << table;
  }
  EXPECT_EQ(t.rows("SELECT COUNT(*) FROM sale_channels WHERE active <> 1"), Rows{"0"});
  // Read by position with SELECT *: the column order is part of the contract.
  EXPECT_EQ(t.rows("SELECT group_concat(name, ',') FROM pragma_table_info('sale_channels')"),
            Rows{"id,code,name,description,active,sort_order"});

  // Tables the users fill, and the label template the label service inserts on first use.
  for (const char* table : {"storage_types", "storage_units", "document_categories", "label_templates", "lots",
                            "inventory_movements", "companies", "foods", "users"})
    EXPECT_EQ(t.rows(std::string("SELECT COUNT(*) FROM ") + table), Rows{"0"}) << table;
}

// Guards readers that take columns by index, where a moved column would give wrong values without
// an error. Just the first count columns are compared, so a new column may be added after them but
// not before or between.
TEST(SchemaTemplate, RowsReadByPositionKeepTheirColumnOrder) {
  TemplateFile t;
  ASSERT_TRUE(t.ok());
  struct Case {
    const char* table;
    int count;  // leading columns that readers take by position
    const char* columns;
  };
  for (const auto& c : std::vector<Case>{
           {"lots", 16,
            "id,lot_uuid,supplier_id,number,food_id,lot_type,production_date,expiration_date,unit_of_measure_id,"
            "temp_detected,temp_expected_min,temp_expected_max,notes,status_id,created_at,created_by"},
           {"storage_units", 8, "id,code,name,room_location,min_temperature,max_temperature,active,created_by"},
           {"quality_controls", 6, "id,protocol_number,inspector_user_id,inspection_date,notes,created_at"},
           {"quality_control_lots", 6, "id,quality_control_id,lot_id,controlled_quantity,accepted_quantity,outcome"},
           {"delivery_control_issues", 13,
            "id,delivery_control_id,lot_id,issue_category_id,issue_type_id,controlled_quantity,accepted_quantity,"
            "rejected_quantity,outcome,description,corrective_action,created_at,created_by"},
           {"lots_rejected", 19,
            "id,delivery_document_id,delivery_document_number,delivery_document_date,lot_id,supplier_id,"
            "supplier_food_barcode,supplier_food_name,supplier_lot_number,received_quantity,rejected_quantity,"
            "unit_of_measure_id,issue_category_id,issue_type_id,description,quality_control_lot_id,protocol_number,"
            "created_at,created_by"},
           {"departments", 7, "id,code,name,description,active,created_at,created_by"},
           {"document_categories", 6, "id,code,name,description,active,sort_order"},
           {"documents", 17,
            "id,document_code,category_id,title,description,file_name,file_path,file_size,mime_type,issue_date,"
            "expiry_date,issuer_name,reference_table,reference_id,active,created_at,created_by"},
       }) {
    auto got = t.rows(std::string("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('") +
                      c.table + "') WHERE cid < " + std::to_string(c.count) + " ORDER BY cid)");
    EXPECT_EQ(got, Rows{c.columns}) << c.table;
  }
  // The lot expiry is never NULL: '' stands for no date.
  EXPECT_EQ(t.rows("SELECT \"notnull\", dflt_value FROM pragma_table_info('lots') WHERE name = 'expiration_date'"),
            Rows{"1|''"});
}

// Deletion rules on a fresh database: history keeps what it names, links go with their owner,
// and a storage unit can go while the records naming it stay.
class SchemaRules : public DispatcherTest {
 protected:
  // Adds the user directly and does not log in. The tests below mostly send SQL to the database,
  // and the remove_outer_food calls are expected to work without a login.
  void SetUp() override {
    user_ = users::add_user(*db.state->pool, {.nick = "mario", .role = "owner", .password_hash = "x"});
    exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
    // The order matters: the supplier becomes company 1 and the customer below company 2, and
    // later statements write these numbers as plain text.
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
    exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Sport')");
    // Becomes food 1, which add_lot and the recipe statements name. It refers to company 1 as its
    // producer, so the companies have to be there first.
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
        "VALUES ('8001', 'Farina', 1, 1, 1, 'IT')");
    lot_ = add_lot("L1");
  }
  int64_t add_lot(const std::string& number) {
    // The number is bound twice, once to build the uuid and once as itself: "L1" gives the uuid
    // "u-L1". Two lots with different numbers thus get different uuids.
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
        "status_id, created_by) VALUES ('u-' || ?, 1, ?, 1, 'incoming', '', 1, 1, ?)",
        number, number, user_);
    // Ids grow with each insert, so the highest one is the row just added.
    return scalar("SELECT MAX(id) FROM lots");
  }
  // Runs a statement and gives whether the database accepted it.
  bool accepted(const std::string& sql) {
    // The connection is taken for this one statement and goes back to the pool on return. The
    // error text is dropped, so false does not say which rule refused: callers need a matching
    // statement that succeeds to make a refusal mean something.
    auto c = db.state->pool->acquire();
    return (*c)->execute(sql).has_value();
  }

  int64_t user_ = 0;
  int64_t lot_ = 0;
};

TEST_F(SchemaRules, RecordsOfALotKeepItFromBeingDeleted) {
  // accepted() takes finished SQL with no parameters, so the ids are put into the text as numbers.
  const std::string u = std::to_string(user_), l = std::to_string(lot_);
  // This sale and the recall, control, incident and delivery document after it are the parents the
  // cases need. Each is the first row of its table, so the cases can name it as 1.
  exec("INSERT INTO sales (customer_id, sale_date) VALUES (2, '2025-01-10')");
  exec("INSERT INTO recalls (recall_code, recall_type, opened_at, reason) VALUES ('RCL-1', 2, '2025-01-11', 'x')");
  exec("INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC-1', 1, 'd')");
  exec(
      "INSERT INTO temperature_incidents (storage_unit_id, detected_at, detected_temperature, description, "
      "responsible_user_id) VALUES (1, '2025-01-12T08:00', 9.5, 'x', 1)");
  exec(
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
      "VALUES ('DDT 1', '2025-01-02', 1, '2025-01-02')");
  struct Case {
    std::string name, insert, remove;
  };
  // Each case has one row that names the lot and the statement that takes it away again. Together
  // they list the kinds of record that keep a lot from being deleted. The incident row names
  // placement 1, which an earlier case has already removed, and is accepted all the same.
  std::vector<Case> cases = {
      {"movimento",
       "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, created_by) "
       "VALUES (" +
           l + ", 'incoming', 5, '2025-01-02 10:00:00', 1, " + u + ")",
       "DELETE FROM inventory_movements"},
      {"collocazione",
       "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (" + l + ", 1, 5, 'd')",
       "DELETE FROM lot_storage"},
      {"riga DDT",
       "INSERT INTO delivery_document_items (delivery_document_id, lot_id, quantity, unit_of_measure_id) "
       "VALUES (1, " +
           l + ", 5, 1)",
       "DELETE FROM delivery_document_items"},
      {"vendita", "INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, " + l + ", 1)",
       "DELETE FROM sale_items"},
      {"controllo qualità",
       "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
       "outcome) VALUES (1, " +
           l + ", 1, 1, 'accepted')",
       "DELETE FROM quality_control_lots"},
      {"storico stato",
       "INSERT INTO lot_status_history (lot_id, old_status, new_status, changed_by) VALUES (" + l + ", 1, 3, " + u +
           ")",
       "DELETE FROM lot_status_history"},
      {"anomalia",
       "INSERT INTO temperature_incident_lots (incident_id, lot_id, lot_storage_id, quantity) VALUES (1, " + l +
           ", 1, 5)",
       "DELETE FROM temperature_incident_lots"},
      {"produzione",
       "INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD-1', " + l +
           ", '2025-01-03')",
       "DELETE FROM production_batches"},
  };
  for (const auto& c : cases) {
    // Without the row in place the refusal below would prove nothing, so a failed insert ends the
    // test.
    ASSERT_TRUE(accepted(c.insert)) << c.name;
    // At this point just one record names the lot, so it alone accounts for the refusal.
    EXPECT_FALSE(accepted("DELETE FROM lots WHERE id = " + l)) << c.name;
    // Needed before the next case: a row left behind would go on holding the lot and hide a
    // missing rule in the cases after it.
    exec(c.remove);
  }
  // A recall link does not hold its lot: the recall list keeps links whose lot is gone.
  ASSERT_TRUE(accepted("INSERT INTO recall_lots (recall_id, lot_id) VALUES (1, " + l + ")"));
  // Succeeds only because each case has cleared its table again. It is also the counterpart to the
  // refusals above: the lot can be deleted once those records are gone.
  EXPECT_TRUE(accepted("DELETE FROM lots WHERE id = " + l)) << "nothing else names it any more";
  // The link is neither removed with the lot nor set to null: it still carries the old id.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM recall_lots WHERE lot_id = " + l), 1);

  // Ids that name no row are refused where the flows write only ids they looked up.
  EXPECT_FALSE(accepted("INSERT INTO sale_items (sale_id, lot_id, quantity) VALUES (1, 999, 1)"));
  EXPECT_FALSE(accepted("INSERT INTO recall_lots (recall_id, lot_id) VALUES (999, 1)"));
  // The sale inserted at the start of the test names company 2, so its deletion is refused in the
  // same way as a lot's.
  EXPECT_FALSE(accepted("DELETE FROM companies WHERE id = 2")) << "a customer that sales name";
}

TEST_F(SchemaRules, LinksFollowTheirOwnerAndUnitsLeaveTheirHistory) {
  exec("INSERT INTO storage_types (name) VALUES ('Frigorifero')");
  exec("INSERT INTO storage_units (code, name, created_by) VALUES ('FR1', 'Frigo 1', ?)", user_);
  // The same pair twice on purpose: the table has no rule against it, and the count below expects
  // both rows.
  exec("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (1, 1), (1, 1)");
  exec("INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) VALUES (?, 1, 5, 'd')", lot_);
  exec(
      "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
      "VALUES (1, ?, '2025-01-01T08:00', 3.5)",
      user_);
  // Storage unit 0 names no row and is accepted. This becomes log 1, which the issue further down
  // hangs on.
  exec(
      "INSERT INTO sanitization_logs (storage_unit_id, sanitization_type, performed_by, performed_at) "
      "VALUES (0, 'daily', ?, '2025-01-01')",
      user_);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type"), 2) << "a repeated link is stored";
  // Has to come before the unit is deleted: that removes the links, and with them what holds the
  // type.
  EXPECT_FALSE(accepted("DELETE FROM storage_types WHERE id = 1")) << "a type that units link";
  // One delete shows both behaviours. The two type links disappear with the unit, while the
  // placement and the temperature reading keep the id of a unit that no longer exists.
  EXPECT_TRUE(accepted("DELETE FROM storage_units WHERE id = 1"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM lot_storage"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 1);

  exec("INSERT INTO sanitization_issues (sanitization_log_id, issue_type_id, description) VALUES (1, 7, 'x')");
  // The issue goes by the database's own rule, since this is a plain DELETE with no command behind
  // it.
  EXPECT_TRUE(accepted("DELETE FROM sanitization_logs WHERE id = 1"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 0);

  // A recipe goes while the menu items naming it stay; its components do not outlive it.
  exec("INSERT INTO recipe (identifier, name, default_unit_of_measure_id) VALUES ('R1', 'Pane', 1)");
  exec("INSERT INTO menus (name, menu_type) VALUES ('Pranzo', 'fisso')");
  exec("INSERT INTO menu_items (menu_id, recipe_id, menu_category_id) VALUES (1, 1, 2)");
  exec("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, 1, 0.5)");
  // The menu item and the component both name the recipe here. The refusal comes from the
  // component, as the delete succeeds below with only the menu item left.
  EXPECT_FALSE(accepted("DELETE FROM recipe WHERE id = 1"));
  // Components are not removed along with the recipe, unlike a unit's type links. Whoever deletes
  // a recipe has to clear them first.
  exec("DELETE FROM recipe_foods");
  EXPECT_TRUE(accepted("DELETE FROM recipe WHERE id = 1"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM menu_items"), 1);
  EXPECT_FALSE(accepted("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, 1, 1)"))
      << "components of a recipe that does not exist";
}

TEST_F(SchemaRules, IdsTheFlowsStoreAsSentAreAccepted) {
  exec("INSERT INTO issue_categories (code, name) VALUES ('T', 'Temperatura')");
  exec("INSERT INTO issue_types (issue_category_id, code, name) VALUES (1, 'T1', 'Alta')");
  exec("INSERT INTO recipe (identifier, name, default_unit_of_measure_id) VALUES ('R1', 'Pane', 1)");
  exec("INSERT INTO menus (name, menu_type) VALUES ('Pranzo', 'fisso')");
  const std::string u = std::to_string(user_);
  // The statements run in order on one database and later ones build on earlier ones: the quality
  // control issue needs the control's lot line, the sanitization issue its log, the first document
  // category 1. The ids 99 and 999 stand for rows that do not exist and 0 for a choice not made. A
  // foreign key added to one of these columns would fail here.
  for (const std::string& sql : std::vector<std::string>{
           // the receiving page sends carrier 0 when no carrier matched
           "INSERT INTO delivery_documents (document_number, document_date, sender_id, carrier_id, received_date) "
           "VALUES ('1', 'd', 1, 0, 'd')",
           // the register copies a refused line's lot id as sent
           "INSERT INTO lots_rejected (delivery_document_number, delivery_document_date, lot_id, supplier_id, "
           "supplier_food_name, supplier_lot_number, received_quantity, rejected_quantity, unit_of_measure_id, "
           "issue_category_id, issue_type_id, created_by) VALUES ('1', 'd', 15, 1, 'Farina', 'X', 10, 10, 1, 1, 1, " +
               u + ")",
           "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
           "VALUES (999, 999, '2025-01-01T08:00', 4)",
           "INSERT INTO temperature_incidents (storage_unit_id, detected_at, detected_temperature, description, "
           "responsible_user_id) VALUES (999, 'd', 9, 'x', 999)",
           "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) VALUES ('QC', 999, 'd')",
           "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
           "outcome) VALUES (1, " +
               std::to_string(lot_) + ", 2, 1, 'partially_accepted')",
           "INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, description, affected_quantity) "
           "VALUES (1, 999, 'x', 1)",
           "INSERT INTO equipment (code, name, equipment_type, department_id) VALUES ('EQ1', 'Forno', 'oven', 99)",
           "INSERT INTO maintenance_plans (equipment_id, storage_unit_id, maintenance_type, interval_days, "
           "responsible_user_id) VALUES (99, 0, 'preventive', 30, 999)",
           "INSERT INTO maintenance_logs (equipment_id, storage_unit_id, maintenance_type, description, performed_by, "
           "performed_at) VALUES (99, 0, 'corrective', 'x', 999, 'd')",
           "INSERT INTO sanitization_plans (name, storage_unit_id, equipment_id, sanitization_type, interval_days, "
           "responsible_user_id) VALUES ('P', 0, 99, 'daily', 1, 999)",
           "INSERT INTO sanitization_logs (sanitization_plan_id, storage_unit_id, equipment_id, sanitization_type, "
           "performed_by, performed_at, verified_by) VALUES (99, 0, 99, 'daily', 999, 'd', 999)",
           "INSERT INTO sanitization_issues (sanitization_log_id, issue_type_id, description, resolved_by) "
           "VALUES (1, 999, 'x', 999)",
           "INSERT INTO document_categories (code, name) VALUES ('CE', 'Certificati')",
           "INSERT INTO documents (category_id, title, file_name, file_path, reference_table, reference_id) "
           "VALUES (1, 't', 'f', 'p', 'lots', 999)",
           "INSERT INTO menu_items (menu_id, recipe_id, menu_category_id) VALUES (1, 999, 1)",
           // a recipe stores its unit, process lookups, component foods and allergens as sent
           "INSERT INTO recipe (identifier, name, default_unit_of_measure_id, tipo_cottura_id, categoria_menu_id, "
           "tecnica_cottura_id) VALUES ('R2', 'Torta', 99, 99, 99, 99)",
           "INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, 999, 1)",
           "INSERT INTO recipe_allergens (recipe_id, allergen_id) VALUES (1, 999)",
           "INSERT INTO sales (customer_id, sale_date) VALUES (2, NULL)",
       })
    EXPECT_TRUE(accepted(sql)) << sql;
  // A menu item keeps a course id that names no course (listed with an empty course name), but
  // never a menu that does not exist.
  EXPECT_TRUE(accepted("INSERT INTO menu_items (menu_id, recipe_id, menu_category_id) VALUES (1, 1, 99)"));
  // Same recipe and a valid course, so only menu 99 can be the cause: the menu is the one id of
  // the three that has to exist.
  EXPECT_FALSE(accepted("INSERT INTO menu_items (menu_id, recipe_id, menu_category_id) VALUES (99, 1, 1)"));
  // A document keeps a category id that names no category, or none at all: the register lists it.
  EXPECT_TRUE(accepted("INSERT INTO documents (category_id, title, file_name, file_path) VALUES (99, 't', 'f', 'p')"));
  // NULL is tried apart from 99 because a NOT NULL rule would refuse it even where the id itself
  // is not checked.
  EXPECT_TRUE(
      accepted("INSERT INTO documents (category_id, title, file_name, file_path) VALUES (NULL, 't', 'f', 'p')"));
  // The loop above has already stored the code CE. The name differs, so it is the repeated code
  // that is refused.
  EXPECT_FALSE(accepted("INSERT INTO document_categories (code, name) VALUES ('CE', 'Altro')"));
}

// The adjacent literals join into one string. The test compares it with the error as a bare JSON
// string, not wrapped by message() as the refusals of the sanitization commands are.
constexpr const char* kFoodInUse =
    "Impossibile eliminare questo alimento: risulta utilizzato in lotti, ricette o produzioni. Rimuovi prima i "
    "relativi riferimenti.";

TEST_F(SchemaRules, RemoveOuterFoodRefusesFoodsThatLotsRecipesOrCompositionsUse) {
  // Gives each food its own gtin and a name made from it, as "9001" gives "Alimento 9001", and
  // returns the new row's id as the highest in the table.
  auto add_food = [&](const std::string& gtin) {
    exec(
        "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
        "VALUES (?, 'Alimento ' || ?, 1, 1, 1, 'IT')",
        gtin, gtin);
    return scalar("SELECT MAX(id) FROM foods");
  };
  exec("INSERT INTO recipe (identifier, name, default_unit_of_measure_id) VALUES ('R1', 'Pane', 1)");
  // The other side of the two composition cases: once the parent of the food under test, once its
  // component. It is never the food being removed.
  int64_t other = add_food("9000");

  int64_t unused = add_food("9001");
  // An allergen link does not count as a use. The food can still be removed, and the check below
  // expects the link to be gone with it.
  exec("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, 1)", unused);
  EXPECT_EQ(ok("remove_outer_food", {{"foodId", unused}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE id = ?", unused), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM food_allergens WHERE food_id = ?", unused), 0);

  struct Case {
    // A numbered parameter keeps the place of the food free: it is the first column in one
    // composition case and the second in the other, yet the loop binds one id in the same way.
    std::string name, insert;  // the insert names the food as ?1
  };
  // The last two cases use the same table from both sides. A food is in use as a component of
  // another food and also when it has components itself, so a check on one column would miss one
  // of them.
  std::vector<Case> cases = {
      {"lotto",
       "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
       "status_id, created_by) VALUES ('u', 1, 'L9', ?1, 'incoming', '2025-02-01', 1, 1, " +
           std::to_string(user_) + ")"},
      {"componente di ricetta", "INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (1, ?1, 0.2)"},
      {"componente di un composto",
       "INSERT INTO food_components (parent_food_id, component_food_id) VALUES (" + std::to_string(other) + ", ?1)"},
      {"composto",
       "INSERT INTO food_components (parent_food_id, component_food_id) VALUES (?1, " + std::to_string(other) + ")"},
  };
  for (const auto& c : cases) {
    // The distance from the start of the vector is the case's index, giving the gtins "910" to
    // "913". This works only while c is a reference into cases; a copy would have an unrelated
    // address. A new food for each case keeps one case's use from causing the next one's refusal.
    int64_t id = add_food("91" + std::to_string(&c - cases.data()));
    exec(c.insert, id);
    EXPECT_EQ(err("remove_outer_food", {{"foodId", id}}), Json(kFoodInUse)) << c.name;
    // The refusal has to leave the food in place: an error answered after the row was deleted
    // would fail here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM foods WHERE id = ?", id), 1) << c.name;
  }
}

}  // namespace
}  // namespace mirelva::test
