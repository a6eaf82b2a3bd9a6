#include "services/own_food_service.h"

#include <fmt/format.h>

#include <ctime>
#include <tuple>
#include <unordered_map>

#include "core/log.h"
#include "repositories/allergen_repository.h"
#include "repositories/audit_log_repository.h"
#include "repositories/food_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/own_food_repository.h"
#include "repositories/unit_of_measure_repository.h"
#include "util/time_text.h"

namespace mirelva::services::own_food_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::own_food_service";
namespace repo = repositories::own_food_repository;
namespace audit = repositories::audit_log_repository;

AppError invalid(std::string_view text) { return AppError::validation(std::string(text)); }

// The three lookups a recipe names its process references from. A lookup that fails is left
// empty (its failure is already logged): the names it would give are null.
struct Lookups {
  std::vector<models::DbLookup> cooking_types, menu_categories, cooking_techniques;
};

Lookups read_lookups_lenient(db::Connection& c) {
  Lookups l;
  if (auto r = repo::get_cooking_types(c)) l.cooking_types = std::move(*r);
  if (auto r = repo::get_menu_categories(c)) l.menu_categories = std::move(*r);
  if (auto r = repo::get_cooking_techniques(c)) l.cooking_techniques = std::move(*r);
  return l;
}

std::optional<std::string> name_of(const std::vector<models::DbLookup>& list, const std::optional<int64_t>& id) {
  if (!id) return std::nullopt;
  for (const auto& e : list)
    if (e.id == *id) return e.name;
  return std::nullopt;
}

// The answer of one recipe from its row, its component rows and its allergens.
models::RecipeWithDetails build_recipe(const models::DbRecipe& row, const models::DbRecipeFood* foods_begin,
                                       const models::DbRecipeFood* foods_end, std::vector<models::RecipeAllergen> allergens,
                                       const Lookups& lookups) {
  models::RecipeWithDetails out;
  out.id = row.id;
  out.name = row.name;
  out.gtin = row.gtin;
  out.default_unit_of_measure_id = row.default_unit_of_measure_id;
  out.um_name = row.um_name;
  out.um_symbol = row.um_symbol;
  out.description = row.description;
  out.shelf_life_days = row.shelf_life_days;
  out.storage_min_temp = row.storage_min_temp;
  out.storage_max_temp = row.storage_max_temp;
  out.sale_price = row.sale_price;
  out.components.reserve(static_cast<size_t>(foods_end - foods_begin));
  for (auto f = foods_begin; f != foods_end; ++f)
    out.components.push_back({f->food_id, f->food_name, f->gtin, f->food_quantity, f->default_unit_of_measure_id,
                              f->um_name.value_or(std::string()), f->um_symbol.value_or(std::string())});
  out.allergens = std::move(allergens);
  auto& p = out.process_params;
  p.maturazione_ore = row.maturazione_ore;
  p.pastorizzazione_celsius = row.pastorizzazione_celsius;
  p.idratazione_percentuale = row.idratazione_percentuale;
  p.lievitazione_ore = row.lievitazione_ore;
  p.temperatura_forno_celsius = row.temperatura_forno_celsius;
  p.tipo_cottura_id = row.tipo_cottura_id;
  p.tipo_cottura_name = name_of(lookups.cooking_types, row.tipo_cottura_id);
  p.porzioni = row.porzioni;
  p.categoria_menu_id = row.categoria_menu_id;
  p.categoria_menu_name = name_of(lookups.menu_categories, row.categoria_menu_id);
  p.tecnica_cottura_id = row.tecnica_cottura_id;
  p.tecnica_cottura_name = name_of(lookups.cooking_techniques, row.tecnica_cottura_id);
  return out;
}

// Components and allergens of a recipe, written in payload order.
Result<void> write_recipe_parts(db::Connection& c, int64_t recipe_id, const models::RecipeDto& r) {
  for (const auto& comp : r.components) TRY(repo::create_recipe_food(c, recipe_id, comp.food_id, comp.quantity));
  for (int64_t allergen : r.allergen_ids) TRY(repo::create_recipe_allergen(c, recipe_id, allergen));
  return {};
}

