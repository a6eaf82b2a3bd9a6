/*
 * Reads allergens alone or through their links to foods. Each query takes its column list from a
 * model type and decodes rows into a model, so changing a model's fields also changes the SQL.
 */
#include "repositories/allergen_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::allergen_repository {

Result<std::vector<models::DbAllergen>> get_all_allergens(db::Connection& c) {
  static const std::string sql = "SELECT " + db::columns<models::DbAllergen>() + " FROM allergens ORDER BY name";
  return TRY(c.query(sql, db::decode_row<models::DbAllergen>));
}

Result<std::vector<models::FoodAllergenRow>> get_food_allergens(db::Connection& c) {
  // Ordering by food first keeps each food's rows adjacent for grouping; a food without allergens
  // has no row here.
  static const std::string sql = "SELECT fa.food_id, " + db::columns<models::AllergenDto>("a") +
                                 " FROM food_allergens fa JOIN allergens a ON a.id = fa.allergen_id"
                                 " ORDER BY fa.food_id, a.id";
  return TRY(c.query(sql, db::decode_row<models::FoodAllergenRow>));
}

Result<std::vector<models::DbAllergen>> get_allergens_by_food(db::Connection& c, int64_t food_id) {
  // A food with no links, or an unknown id, matches no rows and is not an error.
  static const std::string sql = "SELECT " + db::columns<models::DbAllergen>("a") +
                                 " FROM allergens a JOIN food_allergens fa ON fa.allergen_id = a.id"
                                 " WHERE fa.food_id = ? ORDER BY a.name";
  return TRY(c.query(sql, db::decode_row<models::DbAllergen>, food_id));
}

}  // namespace mirelva::repositories::allergen_repository
