/*
 * Stores recipes with their components and allergens, and production batches with the lots they
 * consumed, on the caller's connection. Base selects are written once and extended with a filter
 * or an order, so single and list reads decode the same columns. Parent and child rows are written
 * by separate calls: the parent goes first because its new id links the children, and only a
 * transaction of the caller makes the set atomic. A batch reaches its food through its output lot.
 * The paged batch read runs two statements: one picks the keys, the other streams their rows as
 * JSON.
 */
#include "repositories/own_food_repository.h"

#include "db/rows.h"
#include "models/json_writer.h"

namespace mirelva::repositories::own_food_repository {
namespace {

using models::DbLookup;
using models::DbRecipe;
using models::DbRecipeFood;

// Decoder of the counting and existence queries; it reads the first column by position, so they
// need no alias.
DbResult<int64_t> first_int(const db::Row& r) { return r.int64(0); }

// The 21 columns of DbRecipe, in its field order, over `recipe r` joined to its unit `um`.
const std::string& select_recipes() {
  // The LEFT JOIN keeps a recipe that has no matching unit, and COALESCE turns the null name and
  // symbol into ''. An inner join would drop such recipes from both the single and the list read.
  static const std::string sql =
      "SELECT r.id, r.identifier, r.name, r.gtin, r.default_unit_of_measure_id, r.description, r.shelf_life_days, "
      "r.storage_min_temp, r.storage_max_temp, r.sale_price, COALESCE(um.name, '') AS um_name, "
      "COALESCE(um.symbol, '') AS um_symbol, r.maturazione_ore, r.pastorizzazione_celsius, "
      "r.idratazione_percentuale, r.lievitazione_ore, r.temperatura_forno_celsius, r.tipo_cottura_id, r.porzioni, "
      "r.categoria_menu_id, r.tecnica_cottura_id "
      "FROM recipe r LEFT JOIN units_of_measure um ON um.id = r.default_unit_of_measure_id";
  return sql;
}

// Components with their food and that food's default unit. A component whose food is gone is
// dropped by the inner join; one whose food has no unit stays, with null name and symbol, which
// are passed on here rather than turned into ''. The unit has to come from the food, since
// create_recipe_food stores a bare quantity.
const std::string& select_recipe_foods() {
  static const std::string sql =
      "SELECT rf.id, rf.recipe_id, rf.food_id, rf.food_quantity, f.name AS food_name, f.gtin, "
      "f.default_unit_of_measure_id, um.name AS um_name, um.symbol AS um_symbol "
      "FROM recipe_foods rf JOIN foods f ON f.id = rf.food_id "
      "LEFT JOIN units_of_measure um ON um.id = f.default_unit_of_measure_id";
  return sql;
}

// Shared by the three process lookups. The select passed in must list id, name, description and
// sort_order in this order, to match DbLookup.
Result<std::vector<DbLookup>> lookup(db::Connection& c, const std::string& sql) {
  return TRY(c.query(sql, db::decode_row<DbLookup>));
}

}  // namespace

Result<std::optional<DbRecipe>> get_recipe_by_id(db::Connection& c, int64_t recipe_id) {
  static const std::string sql = select_recipes() + " WHERE r.id = ?";
  return TRY(c.query_optional(sql, db::decode_row<DbRecipe>, recipe_id));
}

Result<std::vector<DbRecipe>> get_all_recipes(db::Connection& c) {
  static const std::string sql = select_recipes() + " ORDER BY r.name";
  return TRY(c.query(sql, db::decode_row<DbRecipe>));
}

Result<std::vector<DbRecipeFood>> get_recipe_foods(db::Connection& c, int64_t recipe_id) {
  static const std::string sql = select_recipe_foods() + " WHERE rf.recipe_id = ? ORDER BY f.name";
  return TRY(c.query(sql, db::decode_row<DbRecipeFood>, recipe_id));
}

Result<std::vector<DbRecipeFood>> get_all_recipe_foods(db::Connection& c) {
  // Sorting by recipe id first keeps the components of one recipe adjacent, so a reader can split
  // the list in one pass.
  static const std::string sql = select_recipe_foods() + " ORDER BY rf.recipe_id, f.name";
  return TRY(c.query(sql, db::decode_row<DbRecipeFood>));
}

Result<std::vector<models::RecipeAllergen>> get_recipe_allergens(db::Connection& c, int64_t recipe_id) {
  return TRY(
      c.query("SELECT ra.allergen_id, a.name FROM recipe_allergens ra JOIN allergens a ON a.id = ra.allergen_id "
              "WHERE ra.recipe_id = ? ORDER BY a.name",
              db::decode_row<models::RecipeAllergen>, recipe_id));
}

Result<std::vector<models::DbRecipeAllergen>> get_all_recipe_allergens(db::Connection& c) {
  return TRY(c.query(
      "SELECT ra.recipe_id, ra.allergen_id, a.name FROM recipe_allergens ra JOIN allergens a ON a.id = ra.allergen_id "
      "ORDER BY ra.recipe_id, a.name",
      db::decode_row<models::DbRecipeAllergen>));
}

Result<int64_t> create_recipe(db::Connection& c, const std::string& identifier, const models::RecipeDto& r,
                              const models::RecipeProcessParamsDto& p, int64_t user_id) {
  // The user is bound twice, as creator and as first updater, so updated_by is filled from the
  // start. The identifier is a separate argument and not a field taken from the payload.
  TRY(
      c.execute("INSERT INTO recipe (identifier, name, gtin, default_unit_of_measure_id, description, shelf_life_days, "
                "storage_min_temp, storage_max_temp, sale_price, maturazione_ore, pastorizzazione_celsius, "
                "idratazione_percentuale, lievitazione_ore, temperatura_forno_celsius, tipo_cottura_id, porzioni, "
                "categoria_menu_id, tecnica_cottura_id, created_by, updated_by) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                identifier, r.name, r.gtin, r.default_unit_of_measure_id, r.description, r.shelf_life_days,
                r.storage_min_temp, r.storage_max_temp, r.sale_price, p.maturazione_ore, p.pastorizzazione_celsius,
                p.idratazione_percentuale, p.lievitazione_ore, p.temperatura_forno_celsius, p.tipo_cottura_id,
                p.porzioni, p.categoria_menu_id, p.tecnica_cottura_id, user_id, user_id));
  // Reached only when the insert succeeded, because TRY returns early on an error; an id left by
  // an earlier insert is therefore not mistaken for this one.
  return c.last_insert_rowid();
}

Result<int64_t> update_recipe(db::Connection& c, const models::RecipeDto& r, const models::RecipeProcessParamsDto& p,
                              int64_t user_id) {
  // The identifier and created_by are absent from the SET list and keep the values given at
  // creation. An absent value in the payload does not mean "leave as is": each listed column is
  // overwritten. An unknown id changes 0 rows and is no error here, so the caller has to check the
  // count.
  return TRY(c.execute(
      "UPDATE recipe SET name = ?, gtin = ?, default_unit_of_measure_id = ?, description = ?, shelf_life_days = ?, "
      "storage_min_temp = ?, storage_max_temp = ?, sale_price = ?, maturazione_ore = ?, "
      "pastorizzazione_celsius = ?, idratazione_percentuale = ?, lievitazione_ore = ?, "
      "temperatura_forno_celsius = ?, tipo_cottura_id = ?, porzioni = ?, categoria_menu_id = ?, "
      "tecnica_cottura_id = ?, updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
      r.name, r.gtin, r.default_unit_of_measure_id, r.description, r.shelf_life_days, r.storage_min_temp,
      r.storage_max_temp, r.sale_price, p.maturazione_ore, p.pastorizzazione_celsius, p.idratazione_percentuale,
      p.lievitazione_ore, p.temperatura_forno_celsius, p.tipo_cottura_id, p.porzioni, p.categoria_menu_id,
      p.tecnica_cottura_id, user_id, r.id));
}

Result<void> create_recipe_food(db::Connection& c, int64_t recipe_id, int64_t food_id, double quantity) {
  TRY(c.execute("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (?, ?, ?)", recipe_id, food_id,
                quantity));
  return {};
}

Result<void> create_recipe_allergen(db::Connection& c, int64_t recipe_id, int64_t allergen_id) {
  TRY(c.execute("INSERT INTO recipe_allergens (recipe_id, allergen_id) VALUES (?, ?)", recipe_id, allergen_id));
  return {};
}

Result<void> delete_recipe_foods(db::Connection& c, int64_t recipe_id) {
  // Matching no row is a success too, so this can precede the inserts of a new component list even
  // when the recipe had none.
  TRY(c.execute("DELETE FROM recipe_foods WHERE recipe_id = ?", recipe_id));
  return {};
}

Result<void> delete_recipe_allergens(db::Connection& c, int64_t recipe_id) {
  TRY(c.execute("DELETE FROM recipe_allergens WHERE recipe_id = ?", recipe_id));
  return {};
}

Result<void> delete_recipe(db::Connection& c, int64_t recipe_id) {
  // Names only the recipe row; components and allergens have their own deletes above. The number
  // of deleted rows is dropped, so an unknown id looks the same as a deleted recipe.
  TRY(c.execute("DELETE FROM recipe WHERE id = ?", recipe_id));
  return {};
}

Result<int64_t> count_recipe_productions(db::Connection& c, int64_t recipe_id) {
  // A batch holds no recipe id, so the path is batch, output lot, food, then the food's
  // source_recipe_id. Batches are counted, not lots or quantities.
  auto n = TRY(c.query_optional(
      "SELECT COUNT(*) FROM production_batches JOIN lots ON lots.id = production_batches.output_lot_id "
      "JOIN foods ON foods.id = lots.food_id WHERE foods.source_recipe_id = ?",
      first_int, recipe_id));
  // COUNT(*) without GROUP BY gives one row even when nothing matches, so the 0 is only a fallback
  // for the optional.
  return n.value_or(0);
}

// ------------------------------------------------------------------------------ production batches

namespace {
// The batch query in the field order of ProductionBatchSummary; '' as expiry reads as none.
const std::string& select_batches() {
  // The output quantity comes from the 'production_output' movements of the lot. The join is a
  // LEFT JOIN, so a batch without such a movement still appears, with a null quantity, and a batch
  // with two of them gives two rows. The type test belongs in the ON clause: in a WHERE it would
  // drop the batches without a movement.
  static const std::string sql =
      "SELECT pb.id AS batch_id, pb.batch_code, pb.production_date, f.id AS food_id, f.name AS food_name, "
      "f.gtin AS food_gtin, pb.output_lot_id, l.number AS output_lot_number, im.quantity AS output_quantity, "
      "NULLIF(l.expiration_date, '') AS output_expiration_date, um.symbol AS um_symbol, pb.notes, pb.created_at "
      "FROM production_batches pb JOIN lots l ON l.id = pb.output_lot_id JOIN foods f ON f.id = l.food_id "
      "LEFT JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'production_output' "
      "LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id";
  return sql;
}
}  // namespace

Result<int64_t> create_production_batch(db::Connection& c, const std::string& batch_code, int64_t output_lot_id,
                                        const std::string& production_date, int64_t responsible_user_id) {
  TRY(c.execute(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date, responsible_user_id, notes) "
      "VALUES (?, ?, ?, ?, NULL)",
      batch_code, output_lot_id, production_date, responsible_user_id));
  return c.last_insert_rowid();
}

