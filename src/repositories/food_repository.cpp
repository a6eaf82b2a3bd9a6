/*
 * Reads and writes foods, their allergen links and their categories on the connection the caller
 * passes in, with no state but SQL texts built once. Reads of whole foods share one column list
 * derived from DbFood, so select and decoder stay in step. Every statement runs under TRY, which
 * hands a database error straight back. No function opens a transaction, so a caller that replaces
 * a food's allergens (delete all, then insert one by one) must group the calls itself.
 */
#include "repositories/food_repository.h"

#include "db/rows.h"
#include "util/uuid.h"

namespace mirelva::repositories::food_repository {
namespace {

using models::DbFood;

// White space that the barcode comparison ignores at both ends.
constexpr std::string_view kTrimSql = "char(32, 9, 10, 11, 12, 13)";

// The column list follows DbFood, so a field added there is selected here too. Callers append
// their clauses with +, which makes a new string and leaves this shared text as it is.
const std::string& select_foods() {
  static const std::string sql = "SELECT " + db::columns<DbFood>() + " FROM foods";
  return sql;
}

}  // namespace

Result<std::vector<DbFood>> get_all_foods(db::Connection& c) {
  static const std::string sql = select_foods() + " ORDER BY name";
  return TRY(c.query(sql, db::decode_row<DbFood>));
}

Result<DbFood> get_food_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = select_foods() + " WHERE id = ?";
  // An absent row arrives as an empty optional and becomes an error here, unlike in the barcode
  // lookups, where none is an ordinary answer.
  auto row = TRY(c.query_optional(sql, db::decode_row<DbFood>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<std::optional<DbFood>> get_food_by_gtin(db::Connection& c, const std::string& gtin) {
  // The order makes the answer stable when foods share a barcode: of ids 4 and 9, it is 4.
  static const std::string sql = select_foods() + " WHERE gtin = ? ORDER BY id LIMIT 1";
  return TRY(c.query_optional(sql, db::decode_row<DbFood>, gtin));
}

Result<std::optional<DbFood>> get_food_by_trimmed_gtin(db::Connection& c, const std::string& gtin) {
  // SQLite's one-argument trim removes spaces only, hence the explicit character list on both
  // sides. A stored "123" plus newline equals a given " 123", while "12 3" stays different because
  // inner white space is kept.
  static const std::string sql = select_foods() + " WHERE trim(gtin, " + std::string(kTrimSql) + ") = trim(?, " +
                                 std::string(kTrimSql) + ") ORDER BY id LIMIT 1";
  return TRY(c.query_optional(sql, db::decode_row<DbFood>, gtin));
}

// Leaves the barcode alone, which update_food_gtin writes. Country is bound before description
// here, the reverse of the two inserts. An id that names no food changes nothing and still
// succeeds.
Result<void> update_food(db::Connection& c, const models::FoodData& f) {
  TRY(
      c.execute("UPDATE foods SET name = ?, default_unit_of_measure_id = ?, category_id = ?, producer_id = ?, "
                "country = ?, description = ?, shelf_life_days = ?, storage_min_temp = ?, storage_max_temp = ? "
                "WHERE id = ?",
                f.name, f.default_unit_of_measure_id, f.category_id, f.producer_id, f.country, f.description,
                f.shelf_life_days, f.storage_min_temp, f.storage_max_temp, f.id));
  return {};
}

// The literals 0 and 1 stand between the eleventh and the twelfth parameter, so `created_by` is
// bound last. A new column must keep names, placeholders and arguments in the same order.
Result<int64_t> create_food(db::Connection& c, const models::FoodData& f, int64_t created_by) {
  TRY(c.execute(
      "INSERT INTO foods (food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, description, "
      "country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, active, created_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?)",
      util::uuid_v4(), f.gtin, f.name, f.default_unit_of_measure_id, f.category_id, f.producer_id, f.description,
      f.country, f.shelf_life_days, f.storage_min_temp, f.storage_max_temp, created_by));
  // The value belongs to the connection's latest insert, so no other insert may come between.
  return c.last_insert_rowid();
}

// Stores the barcode as given, without trimming or looking for a duplicate.
Result<void> update_food_gtin(db::Connection& c, int64_t id, const std::string& gtin) {
  TRY(c.execute("UPDATE foods SET gtin = ? WHERE id = ?", gtin, id));
  return {};
}

Result<void> delete_food_allergens(db::Connection& c, int64_t food_id) {
  TRY(c.execute("DELETE FROM food_allergens WHERE food_id = ?", food_id));
  return {};
}

// A plain INSERT: a pair the table's constraints refuse comes back as an error and is not skipped.
Result<void> create_food_allergen(db::Connection& c, int64_t food_id, int64_t allergen_id) {
  TRY(c.execute("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, ?)", food_id, allergen_id));
  return {};
}

// The same id is bound four times. Two lots, one recipe row and one composition row give 4; a
// composition row naming the food on both sides counts once because of the OR.
Result<int64_t> count_food_references(db::Connection& c, int64_t food_id) {
  auto n = TRY(c.query_optional(
      "SELECT (SELECT COUNT(*) FROM lots WHERE food_id = ?) + (SELECT COUNT(*) FROM recipe_foods WHERE food_id = ?) + "
      "(SELECT COUNT(*) FROM food_components WHERE component_food_id = ? OR parent_food_id = ?)",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, food_id, food_id, food_id, food_id));
  return n.value_or(0);
}

// Neither counts references nor clears allergen links itself; count_food_references and
// delete_food_allergens do that.
Result<void> delete_food(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM foods WHERE id = ?", id));
  return {};
}

Result<std::optional<int64_t>> get_food_category_id_by_name(db::Connection& c, std::string_view name) {
  return TRY(c.query_optional(
      "SELECT id FROM food_categories WHERE name = ? LIMIT 1",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, name));
}

Result<std::optional<int64_t>> get_food_id_by_source_recipe(db::Connection& c, int64_t recipe_id) {
  return TRY(c.query_optional(
      "SELECT id FROM foods WHERE source_recipe_id = ? LIMIT 1",
      [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, recipe_id));
}

// Takes the name before the id, the reverse of update_food_gtin.
Result<void> update_food_name(db::Connection& c, const std::string& name, int64_t food_id) {
  TRY(c.execute("UPDATE foods SET name = ? WHERE id = ?", name, food_id));
  return {};
}

// The caller supplies the UUID here, while create_food makes its own. `source_recipe_id` is the
// link by which get_food_id_by_source_recipe finds the food again.
Result<int64_t> create_internal_food(db::Connection& c, const InternalFood& f) {
  TRY(c.execute(
      "INSERT INTO foods (food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, description, "
      "country, shelf_life_days, storage_min_temp, storage_max_temp, internal_production, active, created_by, "
      "source_recipe_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, ?, ?)",
      f.food_uuid, f.gtin, f.name, f.default_unit_of_measure_id, f.category_id, f.producer_id, f.description, f.country,
      f.shelf_life_days, f.storage_min_temp, f.storage_max_temp, f.created_by, f.source_recipe_id));
  return c.last_insert_rowid();
}

Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Connection& c) {
  static const std::string sql = "SELECT id, name, description FROM food_categories ORDER BY name";
  return TRY(c.query(sql, db::decode_row<models::DbFoodCategory>));
}

// An empty price is bound as NULL. A result of 0 means no such food, since SQLite counts a matched
// row even when its value stays the same.
Result<int64_t> update_food_purchase_price(db::Connection& c, int64_t food_id, std::optional<double> price) {
  return TRY(c.execute("UPDATE foods SET purchase_price = ? WHERE id = ?", price, food_id));
}

}  // namespace mirelva::repositories::food_repository
