// Own production: a batch consumes its ingredients' lots and makes one output lot; its
// requirements, history, detail and deletion, and the ingredients it can draw on.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "core/log.h"
#include "repositories/allergen_repository.h"
#include "repositories/audit_log_repository.h"
#include "repositories/food_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/own_food_repository.h"
#include "repositories/placement_repository.h"
#include "repositories/sale_repository.h"
#include "repositories/unit_of_measure_repository.h"
#include "services/own_food_detail.h"
#include "services/own_food_service.h"
#include "util/time_text.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace mirelva::services::own_food_service {
namespace {
using detail::invalid;
using detail::kLog;
namespace repo = repositories::own_food_repository;
namespace audit = repositories::audit_log_repository;

namespace foods_repo = repositories::food_repository;
namespace lots_repo = repositories::lot_repository;
namespace inv_repo = repositories::inventory_repository;
namespace units_repo = repositories::unit_of_measure_repository;
namespace places_repo = repositories::placement_repository;
namespace sales_repo = repositories::sale_repository;

constexpr std::string_view kSemiFinished = "semilavorato";
// Quantities below these are nothing: a lot that gives no more, a remainder that is accepted.
constexpr double kNothing = 1e-9;
// Wider than kNothing because it judges whole needs: with a need of 1, a gap of 0.0005 is accepted
// and a gap of 0.002 blocks the production.
constexpr double kTolerance = 0.001;

// The callers pass `missing` as the difference of the two amounts before it. All three are printed
// with the same unit symbol and two decimals.
AppError shortage(std::string_view food, double required, double available, double missing, std::string_view unit) {
  return AppError::validation(fmt::format(
      "Fabbisogno non coperto per '{}': servono {:.2f} {}, disponibile {:.2f} {}, mancano {:.2f} {}. Produzione "
      "bloccata.",
      food, required, unit, available, unit, missing, unit));
}

// `base`, or the first of `base-2`, `base-3`, ... that is not taken yet.
template <class Taken>
Result<std::string> free_code(const std::string& base, Taken&& taken) {
  // The suffix is always added to `base`, never to the last try: with X and X-2 taken the result
  // is X-3, not X-2-3. The loop ends at the first free code, or when the lookup itself fails.
  std::string code = base;
  for (int n = 2;; ++n) {
    if (!TRY(taken(code))) return code;
    code = base + "-" + std::to_string(n);
  }
}

// The first listing wins when a food appears twice. The pointer leads into `components`, so it
// holds only while that vector is alive and unchanged; null means the food is not in the recipe.
const models::DbRecipeFood* component_of(const std::vector<models::DbRecipeFood>& components, int64_t food_id) {
  for (const auto& comp : components)
    if (comp.food_id == food_id) return &comp;
  return nullptr;
}

// What a production knows while it consumes its ingredients.
struct Run {
  // The references lead to the arguments and locals of execute_production, so a Run must not
  // outlive that call.
  db::Connection& c;
  const models::ProductionRequestDto& req;
  const std::vector<models::DbRecipeFood>& components;
  int64_t batch_id;
  const std::string& stamp;
  Acting by;
  int64_t active_status;
  // This is the list inside the production's result: what the consuming functions push here is
  // already in the answer.
  std::vector<models::UsedIngredient>& used;
};

// Each component with a positive need takes from the food's usable lots in their order (undated
// first, expired lots still active included), as read on the transaction: a food listed twice
// sees what its first listing took.
Result<void> consume_automatically(Run& r) {
  for (const auto& comp : r.components) {
    // The recipe amount is per unit produced: 0.25 per unit with 40 units to make is a need of 10.
    const double need = comp.food_quantity * r.req.quantity;
    if (need <= 0) continue;
    double remaining = need;
    auto lots = TRY(lots_repo::get_available_lots_by_food(r.c, comp.food_id));
    for (const auto& lot : lots) {
      // Stops once the need is met, so later lots are left untouched. The small limit absorbs
      // rounding left by the subtractions.
      if (remaining <= kNothing) break;
      // With a need of 10 and lots holding 4 and 8, the first gives 4 and the second gives 6.
      const double take = std::min(remaining, lot.quantity_available);
      // A lot with no stock is passed over, not taken as the end: the next one may still have
      // some.
      if (take <= kNothing) continue;
      // The stock movement and the batch row are written as a pair with the same lot and amount.
      // delete_production later finds the source lots through the batch rows, so one must not be
      // written without the other.
      TRY(inv_repo::create_production_input_movement(r.c, r.stamp, lot.lot_id, take, lot.unit_of_measure_id, r.batch_id,
                                                     r.by));
      TRY(repo::create_production_batch_ingredient(r.c, r.batch_id, lot.lot_id, take, lot.unit_of_measure_id));
      r.used.push_back({comp.food_id, comp.food_name, lot.lot_id, lot.lot_number, take, lot.unit_of_measure_id,
                        lot.um_symbol.value_or(std::string())});
      remaining -= take;
    }
    // By now some lots may already have movements. The error must therefore reach the owner of the
    // transaction, which returns without committing.
    if (remaining > kTolerance)
      return std::unexpected(shortage(comp.food_name, need, need - remaining, remaining, comp.um_symbol.value_or("")));
  }
  return {};
}

// The user's lots. First the check of each needed component's first entry; then every entry to
// be consumed must name an existing active lot of its food, no lot may give more than its stock,
// and each needed food must be covered by its entries; only then is anything consumed.
Result<void> consume_selected(Run& r) {
  const auto& selected = r.req.selected_lots;
  // The need a first entry without a quantity of its own was checked with, by entry.
  std::unordered_map<size_t, double> checked_need;
  // The first entry of each food, found once.
  std::unordered_map<int64_t, size_t> first_entry;
  // try_emplace leaves an existing key alone, so later entries for the same food do not replace
  // the first.
  for (size_t i = 0; i < selected.size(); ++i) first_entry.try_emplace(selected[i].food_id, i);
  for (const auto& comp : r.components) {
    const double need = comp.food_quantity * r.req.quantity;
    // A need within the tolerance asks for no selected lot at all.
    if (need <= kTolerance) continue;
    const auto found = first_entry.find(comp.food_id);
    // selected.size() stands for "no entry for this food"; it is tested before the index is used.
    const size_t i = found == first_entry.end() ? selected.size() : found->second;
    if (i == selected.size() || selected[i].lot_id <= 0)
      return std::unexpected(AppError::validation(fmt::format(
          "Fabbisogno non coperto per '{}': nessun lotto selezionato. Produzione bloccata.", comp.food_name)));
    const auto& entry = selected[i];
    // A positive quantity chosen by the user counts as it is; zero or less means the whole need of
    // this component.
    const double planned = entry.quantity > 0 ? entry.quantity : need;
    // Kept by entry index, because the request is const and the loop over the entries needs the
    // same amount again. If a food is listed twice, the first listing's need stays.
    if (entry.quantity <= 0) checked_need.try_emplace(i, need);
    // Stays 0 when the lot is not among the food's usable lots, so any plan above the tolerance is
    // then refused as a shortage.
    double available = 0;
    for (const auto& lot : TRY(lots_repo::get_available_lots_by_food(r.c, comp.food_id)))
      if (lot.lot_id == entry.lot_id) available = lot.quantity_available;
    if (planned > available + kTolerance)
      return std::unexpected(
          shortage(comp.food_name, planned, available, planned - available, comp.um_symbol.value_or("")));
  }

  // The entries to consume, with their quantities.
  struct Take {
    // Points into the request's list, which is not changed while the takes exist.
    const models::ProductionIngredientDto* entry;
    double quantity;
    // Null when the entry's food is not one of the recipe's components; each use below has to
    // allow for that.
    const models::DbRecipeFood* component;
    models::DbLot lot;
    std::string food_name;
  };
  // Collected first and written last: no movement exists until every entry, lot and food has
  // passed its check.
  std::vector<Take> takes;
  for (size_t i = 0; i < selected.size(); ++i) {
    const auto& entry = selected[i];
    double quantity = entry.quantity;
    // Only an entry that stood for a component's need gets an amount here. Another entry without a
    // quantity keeps its zero or less and is skipped by the next test.
    if (auto it = checked_need.find(i); it != checked_need.end()) quantity = it->second;
    if (entry.lot_id <= 0 || quantity <= kNothing) continue;
    // A food outside the recipe may still be consumed; its name then has to be read from the food
    // itself.
    const auto* comp = component_of(r.components, entry.food_id);
    std::string food_name = comp ? comp->food_name : TRY(foods_repo::get_food_by_id(r.c, entry.food_id)).name;
    // The first check looked only at one entry per needed food, so the lot is read again here for
    // every entry, and its food and status are compared.
    auto lot = TRY(lots_repo::find_lot_by_id(r.c, entry.lot_id));
    if (!lot || lot->food_id != entry.food_id || lot->status_id != r.active_status)
      return std::unexpected(AppError::validation(
          fmt::format("Il lotto selezionato per '{}' non esiste, non è di questo alimento o non è attivo. Produzione "
                      "bloccata.",
                      food_name)));
    takes.push_back({&entry, quantity, comp, std::move(*lot), std::move(food_name)});
  }
  // No lot gives more than it holds, however many entries name it.
  std::unordered_map<int64_t, double> per_lot;
  // A lot holding 10 and named by two entries for 6 and 5 adds up to 11 and is refused, although
  // each entry alone would fit.
  for (const auto& t : takes) per_lot[t.lot.id] += t.quantity;
  for (const auto& t : takes) {
    auto it = per_lot.find(t.lot.id);
    // A lot missing from the map was judged at an earlier take, so its stock is read once however
    // often it is named.
    if (it == per_lot.end()) continue;
    // Read before any input movement of this production is written, so the whole sum can be
    // compared with it.
    const double stock = TRY(inv_repo::get_lot_availability(r.c, t.lot.id));
    if (it->second > stock + kTolerance)
      return std::unexpected(shortage(t.food_name, it->second, stock, it->second - stock,
                                      t.component ? t.component->um_symbol.value_or("") : std::string()));
    per_lot.erase(it);
  }
  // Every needed food is covered by what its entries take: each food's need and what its entries
  // take, added up once in component and entry order.
  std::unordered_map<int64_t, double> need_of, taken_of;
  for (const auto& comp : r.components) {
    const double n = comp.food_quantity * r.req.quantity;
    // The entry is created even for a tiny need, with 0; such foods are passed over in the check
    // below. A food listed twice gets the sum of its needs.
    double& need = need_of[comp.food_id];
    if (n > kTolerance) need += n;
  }
  // Entries on different lots count together: 3 from one lot and 7 from another cover a need of
  // 10.
  for (const auto& t : takes) taken_of[t.entry->food_id] += t.quantity;
  std::unordered_set<int64_t> foods_seen;
  for (const auto& comp : r.components) {
    // insert reports false for a food already seen, so a food listed twice is judged once, against
    // its total.
    if (!foods_seen.insert(comp.food_id).second) continue;
    const double need = need_of[comp.food_id];
    if (need <= 0) continue;
    const double taken = taken_of[comp.food_id];
    // Only too little is refused. Taking more than the recipe needs is accepted, as long as the
    // lots hold it.
    if (taken < need - kTolerance)
      return std::unexpected(shortage(comp.food_name, need, taken, need - taken, comp.um_symbol.value_or("")));
  }

  for (const auto& t : takes) {
    // A food outside the recipe has no component to give a unit: its movement takes the unit of
    // the request and its batch row is written without one.
    const int64_t movement_unit = t.component ? t.component->default_unit_of_measure_id : r.req.unit_of_measure_id;
    const std::optional<int64_t> row_unit =
        t.component ? std::optional<int64_t>(t.component->default_unit_of_measure_id) : std::nullopt;
    TRY(inv_repo::create_production_input_movement(r.c, r.stamp, t.lot.id, t.quantity, movement_unit, r.batch_id,
                                                   r.by));
    TRY(repo::create_production_batch_ingredient(r.c, r.batch_id, t.lot.id, t.quantity, row_unit));
    auto food = TRY(foods_repo::get_food_by_id(r.c, t.entry->food_id));
    auto unit = TRY(units_repo::get_unit_of_measure_by_id(r.c, t.lot.unit_of_measure_id));
    r.used.push_back({t.entry->food_id, std::move(food.name), t.lot.id, t.lot.number, t.quantity,
                      t.lot.unit_of_measure_id, std::move(unit.symbol)});
  }
  return {};
}

}  // namespace