Result<bool> batch_code_exists(db::Connection& c, const std::string& batch_code) {
  auto n =
      TRY(c.query_optional("SELECT 1 FROM production_batches WHERE batch_code = ? LIMIT 1", first_int, batch_code));
  // The selected 1 is a placeholder; whether a row came back is the answer, and LIMIT 1 stops at
  // the first match.
  return n.has_value();
}

Result<void> create_production_batch_ingredient(db::Connection& c, int64_t batch_id, int64_t source_lot_id,
                                                double quantity, std::optional<int64_t> unit_of_measure_id) {
  TRY(c.execute(
      "INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity, unit_of_measure_id) "
      "VALUES (?, ?, ?, ?)",
      batch_id, source_lot_id, quantity, unit_of_measure_id));
  return {};
}

namespace {
// Newest first; the rows of a batch with several output movements by movement.
constexpr std::string_view kBatchOrder = " ORDER BY pb.created_at DESC, pb.id DESC, im.id";
}  // namespace

Result<std::vector<models::ProductionBatchSummary>> get_production_batches(db::Connection& c) {
  // The explicit std::string is needed because the standard library has no `+` for a string and a
  // string_view before C++26.
  static const std::string sql = select_batches() + std::string(kBatchOrder);
  return TRY(c.query(sql, db::decode_row<models::ProductionBatchSummary>));
}

