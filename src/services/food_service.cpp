/*
 * Lists foods with their allergens and changes or deletes a food together with its allergen links.
 * The list is joined in memory from two reads, then sorted. Both writes take the write lock before
 * their deciding look-up, so the answer still holds when the rows change, and a refusal or failure
 * returns before the commit.
 */
#include "services/food_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/text_fields.h"
#include "repositories/allergen_repository.h"
#include "repositories/food_repository.h"
#include "util/text.h"
#include "util/unicode_text.h"

namespace mirelva::services::food_service {
namespace {
namespace food_repo = repositories::food_repository;
namespace allergen_repo = repositories::allergen_repository;
}  // namespace

Result<std::vector<models::FoodDto>> get_foods(db::Pool& pool) {
  // Both reads in one read transaction: one snapshot, and the log's read lock taken once.
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  auto rows = TRY(food_repo::get_all_foods(c));
  std::vector<models::FoodDto> foods;
  foods.reserve(rows.size());
  std::unordered_map<int64_t, size_t> by_id;
  by_id.reserve(rows.size());
  for (auto& r : rows) {
    // Maps the food id to its position in `foods`: the first row gets 0, the second 1. The id is
    // read before the row is moved from.
    by_id.emplace(r.id, foods.size());
    static_cast<models::FoodData&>(foods.emplace_back()) = std::move(r);  // the data of the row
  }
  auto pairs = TRY(allergen_repo::get_food_allergens(c));
  TRY(tx.commit());
  for (auto& p : pairs) {
    auto it = by_id.find(p.food_id);
    // A pair whose food is not in the list is skipped.
    if (it == by_id.end()) continue;
    foods[it->second].allergens.push_back(std::move(p));  // the allergen of the pair
  }
  // Byte order, whatever collation the query used.
  std::stable_sort(foods.begin(), foods.end(),
                   [](const models::FoodDto& a, const models::FoodDto& b) { return a.name < b.name; });
  return foods;
}

Result<void> update_outer_food(db::Pool& pool, const models::FoodDto& given) {
  // The barcode is kept without the blanks or line end a scanner adds.
  models::FoodDto food = given;
  food.gtin = std::string(util::trim_ascii(food.gtin));
  // Trimmed only for this test; the name is stored as given.
  if (util::trim_unicode(food.name).empty())
    return std::unexpected(AppError::validation("La denominazione dell'alimento è obbligatoria"));
  if (util::utf8_length(util::trim_unicode(food.gtin)) < 3)
    return std::unexpected(AppError::validation("Il codice a barre dell'alimento deve contenere almeno 3 caratteri"));
  if (food.producer_id <= 0)
    return std::unexpected(AppError::validation("Seleziona il produttore/fornitore dell'alimento"));
  TRY(text_fields::check_name(food.name, "Denominazione"));
  TRY(text_fields::check_name(food.gtin, "Codice a barre"));

  auto tx = TRY(pool.begin_immediate());
  auto holder = TRY(food_repo::get_food_by_trimmed_gtin(tx.conn(), food.gtin));
  // The food may keep its own barcode: holder 5 passes for food 5 and blocks food 8.
  if (holder && holder->id != food.id)
    return std::unexpected(
        AppError::validation(fmt::format("Esiste già un alimento con il codice a barre '{}'", given.gtin)));
  TRY(food_repo::update_food(tx.conn(), food));
  TRY(food_repo::update_food_gtin(tx.conn(), food.id, food.gtin));
  // Old links go first, then the given list is written, so an empty list leaves the food without
  // allergens.
  TRY(food_repo::delete_food_allergens(tx.conn(), food.id));
  for (const auto& a : food.allergens) TRY(food_repo::create_food_allergen(tx.conn(), food.id, a.id));
  TRY(tx.commit());
  return {};
}

Result<void> remove_outer_food(db::Pool& pool, int64_t food_id) {
  auto tx = TRY(pool.begin_immediate());
  // Counted under the write lock, so no new reference can appear between the count and the delete.
  if (TRY(food_repo::count_food_references(tx.conn(), food_id)) > 0)
    return std::unexpected(AppError::validation(std::string(kFoodInUseText)));
  // Links go before the food they point to, so none is left naming a deleted row.
  TRY(food_repo::delete_food_allergens(tx.conn(), food_id));
  TRY(food_repo::delete_food(tx.conn(), food_id));
  TRY(tx.commit());
  return {};
}

}  // namespace mirelva::services::food_service