// Does the whole production on the caller's connection and never commits. The writes follow the
// ids they need: food, lot, batch, output movement, storage place, then the inputs. A failure can
// come after several of them, even at the last input, so the caller must give up its transaction
// on any error.
Result<models::ProductionResult> execute_production(db::Connection& c, const models::ProductionRequestDto& req,
                                                    Acting by, int64_t owner_company_id) {
  // The finiteness test is needed beside the comparison: NaN is not less than or equal to zero and
  // would pass it.
  if (!std::isfinite(req.quantity) || req.quantity <= 0)
    return std::unexpected(invalid("La quantità da produrre deve essere positiva."));
  if (!util::is_calendar_date(req.production_date)) return std::unexpected(invalid("Data di produzione non valida."));
  // An empty expiry date is accepted, an empty production date is not.
  if (!req.expiration_date.empty() && !util::is_calendar_date(req.expiration_date))
    return std::unexpected(invalid("Data di scadenza non valida."));

  auto recipe = TRY(repo::get_recipe_by_id(c, req.recipe_id));
  if (!recipe) return std::unexpected(invalid(kRecipeMissingText));
  // An id below 1 is refused without asking the database.
  if (req.unit_of_measure_id < 1 || !TRY(units_repo::unit_of_measure_exists(c, req.unit_of_measure_id)))
    return std::unexpected(invalid("Unità di misura non trovata."));
  // A storage unit below 1 means that the output is not placed anywhere; the same test decides
  // below whether a placement is written.
  if (req.storage_unit_id >= 1 && !TRY(places_repo::storage_unit_exists(c, req.storage_unit_id)))
    return std::unexpected(invalid("Unità di stoccaggio non trovata."));

  // The category is looked up in every production, also when the output food exists.
  const bool semi = req.food_type == kSemiFinished;
  const std::string category = semi ? "semi-food" : "food";
  auto category_id = TRY(foods_repo::get_food_category_id_by_name(c, category));
  if (!category_id)
    return std::unexpected(AppError::validation(
        fmt::format("Categoria '{}' non trovata nel sistema. Verifica le categorie alimentari.", category)));

  // A name of blanks only counts as no name and gives way to the recipe's.
  std::string name = util::trim_unicode(req.food_name);
  if (name.empty()) name = recipe->name;

  // One output food per recipe: created by its first production, only renamed afterwards.
  int64_t food_id = 0;
  if (auto existing = TRY(foods_repo::get_food_id_by_source_recipe(c, recipe->id))) {
    food_id = *existing;
    TRY(foods_repo::update_food_name(c, name, food_id));
  } else {
    // The recipe's data is copied into the food only here. Later productions of the same recipe
    // change the name and leave the other fields as they are.
    foods_repo::InternalFood f;
    f.food_uuid = util::uuid_v4();
    f.gtin = recipe->gtin;
    f.name = name;
    f.default_unit_of_measure_id = req.unit_of_measure_id;
    f.category_id = *category_id;
    f.producer_id = owner_company_id;
    f.description = recipe->description;
    f.country = "IT";
    f.shelf_life_days = recipe->shelf_life_days;
    f.storage_min_temp = recipe->storage_min_temp;
    f.storage_max_temp = recipe->storage_max_temp;
    f.created_by = by.id;
    f.source_recipe_id = recipe->id;
    food_id = TRY(foods_repo::create_internal_food(c, f));
    // The allergen rows need the new food's id, so they follow its creation.
    for (const auto& a : TRY(repo::get_recipe_allergens(c, recipe->id)))
      TRY(foods_repo::create_food_allergen(c, food_id, a.allergen_id));
  }

  // First clock reading: the lot number and the production timestamp. The number the page showed
  // before the save is the one the cook writes on the container, so it is used when sent (with the
  // suffix rule when another lot has it already); without one the clock makes it.
  const std::time_t first = std::time(nullptr);
  const std::string letter = semi ? "S" : "L";
  std::string base = letter + util::format_local(first, "%Y%m%d%H%M%S");
  // An absent number and an empty one are treated alike: the clock's number stays.
  if (req.lot_number && !req.lot_number->empty()) {
    const std::string& shown = *req.lot_number;
    // Fifteen characters are the letter and 14 digits: 8 for the date and 6 for the time. The
    // letter must fit the kind of food, so a number starting with S is refused for an ordinary
    // food.
    bool sound = shown.size() == 15 && shown.substr(0, 1) == letter;
    for (size_t i = 1; sound && i < shown.size(); ++i) sound = shown[i] >= '0' && shown[i] <= '9';
    if (!sound)
      return std::unexpected(invalid(fmt::format(
          "Identificativo lotto non valido: atteso \"{}\" seguito da data e ora (AAAAMMGGhhmmss).", letter)));
    base = shown;
  }
  // Numbers sent and numbers made by the clock both pass here, so two productions in the same
  // second get different numbers, the later one ending in -2.
  const std::string lot_number =
      TRY(free_code(base, [&](const std::string& n) { return lots_repo::internal_lot_number_exists(c, n); }));
  // Made from the same clock reading as the lot number, and used for the output, the placement and
  // every input, so all of them carry one time.
  const std::string stamp = util::local_date_time(first);
  // Used twice: as the status of the new lot, and as the status a lot selected by the user must
  // have.
  auto active = TRY(lots_repo::get_lot_status_id_by_code(c, models::kLotStatusActive));
  if (!active) return std::unexpected(invalid("Stato 'active' non trovato."));

  lots_repo::InternalLot lot;
  lot.lot_uuid = util::uuid_v4();
  lot.supplier_id = owner_company_id;
  lot.number = lot_number;
  lot.food_id = food_id;
  lot.production_date = req.production_date;
  lot.expiration_date = req.expiration_date;
  lot.unit_of_measure_id = req.unit_of_measure_id;
  lot.created_by = by.id;
  lot.status_id = *active;
  const int64_t lot_id = TRY(lots_repo::create_internal_lot(c, lot));

  // Second clock reading: the batch code.
  const std::time_t second = std::time(nullptr);
  // The code is the prefix, the date and the time to the second; a second batch within that second
  // gets -2.
  const std::string batch_code =
      TRY(free_code("PROD-" + util::format_local(second, "%Y%m%d") + "-" + util::format_local(second, "%H%M%S"),
                    [&](const std::string& code) { return repo::batch_code_exists(c, code); }));
  // The batch names its output lot, so the lot has to exist first. The movements in turn need the
  // batch id.
  const int64_t batch_id = TRY(repo::create_production_batch(c, batch_code, lot_id, req.production_date, by.id));
  TRY(inv_repo::create_production_output_movement(c, lot_id, req.quantity, req.unit_of_measure_id, stamp, batch_id,
                                                  by));
  if (req.storage_unit_id >= 1)
    TRY(places_repo::insert_lot_storage(c, lot_id, req.storage_unit_id, req.quantity, stamp));

  // Declared before the Run, which keeps a reference to its list of used ingredients.
  models::ProductionResult out;
  auto components = TRY(repo::get_recipe_foods(c, recipe->id));
  Run run{c, req, components, batch_id, stamp, by, *active, out.used_ingredients};
  if (req.manual_lot_selection)
    TRY(consume_selected(run));
  else
    TRY(consume_automatically(run));

  // Reached only when every need was covered. The name and the lot number are the ones really
  // stored, after the fallback and any suffix, not the ones received.
  out.batch_id = batch_id;
  out.batch_code = batch_code;
  out.output_lot_id = lot_id;
  out.output_lot_number = lot_number;
  out.food_name = name;
  out.quantity = req.quantity;
  out.production_date = req.production_date;
  out.expiration_date = req.expiration_date;
  out.storage_unit_id = req.storage_unit_id;
  return out;
}