Result<models::TextPage<models::ProductionBatchKey>> get_production_batches_after(
    db::Connection& c, const models::ProductionBatchKey* after, int64_t batches) {
  // The keys of the page's batches on the creation time's index, then their rows.
  static const std::string first_keys =
      "SELECT pb.created_at, pb.id FROM production_batches pb ORDER BY pb.created_at DESC, pb.id DESC LIMIT ?3";
  // The row value compares the creation time first and the id on ties, in step with the ORDER BY.
  // The strict `<` leaves out the batch that ended the previous page. With batches 9, 8, 7 and 6
  // of one creation time and a page of 2, the first page ends at 8 and the next takes 7 and 6.
  static const std::string next_keys =
      "SELECT pb.created_at, pb.id FROM production_batches pb WHERE (pb.created_at, pb.id) < (?1, ?2) "
      "ORDER BY pb.created_at DESC, pb.id DESC LIMIT ?3";
  // The order is descending, so the last key of the page is its lowest and serves as an inclusive
  // lower bound. A LIMIT on these rows would count movements instead of batches and could cut a
  // batch in two.
  static const std::string first_rows =
      select_batches() + " WHERE (pb.created_at, pb.id) >= (?3, ?4)" + std::string(kBatchOrder);
  static const std::string next_rows =
      select_batches() + " WHERE (pb.created_at, pb.id) < (?1, ?2) AND (pb.created_at, pb.id) >= (?3, ?4)" +
      std::string(kBatchOrder);
  auto decode_key = [](const db::Row& r) -> DbResult<models::ProductionBatchKey> {
    return models::ProductionBatchKey{r.text(0), r.int64(1)};
  };
  // Static, so that the reference below stays valid for the whole call when there is no starting
  // key.
  static const models::ProductionBatchKey none;
  const auto& from = after ? *after : none;
  // Both key queries number the page size ?3, so one argument list serves them. The first page
  // also binds the empty key to ?1 and ?2, which its SQL does not use.
  auto keys = TRY(c.query(after ? next_keys : first_keys, decode_key, from.created_at, from.batch_id, batches));
  models::TextPage<models::ProductionBatchKey> page;
  // Counts the keys, not the JSON objects: a batch whose lot or food is missing adds no object,
  // and one with several output movements adds more than one. The text can thus be empty although
  // this number is not 0.
  page.rows = keys.size();
  if (keys.empty()) return page;
  // Taken from the keys rather than from the decoded rows, so paging moves on even past batches
  // that give no row.
  page.last = std::move(keys.back());
  auto st = TRY(c.prepare(after ? next_rows : first_rows));
  // The numbering matches next_rows; first_rows uses only ?3 and ?4 but accepts the first two
  // binds, since its highest parameter is ?4.
  TRY(st.bind(1, from.created_at));
  TRY(st.bind(2, from.batch_id));
  TRY(st.bind(3, page.last.created_at));
  TRY(st.bind(4, page.last.batch_id));
  bool first = true;
  while (TRY(st.step())) {
    auto row = TRY(db::decode_row<models::ProductionBatchSummary>(st.row()));
    // Commas go between objects only, and no brackets are written, so the caller has to wrap the
    // text to get a JSON array.
    if (!first) page.text += ',';
    first = false;
    models::write_json(page.text, row);
  }
  return page;
}

