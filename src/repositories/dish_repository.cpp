/*
 * Costs every recipe in a single grouped query, so the sum is made by the database and each row
 * decodes straight into the result.
 */
#include "repositories/dish_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::dish_repository {

Result<std::vector<models::DishCostRow>> get_dish_cost_rows(db::Connection& c) {
  // The LEFT JOINs keep a recipe without ingredients, at 0.0. With 0.5 at price 8 and 2 at a null
  // price, the cost is 4 + 0 = 4.0; the CAST keeps whole sums REAL too.
  static const std::string sql =
      "SELECT r.id AS recipe_id, r.name, mc.name AS menu_category_name, ct.name AS technique_name, "
      "r.porzioni AS servings, r.sale_price, "
      "CAST(COALESCE(SUM(rf.food_quantity * COALESCE(f.purchase_price, 0)), 0) AS REAL) AS dish_cost "
      "FROM recipe r LEFT JOIN recipe_foods rf ON rf.recipe_id = r.id LEFT JOIN foods f ON f.id = rf.food_id "
      "LEFT JOIN menu_categories mc ON mc.id = r.categoria_menu_id "
      "LEFT JOIN cooking_techniques ct ON ct.id = r.tecnica_cottura_id "
      "GROUP BY r.id ORDER BY r.name";
  return TRY(c.query(sql, db::decode_row<models::DishCostRow>));
}

}  // namespace mirelva::repositories::dish_repository
