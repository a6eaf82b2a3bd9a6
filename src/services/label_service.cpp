#include "services/label_service.h"

#include "repositories/allergen_repository.h"
#include "repositories/company_repository.h"
#include "repositories/food_repository.h"
#include "repositories/label_repository.h"
#include "repositories/lot_repository.h"

namespace mirelva::services::label_service {
namespace {
namespace labels = repositories::label_repository;

// A lot date kept as '' means the lot has none: the label receives null.
std::optional<std::string> date_or_null(std::optional<std::string> d) {
  if (d && d->empty()) return std::nullopt;
  return d;
}
}  // namespace

Result<models::LabelData> get_label_data(db::Pool& pool, int64_t lot_id) {
  auto c = TRY(pool.acquire());
  models::LabelData label;
  label.company_name = TRY(repositories::company_repository::get_internal_company_name(*c));
  auto lot = TRY(repositories::lot_repository::get_lot_by_id(*c, lot_id));
  auto food = TRY(repositories::food_repository::get_food_by_id(*c, lot.food_id));
  for (auto& a : TRY(repositories::allergen_repository::get_allergens_by_food(*c, lot.food_id)))
    label.allergens.push_back(std::move(a.name));
  label.food_name = std::move(food.name);
  label.storage_min_temp = food.storage_min_temp;
  label.storage_max_temp = food.storage_max_temp;
  label.lot_number = std::move(lot.number);
  label.production_date = date_or_null(std::move(lot.production_date));
  label.expiration_date = date_or_null(std::move(lot.expiration_date));
  return label;
}

Result<std::vector<models::LabelTemplate>> get_label_templates(db::Pool& pool, Acting by) {
  // Most calls find the table filled and only read. An empty table is counted again under the
  // write lock, so that two first calls at the same time write one default format.
  int64_t count = 0;
  {
    auto c = TRY(pool.acquire());
    count = TRY(labels::count_templates(*c));
  }
  if (count == 0) {
    auto tx = TRY(pool.begin_immediate());
    if (TRY(labels::count_templates(tx.conn())) == 0) TRY(labels::insert_default_template(tx.conn(), by.id));
    TRY(tx.commit());
  }
  auto c = TRY(pool.acquire());
  std::vector<models::LabelTemplate> out;
  for (auto& row : TRY(labels::get_active_templates(*c)))
    out.push_back(static_cast<models::LabelTemplate&&>(std::move(row)));
  return out;
}

}  // namespace mirelva::services::label_service