Result<models::ProductionBatchSummary> get_production_batch_by_id(db::Connection& c, int64_t batch_id) {
  static const std::string sql = select_batches() + " WHERE pb.id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<models::ProductionBatchSummary>, batch_id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::vector<models::ProductionBatchIngredientRow>> get_production_batch_ingredients(db::Connection& c,
                                                                                           int64_t batch_id) {
  // The unit is the one recorded on the ingredient row, not the lot's or the food's, because the
  // quantity was stored in it. A row without a unit is kept, with a null symbol.
  return TRY(
      c.query("SELECT pbi.id, pbi.production_batch_id, pbi.source_lot_id, l.number AS lot_number, f.id AS food_id, "
              "f.name AS food_name, pbi.quantity, pbi.unit_of_measure_id, um.symbol AS um_symbol "
              "FROM production_batch_ingredients pbi JOIN lots l ON l.id = pbi.source_lot_id "
              "JOIN foods f ON f.id = l.food_id LEFT JOIN units_of_measure um ON um.id = pbi.unit_of_measure_id "
              "WHERE pbi.production_batch_id = ? ORDER BY f.name",
              db::decode_row<models::ProductionBatchIngredientRow>, batch_id));
}

Result<int64_t> count_ingredient_uses_of_lot(db::Connection& c, int64_t lot_id) {
  auto n = TRY(
      c.query_optional("SELECT COUNT(*) FROM production_batch_ingredients WHERE source_lot_id = ?", first_int, lot_id));
  return n.value_or(0);
}