// A date written as year-month-day ("%Y-%m-%d", the month and day of one or two digits) that
// names a real day, read as a whole; none for any other text.
std::optional<std::tuple<int, int, int>> read_date(std::string_view s) {
  auto number = [&](size_t& i, size_t max_digits, int& out) {
    size_t start = i;
    out = 0;
    while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
    return i > start;
  };
  size_t i = 0;
  int y = 0, m = 0, d = 0;
  if (!number(i, 6, y) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!number(i, 2, m) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!number(i, 2, d) || i != s.size()) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  return std::tuple{y, m, d};
}

}  // namespace

// ------------------------------------------------------------------------------ recipes

Result<models::RecipeWithDetails> create_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe) {
  const auto params = recipe.process_params.value_or(models::RecipeProcessParamsDto{});
  const std::string identifier = "R" + util::format_local(std::time(nullptr), "%Y%m%d%H%M%S");
  int64_t id = 0;
  {
    auto tx = TRY_DB(pool.begin_immediate());
    id = TRY(repo::create_recipe(tx.conn(), identifier, recipe, params, by.id));
    TRY(write_recipe_parts(tx.conn(), id, recipe));
    TRY_DB(tx.commit());
  }
  log::debug(kLog, "Created recipe with id={}", id);
  return get_recipe_by_id(pool, id);
}

Result<models::RecipeWithDetails> update_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe) {
  if (recipe.id == 0) return std::unexpected(invalid(kRecipeUpdateIdText));
  const auto params = recipe.process_params.value_or(models::RecipeProcessParamsDto{});
  {
    auto tx = TRY_DB(pool.begin_immediate());
    // Components and allergens are never written for a recipe that is not there.
    if (TRY(repo::update_recipe(tx.conn(), recipe, params, by.id)) == 0)
      return std::unexpected(invalid(kRecipeMissingText));
    TRY(repo::delete_recipe_foods(tx.conn(), recipe.id));
    TRY(repo::delete_recipe_allergens(tx.conn(), recipe.id));
    TRY(write_recipe_parts(tx.conn(), recipe.id, recipe));
    TRY_DB(tx.commit());
  }
  log::debug(kLog, "Updated recipe with id={}", recipe.id);
  return get_recipe_by_id(pool, recipe.id);
}

Result<models::RecipeWithDetails> assemble_recipe(db::Connection& c, const models::DbRecipe& row) {
  auto foods = TRY(repo::get_recipe_foods(c, row.id));
  auto allergens = TRY(repo::get_recipe_allergens(c, row.id));
  const Lookups lookups = read_lookups_lenient(c);
  return build_recipe(row, foods.data(), foods.data() + foods.size(), std::move(allergens), lookups);
}

Result<models::RecipeWithDetails> get_recipe_by_id(db::Pool& pool, int64_t recipe_id) {
  auto c = TRY_DB(pool.acquire());
  auto row = TRY(repo::get_recipe_by_id(*c, recipe_id));
  if (!row) return std::unexpected(invalid(kRecipeMissingText));
  return assemble_recipe(*c, *row);
}

// The components and allergens of all recipes come from one read each, and the lookups are read
// once: the same answer as completing each recipe alone.
Result<std::vector<models::RecipeWithDetails>> get_recipes(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  auto rows = TRY(repo::get_all_recipes(*c));
  auto foods = TRY(repo::get_all_recipe_foods(*c));
  auto allergens = TRY(repo::get_all_recipe_allergens(*c));
  const Lookups lookups = read_lookups_lenient(*c);

  // Both lists come by recipe id: each recipe's share is one run of rows.
  std::unordered_map<int64_t, std::pair<size_t, size_t>> food_runs, allergen_runs;
  for (size_t i = 0; i < foods.size();) {
    size_t j = i;
    while (j < foods.size() && foods[j].recipe_id == foods[i].recipe_id) ++j;
    food_runs.emplace(foods[i].recipe_id, std::pair{i, j});
    i = j;
  }
  for (size_t i = 0; i < allergens.size();) {
    size_t j = i;
    while (j < allergens.size() && allergens[j].recipe_id == allergens[i].recipe_id) ++j;
    allergen_runs.emplace(allergens[i].recipe_id, std::pair{i, j});
    i = j;
  }

  std::vector<models::RecipeWithDetails> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    const models::DbRecipeFood* fb = nullptr;
    const models::DbRecipeFood* fe = nullptr;
    if (auto it = food_runs.find(row.id); it != food_runs.end()) {
      fb = foods.data() + it->second.first;
      fe = foods.data() + it->second.second;
    }
    std::vector<models::RecipeAllergen> own;
    if (auto it = allergen_runs.find(row.id); it != allergen_runs.end())
      for (size_t k = it->second.first; k < it->second.second; ++k)
        own.push_back({allergens[k].allergen_id, std::move(allergens[k].name)});
    out.push_back(build_recipe(row, fb, fe, std::move(own), lookups));
  }
  return out;
}

