// Recipes: their writes and reads, and the look-ups they name.
#include "services/own_food_service.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <unordered_map>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/audit_log_repository.h"
#include "repositories/food_repository.h"
#include "repositories/own_food_repository.h"
#include "services/own_food_detail.h"
#include "util/time_text.h"

namespace mirelva::services::own_food_service {
namespace {
using detail::invalid;
using detail::kLog;
namespace repo = repositories::own_food_repository;
namespace audit = repositories::audit_log_repository;

// The three lookups a recipe names its process references from. A lookup that fails is left
// empty (its failure logged here): the names it would give are null.
struct Lookups {
  // name_of searches each list by id; an empty one matches nothing, so a failed read and an
  // unknown id end the same way.
  std::vector<models::DbLookup> cooking_types, menu_categories, cooking_techniques;
};

// Takes the result by value so its rows can be moved out, and returns nothing, so a failure cannot
// stop the caller: `out` then keeps what it held, which is empty for a fresh Lookups.
void keep_lookup(Result<std::vector<models::DbLookup>> r, std::vector<models::DbLookup>& out) {
  if (r)
    out = std::move(*r);
  else
    log_database_error(r.error());
}

// The three reads are independent: when the first fails, the other two still run and can still
// give their names. get_recipe_process_lookups reads the same lists but stops at the first error,
// because there the lists are the answer itself.
Lookups read_lookups_lenient(db::Connection& c) {
  Lookups l;
  keep_lookup(repo::get_cooking_types(c), l.cooking_types);
  keep_lookup(repo::get_menu_categories(c), l.menu_categories);
  keep_lookup(repo::get_cooking_techniques(c), l.cooking_techniques);
  return l;
}

// A null id and an id missing from the list both give null, so an answer may carry an id with no
// name beside it. The first match wins.
std::optional<std::string> name_of(const std::vector<models::DbLookup>& list, const std::optional<int64_t>& id) {
  if (!id) return std::nullopt;
  for (const auto& e : list)
    if (e.id == *id) return e.name;
  return std::nullopt;
}

// The answer of one recipe from its row, its component rows and its allergens.
models::RecipeWithDetails build_recipe(const models::DbRecipe& row, const models::DbRecipeFood* foods_begin,
                                       const models::DbRecipeFood* foods_end,
                                       std::vector<models::RecipeAllergen> allergens, const Lookups& lookups) {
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
  // The two pointers form a half-open range, and get_recipes passes two nulls for a recipe without
  // components: the difference is then 0 and the loop does not run.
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

// Every component needs a finite quantity above zero: a zero, negative or overflowing quantity
// would let a production consume nothing (or everything) and leave the output lot untraceable.
Result<void> check_recipe_components(const models::RecipeDto& r) {
  // Name and barcode are checked first, so their refusal comes before one about a quantity. In the
  // loop, isfinite is needed because NaN answers false to both comparisons and would slip through;
  // 0 is refused, 0.001 passes, and so does exactly 1e9, since only more than
  // kMaxComponentQuantity fails.
  TRY(text_fields::check_name(r.name, "Nome"));
  TRY(text_fields::check_name(r.gtin, "Codice a barre"));
  for (const auto& comp : r.components)
    if (!std::isfinite(comp.quantity) || comp.quantity <= 0 || comp.quantity > kMaxComponentQuantity)
      return std::unexpected(invalid(kComponentQuantityText));
  return {};
}

// Components and allergens of a recipe, written in payload order.
Result<void> write_recipe_parts(db::Connection& c, int64_t recipe_id, const models::RecipeDto& r) {
  // Stops at the first failed insert, with earlier rows already written in the open transaction;
  // the callers then return before their commit. Repeated food or allergen ids are passed on as
  // they come, not merged.
  for (const auto& comp : r.components) TRY(repo::create_recipe_food(c, recipe_id, comp.food_id, comp.quantity));
  for (int64_t allergen : r.allergen_ids) TRY(repo::create_recipe_allergen(c, recipe_id, allergen));
  return {};
}

}  // namespace

// ------------------------------------------------------------------------------ recipes

Result<models::RecipeWithDetails> create_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe) {
  TRY(check_recipe_components(recipe));
  const auto params = recipe.process_params.value_or(models::RecipeProcessParamsDto{});
  // Fifteen characters with a four-digit year: the R and fourteen digits, down to the second.
  const std::string identifier = "R" + util::format_local(std::time(nullptr), "%Y%m%d%H%M%S");
  // Declared outside the block because the id is needed after it. The block ends the transaction
  // object's life before get_recipe_by_id asks the pool for a connection of its own.
  int64_t id = 0;
  {
    auto tx = TRY(pool.begin_immediate());
    id = TRY(repo::create_recipe(tx.conn(), identifier, recipe, params, by.id));
    TRY(write_recipe_parts(tx.conn(), id, recipe));
    TRY(tx.commit());
  }
  log::debug(kLog, "Created recipe with id={}", id);
  return get_recipe_by_id(pool, id);
}

Result<models::RecipeWithDetails> update_recipe(db::Pool& pool, Acting by, const models::RecipeDto& recipe) {
  if (recipe.id == 0) return std::unexpected(invalid(kRecipeUpdateIdText));
  TRY(check_recipe_components(recipe));
  const auto params = recipe.process_params.value_or(models::RecipeProcessParamsDto{});
  {
    // The update runs first because its row count tells whether the recipe exists; at 0 the
    // function returns before the deletes and without a commit.
    auto tx = TRY(pool.begin_immediate());
    // Components and allergens are never written for a recipe that is not there.
    if (TRY(repo::update_recipe(tx.conn(), recipe, params, by.id)) == 0)
      return std::unexpected(invalid(kRecipeMissingText));
    // The old parts go before the new ones are inserted: in the other order these deletes, which
    // take just the recipe id, would remove the new rows too.
    TRY(repo::delete_recipe_foods(tx.conn(), recipe.id));
    TRY(repo::delete_recipe_allergens(tx.conn(), recipe.id));
    TRY(write_recipe_parts(tx.conn(), recipe.id, recipe));
    TRY(tx.commit());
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
  auto c = TRY(pool.acquire());
  auto row = TRY(repo::get_recipe_by_id(*c, recipe_id));
  if (!row) return std::unexpected(invalid(kRecipeMissingText));
  return assemble_recipe(*c, *row);
}

// The components and allergens of all recipes come from one read each, and the lookups are read
// once: the same answer as completing each recipe alone.
Result<std::vector<models::RecipeWithDetails>> get_recipes(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto rows = TRY(repo::get_all_recipes(*c));
  auto foods = TRY(repo::get_all_recipe_foods(*c));
  auto allergens = TRY(repo::get_all_recipe_allergens(*c));
  const Lookups lookups = read_lookups_lenient(*c);

  // Both lists come by recipe id: each recipe's share is one run of rows.
  std::unordered_map<int64_t, std::pair<size_t, size_t>> food_runs, allergen_runs;
  // Recipe ids 4, 4, 9 give the runs 4 -> [0, 2) and 9 -> [2, 3). emplace keeps the first run of
  // an id, so if the rows of one recipe were not adjacent the later ones would be lost: the
  // grouping rests on the order of the query.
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
    // Allergen rows are moved out, not copied, so a run can be used once; this holds as long as a
    // recipe id appears in a single row.
    std::vector<models::RecipeAllergen> own;
    if (auto it = allergen_runs.find(row.id); it != allergen_runs.end())
      for (size_t k = it->second.first; k < it->second.second; ++k) own.push_back(std::move(allergens[k]));
    out.push_back(build_recipe(row, fb, fe, std::move(own), lookups));
  }
  return out;
}

Result<std::string> delete_recipe(db::Pool& pool, Acting by, int64_t recipe_id) {
  // The write transaction opens before the existence and usage checks, so no other writer can add
  // a production between the count and the deletes.
  auto tx = TRY(pool.begin_immediate());
  auto row = TRY(repo::get_recipe_by_id(tx.conn(), recipe_id));
  if (!row) return std::unexpected(invalid(kRecipeMissingText));
  const int64_t uses = TRY(repo::count_recipe_productions(tx.conn(), recipe_id));
  if (uses > 0)
    return std::unexpected(AppError::validation(fmt::format(
        "Impossibile eliminare la ricetta: ci sono {} produzioni che la utilizzano. Elimina prima le produzioni.",
        uses)));
  // The rows that point at the recipe go before the recipe itself, so none refers to a missing
  // one, even for a moment within the transaction.
  TRY(repo::delete_recipe_allergens(tx.conn(), recipe_id));
  TRY(repo::delete_recipe_foods(tx.conn(), recipe_id));
  TRY(repo::delete_recipe(tx.conn(), recipe_id));
  // The audit row belongs to the same transaction as the deletes: if it cannot be written, the
  // function returns before the commit.
  TRY(audit::create_audit_log(tx, "recipe", recipe_id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted recipe with id={}", recipe_id);
  return fmt::format("Ricetta '{}' eliminata con successo.", row->name);
}

// ------------------------------------------------------------------------------ lookups

// ------------------------------------------------------------------------------ lookups

Result<models::RecipeProcessLookups> get_recipe_process_lookups(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  // Turns database rows into answer items by moving each one; the rvalue parameter shows that the
  // source is used up.
  auto items = [](std::vector<models::DbLookup>&& rows) {
    std::vector<models::LookupItem> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r));
    return out;
  };
  models::RecipeProcessLookups out;
  out.cooking_types = items(TRY(repo::get_cooking_types(*c)));
  out.menu_categories = items(TRY(repo::get_menu_categories(*c)));
  out.cooking_techniques = items(TRY(repo::get_cooking_techniques(*c)));
  return out;
}

Result<std::vector<models::DbFoodCategory>> get_food_categories(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repositories::food_repository::get_food_categories(*c);
}

}  // namespace mirelva::services::own_food_service