Result<models::ProductionResult> execute_production(db::Pool& pool, const models::ProductionRequestDto& request,
                                                    Acting by, int64_t owner_company_id) {
  // Immediate, so that no other writer comes between reading the stock and writing the movements
  // that rest on it.
  auto tx = TRY(pool.begin_immediate());
  // On failure this returns before the commit, so no part of the production is committed.
  auto out = TRY(execute_production(tx.conn(), request, by, owner_company_id));
  TRY(tx.commit());
  // Logged after the commit, so the line stands only for a production that was stored.
  log::debug(kLog, "Executed production batch id={} output lot id={}", out.batch_id, out.output_lot_id);
  return out;
}

// Works out needs and stock for a planned quantity without reserving or writing anything, so the
// stock can change before the production is run.
Result<models::ProductionRequirements> calculate_production_requirements(db::Pool& pool, int64_t recipe_id,
                                                                         double quantity) {
  auto c = TRY(pool.acquire());
  auto recipe = TRY(repo::get_recipe_by_id(*c, recipe_id));
  if (!recipe) return std::unexpected(invalid(kRecipeMissingText));
  auto components = TRY(repo::get_recipe_foods(*c, recipe_id));
  models::ProductionRequirements out;
  out.recipe_id = recipe_id;
  out.food_name = recipe->name;
  out.quantity = quantity;
  out.unit_of_measure_id = recipe->default_unit_of_measure_id;
  out.ingredients.reserve(components.size());
  for (auto& comp : components) {
    models::IngredientRequirement item;
    item.food_id = comp.food_id;
    // The components are a local list, so the names are moved out; each is read only once.
    item.food_name = std::move(comp.food_name);
    item.unit_of_measure_id = comp.default_unit_of_measure_id;
    item.um_symbol = comp.um_symbol.value_or(std::string());
    item.quantity_per_unit = comp.food_quantity;
    // With 0.2 per unit and a quantity of 15 the need is 3.
    item.quantity_needed = comp.food_quantity * quantity;
    // All usable lots are listed and summed, not just as many as the need would take, so a choice
    // can be offered.
    for (auto& lot : TRY(lots_repo::get_available_lots_by_food(*c, comp.food_id))) {
      item.quantity_available += lot.quantity_available;
      // The sum above is taken before this move. Only the LotStock part of the row is passed on.
      item.available_lots.push_back({std::move(static_cast<models::LotStock&>(lot))});
    }
    out.ingredients.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<models::ProductionBatchSummary>> get_production_history(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_production_batches(*c);
}

Result<models::TextPage<models::ProductionBatchKey>> get_production_history_after(
    db::Pool& pool, const models::ProductionBatchKey* after, int64_t batches) {
  // One short read: the page's batches and their rows come from the same moment.
  auto tx = TRY(pool.begin());
  // Only reads, so the transaction ends without a commit.
  return repo::get_production_batches_after(tx.conn(), after, batches);
}

Result<models::ProductionDetail> get_production_detail(db::Pool& pool, int64_t batch_id) {
  auto c = TRY(pool.acquire());
  models::ProductionDetail out;
  // Read before the ingredients: if the batch cannot be read, the call ends here.
  out.batch = TRY(repo::get_production_batch_by_id(*c, batch_id));
  for (auto& row : TRY(repo::get_production_batch_ingredients(*c, batch_id))) out.ingredients.push_back(std::move(row));
  return out;
}

// Undoes a production only while nothing else depends on its output lot. All the refusals come
// before the first delete, and the deletes and the audit row share one transaction.
Result<std::string> delete_production(db::Pool& pool, Acting by, int64_t batch_id) {
  auto tx = TRY(pool.begin_immediate());
  auto& c = tx.conn();
  auto batch = TRY(repo::get_production_batch_by_id(c, batch_id));
  const int64_t lot = batch.output_lot_id;
  // Another batch that used this lot would lose the source of its ingredient.
  if (TRY(repo::count_ingredient_uses_of_lot(c, lot)) > 0)
    return std::unexpected(
        invalid("La produzione non può essere eliminata: il suo lotto di output è stato utilizzato "
                "come ingrediente in altre produzioni."));
  // Sale items and sale movements are counted separately, and either kind is enough to refuse.
  const int64_t sale_items = TRY(sales_repo::count_sale_items_by_lot(c, lot));
  const int64_t sale_movements = TRY(sales_repo::count_sale_movements_by_lot(c, lot));
  if (sale_items > 0 || sale_movements > 0)
    return std::unexpected(
        invalid("La produzione non può essere eliminata: il suo lotto di output è stato oggetto di vendita."));
  // Anything else recorded on the output lot would be lost with it, or would name a lot that is gone.
  if (TRY(inv_repo::count_other_movements(c, lot, models::kMoveProductionOutput, batch_id)) > 0 ||
      TRY(repo::count_lot_controls_and_recalls(c, lot)) > 0)
    return std::unexpected(
        invalid("La produzione non può essere eliminata: il suo lotto di output ha altri movimenti, "
                "controlli qualità o richiami registrati."));

  // One delete per source lot takes all of the batch's rows on it, however many ingredients it gave.
  std::unordered_set<int64_t> sources_done;
  // The batch rows are the list of source lots, so they are read and used before they are deleted
  // below. Removing the input movements gives the consumed amounts back to those lots.
  for (const auto& row : TRY(repo::get_production_batch_ingredients(c, batch_id)))
    if (sources_done.insert(row.source_lot_id).second)
      TRY(inv_repo::delete_movement(c, row.source_lot_id, models::kMoveProductionInput, batch_id));
  TRY(repo::delete_production_batch_ingredients(c, batch_id));
  // From here on the rows that name the lot go first: its movement, its placement and the batch,
  // then the lot itself.
  TRY(inv_repo::delete_movement(c, lot, models::kMoveProductionOutput, batch_id));
  TRY(lots_repo::delete_lot_storage_by_lot(c, lot));
  TRY(repo::delete_production_batch(c, batch_id));
  TRY(lots_repo::delete_lot(c, lot));
  // Written before the commit, so the deletion and its audit row are stored together or not at
  // all.
  TRY(audit::create_audit_log(tx, "production_batches", batch_id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted production batch id={}", batch_id);
  // The batch was read into memory at the start, so its name is still at hand after the rows are
  // gone.
  return fmt::format("Produzione '{}' eliminata con successo.", batch.food_name);
}

// ------------------------------------------------------------------------------ ingredients

// ------------------------------------------------------------------------------ ingredients

Result<std::vector<models::AvailableIngredient>> get_available_ingredients(db::Pool& pool) {
  namespace foods_repo = repositories::food_repository;
  namespace units_repo = repositories::unit_of_measure_repository;
  namespace lots_repo = repositories::lot_repository;
  namespace allergens_repo = repositories::allergen_repository;

  auto c = TRY(pool.acquire());
  auto foods = TRY(foods_repo::get_all_foods(*c));
  // Read once, so every food is judged against the same day.
  const auto today = util::read_calendar_date(util::today_local());

  std::vector<models::AvailableIngredient> out;
  out.reserve(foods.size());
  for (auto& food : foods) {
    auto unit = TRY(units_repo::get_unit_of_measure_by_id(*c, food.default_unit_of_measure_id));
    auto lots = TRY(lots_repo::get_available_lots_by_food(*c, food.id));
    models::AvailableIngredient item;
    bool any_valid = false;
    for (const auto& lot : lots) {
      if (lot.expiration_date) {
        auto date = util::read_calendar_date(*lot.expiration_date);
        // The comparison is strict: a lot expiring today still counts. An undated lot, or one
        // whose date cannot be read, is never treated as expired.
        if (date && today && *date < *today) continue;  // expired
      }
      any_valid = true;
      item.quantity_available += lot.quantity_available;
      // The dates are compared as text, which relies on their being stored year first. Undated
      // lots add to the quantity but leave the nearest date unset.
      if (lot.expiration_date &&
          (!item.nearest_expiration_date || *lot.expiration_date < *item.nearest_expiration_date))
        item.nearest_expiration_date = lot.expiration_date;
    }
    // True only when there are lots and all of them are expired. A food without lots is simply out
    // of stock, with a quantity of 0 and this flag false.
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
    // Every food is listed, also one with nothing available; the caller tells them apart by the
    // quantity and the flag.
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mirelva::services::own_food_service