Result<std::string> delete_recipe(db::Pool& pool, Acting by, int64_t recipe_id) {
  auto tx = TRY_DB(pool.begin_immediate());
  auto row = TRY(repo::get_recipe_by_id(tx.conn(), recipe_id));
  if (!row) return std::unexpected(invalid(kRecipeMissingText));
  const int64_t uses = TRY(repo::count_recipe_productions(tx.conn(), recipe_id));
  if (uses > 0)
    return std::unexpected(AppError::validation(fmt::format(
        "Impossibile eliminare la ricetta: ci sono {} produzioni che la utilizzano. Elimina prima le produzioni.",
        uses)));
  TRY(repo::delete_recipe_allergens(tx.conn(), recipe_id));
  TRY(repo::delete_recipe_foods(tx.conn(), recipe_id));
  TRY(repo::delete_recipe(tx.conn(), recipe_id));
  TRY(audit::create_audit_log(tx, "recipe", recipe_id, "DELETE", by.id));
  TRY_DB(tx.commit());
  log::debug(kLog, "Deleted recipe with id={}", recipe_id);
  return fmt::format("Ricetta '{}' eliminata con successo.", row->name);
}

// ------------------------------------------------------------------------------ lookups

Result<models::RecipeProcessLookups> get_recipe_process_lookups(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  auto items = [](std::vector<models::DbLookup>&& rows) {
    std::vector<models::LookupItem> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({r.id, std::move(r.name)});
    return out;
  };
  models::RecipeProcessLookups out;
  out.cooking_types = items(TRY(repo::get_cooking_types(*c)));
  out.menu_categories = items(TRY(repo::get_menu_categories(*c)));
  out.cooking_techniques = items(TRY(repo::get_cooking_techniques(*c)));
  return out;
}

Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repositories::food_repository::get_food_categories(*c);
}

// ------------------------------------------------------------------------------ ingredients

Result<std::vector<models::AvailableIngredient>> get_available_ingredients(db::Pool& pool) {
  namespace foods_repo = repositories::food_repository;
  namespace units_repo = repositories::unit_of_measure_repository;
  namespace lots_repo = repositories::lot_repository;
  namespace allergens_repo = repositories::allergen_repository;

  auto c = TRY_DB(pool.acquire());
  auto foods = TRY(foods_repo::get_all_foods(*c));
  const auto today = read_date(util::format_local(std::time(nullptr), "%Y-%m-%d"));

  std::vector<models::AvailableIngredient> out;
  out.reserve(foods.size());
  for (auto& food : foods) {
    auto unit = TRY(units_repo::get_unit_of_measure_by_id(*c, food.default_unit_of_measure_id));
    auto lots = TRY(lots_repo::get_available_lots_by_food(*c, food.id));
    models::AvailableIngredient item;
    bool any_valid = false;
    for (const auto& lot : lots) {
      if (lot.expiration_date) {
        auto date = read_date(*lot.expiration_date);
        if (date && today && *date < *today) continue;  // expired
      }
      any_valid = true;
      item.quantity_available += lot.quantity_available;
      if (lot.expiration_date &&
          (!item.nearest_expiration_date || *lot.expiration_date < *item.nearest_expiration_date))
        item.nearest_expiration_date = lot.expiration_date;
    }
    item.is_expired = !lots.empty() && !any_valid;
    auto allergens = TRY(allergens_repo::get_allergens_by_food(*c, food.id));
    item.food_id = food.id;
    item.food_name = std::move(food.name);
    item.gtin = std::move(food.gtin);
    item.unit_of_measure_id = food.default_unit_of_measure_id;
    item.um_name = std::move(unit.name);
    item.um_symbol = std::move(unit.symbol);
    item.allergens.reserve(allergens.size());
    for (auto& a : allergens) item.allergens.push_back({a.id, std::move(a.name)});
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mirelva::services::own_food_service