Result<int64_t> count_lot_controls_and_recalls(db::Connection& c, int64_t lot_id) {
  // ?1 appears in both subqueries but is bound once. The counts are added: 2 control rows and 1
  // recall link give 3, so 0 means that neither table names the lot.
  auto n =
      TRY(c.query_optional("SELECT (SELECT COUNT(*) FROM quality_control_lots WHERE lot_id = ?1) + "
                           "(SELECT COUNT(*) FROM recall_lots WHERE lot_id = ?1)",
                           first_int, lot_id));
  return n.value_or(0);
}

Result<void> delete_production_batch_ingredients(db::Connection& c, int64_t batch_id) {
  // Clears the consumed-lot rows only; the batch row and the stock movements are not touched by
  // this statement.
  TRY(c.execute("DELETE FROM production_batch_ingredients WHERE production_batch_id = ?", batch_id));
  return {};
}

Result<void> delete_production_batch(db::Connection& c, int64_t batch_id) {
  TRY(c.execute("DELETE FROM production_batches WHERE id = ?", batch_id));
  return {};
}

Result<std::vector<DbLookup>> get_cooking_types(db::Connection& c) {
  // The name settles the order among types with an equal sort_order, or with none.
  static const std::string sql =
      "SELECT id, name, description, sort_order FROM cooking_types ORDER BY sort_order, name";
  return lookup(c, sql);
}

Result<std::vector<DbLookup>> get_menu_categories(db::Connection& c) {
  static const std::string sql =
      "SELECT id, name, description, sort_order FROM menu_categories ORDER BY sort_order, name";
  return lookup(c, sql);
}

Result<std::vector<DbLookup>> get_cooking_techniques(db::Connection& c) {
  static const std::string sql =
      "SELECT id, name, description, sort_order FROM cooking_techniques ORDER BY sort_order, name";
  return lookup(c, sql);
}

Result<std::vector<models::ChartPoint>> count_production_batches_per_month(db::Connection& c,
                                                                           const std::string& start) {
  // The start date cuts within a month: from "2024-03-15", the "2024-03" point counts only batches
  // from the 15th on, so whole months need a first day. Text comparison follows the calendar
  // because year, month and day are zero-padded, and the labels sort by time for the same reason.
  return TRY(
      c.query("SELECT strftime('%Y-%m', production_date) AS label, COUNT(*) AS value FROM production_batches "
              "WHERE production_date IS NOT NULL AND production_date <> '' AND production_date >= ? "
              "GROUP BY label ORDER BY label",
              db::decode_row<models::ChartPoint>, start));
}

}  // namespace mirelva::repositories::own_food_repository
