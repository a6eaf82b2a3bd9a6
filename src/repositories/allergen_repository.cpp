#include "repositories/allergen_repository.h"

#include "repositories/registry_rows.h"

namespace mirelva::repositories::allergen_repository {
namespace rr = registry_rows;

Result<std::vector<models::DbAllergen>> get_all_allergens(db::Connection& c) {
  return TRY_DB(c.query("SELECT id, name, category, note FROM allergens ORDER BY name",
                        [](const db::Row& r) -> DbResult<models::DbAllergen> {
                          models::DbAllergen a;
                          a.id = r.int64(0);
                          a.name = TRY(rr::text(r, 1));
                          a.category = TRY(rr::text(r, 2));
                          a.note = TRY(rr::opt_text(r, 3));
                          return a;
                        }));
}

Result<std::vector<models::FoodAllergenRow>> get_food_allergens(db::Connection& c) {
  return TRY_DB(
      c.query("SELECT fa.food_id, a.id AS allergen_id, a.name, a.category, a.note "
              "FROM food_allergens fa JOIN allergens a ON a.id = fa.allergen_id "
              "ORDER BY fa.food_id, a.id",
              [](const db::Row& r) -> DbResult<models::FoodAllergenRow> {
                models::FoodAllergenRow p;
                p.food_id = r.int64(0);
                p.allergen_id = r.int64(1);
                p.name = TRY(rr::text(r, 2));
                p.category = TRY(rr::text(r, 3));
                p.note = TRY(rr::opt_text(r, 4));
                return p;
              }));
}

}  // namespace mirelva::repositories::allergen_repository
