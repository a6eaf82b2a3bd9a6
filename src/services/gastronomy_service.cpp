/*
 * Keeps menus with their dishes, works out dish costs and margins, sets purchase prices and turns
 * a plan of dishes into productions. Menu writes are validated first and then run through
 * record_write, with read_menu building the answer from the menu row and its items. A production
 * plan is turned item by item into requests for own_food_service, all on one connection and with
 * one date. The pool overload opens and commits that transaction, while the connection overload
 * leaves both to its caller.
 */
#include "services/gastronomy_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/text_fields.h"
#include "models/lot_models.h"
#include "repositories/dish_repository.h"
#include "repositories/food_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/menu_repository.h"
#include "repositories/own_food_repository.h"
#include "services/own_food_service.h"
#include "services/record_write.h"
#include "util/time_text.h"
#include "util/unicode_text.h"

namespace mirelva::services::gastronomy_service {
namespace {
namespace repo = repositories::menu_repository;

// The menu code writes no log line of its own: the subject has no target.
constexpr record_write::Subject kMenus{"menus", "", "menu"};

constexpr std::array<std::string_view, 5> kMenuTypes = {"carta", "fisso", "degustazione", "stagionale", "evento"};

// Opens no transaction of its own, so it serves both a plain read and the read-back inside a
// write. A failing menu read returns before the items are asked for.
Result<models::MenuWithItems> read_menu(db::Connection& c, int64_t id) {
  models::MenuWithItems m;
  static_cast<models::MenuRow&>(m) = TRY(repo::get_menu_by_id(c, id));
  m.items = TRY(repo::get_menu_items(c, id));
  return m;
}

Result<void> insert_items(db::Connection& c, int64_t menu_id, const std::vector<models::MenuItemDto>& items) {
  // Stops at the first failure with the earlier items already inserted; the caller's transaction
  // has to undo them.
  for (const auto& item : items) TRY(repo::insert_menu_item(c, menu_id, item));
  return {};
}

// `today` ("%Y-%m-%d") moved by `days`, as "%Y-%m-%d"; none when the result has no four-digit year.
std::optional<std::string> add_days(const std::string& today, int64_t days) {
  int y = 0;
  unsigned m = 0, d = 0;
  // All three numbers must be read; text after the day is not looked at.
  if (std::sscanf(today.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return std::nullopt;
  // Beyond this no date of years 1 to 9999 can be reached from any such date.
  constexpr int64_t kSpan = 3'700'000;
  // Checked before the chrono arithmetic, whose day and year types hold far less than an int64_t.
  // The whole span from 0001-01-01 to 9999-12-31 is 3,652,058 days, so no reachable date is lost.
  if (days > kSpan || days < -kSpan) return std::nullopt;
  using namespace std::chrono;
  const year_month_day start{year{y}, month{m}, day{d}};
  // Refuses dates the calendar lacks, such as 2024-02-30.
  if (!start.ok()) return std::nullopt;
  // Going through a day count handles month ends and leap years: 2024-02-28 plus 2 days gives
  // 2024-03-01. Negative `days` go back in time.
  const year_month_day end{sys_days{start} + std::chrono::days{days}};
  const int ey = static_cast<int>(end.year());
  if (ey < 1 || ey > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", ey, static_cast<unsigned>(end.month()), static_cast<unsigned>(end.day()));
}
}  // namespace

// ---------------------------------------------------------------------------- menus

Result<void> validate_menu(const models::MenuDto& menu) {
  if (util::trim_unicode(menu.name).empty()) return std::unexpected(AppError::validation("Indica un nome per il menù"));
  TRY(text_fields::check_name(menu.name, "Nome"));
  if (std::find(kMenuTypes.begin(), kMenuTypes.end(), menu.menu_type) == kMenuTypes.end())
    return std::unexpected(AppError::validation("Tipo di menù non valido"));
  // A menu without dishes passes. The ids are only tested for being positive, not looked up.
  for (const auto& item : menu.items) {
    if (item.recipe_id <= 0) return std::unexpected(AppError::validation("Seleziona una portata valida"));
    if (item.menu_category_id <= 0) return std::unexpected(AppError::validation("Indica la categoria della portata"));
  }
  return {};
}

Result<std::vector<models::MenuWithItems>> get_menus(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  std::vector<models::MenuWithItems> out;
  for (auto& row : TRY(repo::list_menus(*c))) {
    models::MenuWithItems m;
    static_cast<models::MenuRow&>(m) = std::move(row);
    // Uses m.id, since the row has been moved from by now.
    m.items = TRY(repo::get_menu_items(*c, m.id));
    out.push_back(std::move(m));
  }
  return out;
}

Result<models::MenuWithItems> get_menu_by_id(db::Pool& pool, int64_t menu_id) {
  auto c = TRY(pool.acquire());
  return read_menu(*c, menu_id);
}

Result<models::MenuWithItems> create_menu(db::Pool& pool, Acting by, const models::MenuDto& menu) {
  TRY(validate_menu(menu));
  return record_write::create(
      pool, by, kMenus,
      [&](db::Connection& c) -> Result<int64_t> {
        // The items need the id of the new menu, so the menu row goes in first.
        const int64_t id = TRY(repo::insert_menu(c, menu, by.id));
        TRY(insert_items(c, id, menu.items));
        return id;
      },
      read_menu);
}

Result<models::MenuWithItems> update_menu(db::Pool& pool, Acting by, const models::MenuDto& menu) {
  TRY(validate_menu(menu));
  return record_write::update(
      pool, by, kMenus, menu.id,
      [&](db::Connection& c) -> Result<int64_t> {
        const int64_t changed = TRY(repo::update_menu(c, menu, by.id));
        // Returns the zero before any item is touched. Otherwise items would be written for a menu
        // that does not exist.
        if (changed == 0) return changed;
        TRY(repo::delete_menu_items(c, menu.id));
        TRY(insert_items(c, menu.id, menu.items));
        return changed;
      },
      read_menu);
}

Result<void> delete_menu(db::Pool& pool, Acting by, int64_t menu_id) {
  return record_write::remove(pool, by, kMenus, menu_id,
                              [&](db::Connection& c) { return repo::soft_delete_menu(c, menu_id); });
}

// ---------------------------------------------------------------------------- dishes

Result<std::vector<models::DishWithCost>> get_dishes_with_cost(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  auto rows = TRY(repositories::dish_repository::get_dish_cost_rows(*c));
  std::vector<models::DishWithCost> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    models::DishWithCost d;
    // Moves out only the DishData part; the cost and the price are read from the row after this.
    static_cast<models::DishData&>(d) = std::move(static_cast<models::DishData&>(r));
    // A recipe without a known cost counts as costing 0, so its margin equals the full sale price.
    d.dish_cost = r.dish_cost.value_or(0.0);
    // With a cost of 10, 4 servings give 2.5 each; 1, 0, negative or no servings give 10. This
    // also rules out a division by zero.
    const double divisor = d.servings && *d.servings >= 2 ? static_cast<double>(*d.servings) : 1.0;
    d.cost_per_serv = d.dish_cost / divisor;
    d.sale_price = r.sale_price;
    d.final_price = r.sale_price;
    // Compares the price with one serving, not the whole recipe: price 6 and 2.5 per serving give
    // 3.5. Without a sale price no margin is set.
    if (r.sale_price) d.margin = *r.sale_price - d.cost_per_serv;
    out.push_back(std::move(d));
  }
  return out;
}

Result<void> update_food_purchase_price(db::Pool& pool, int64_t food_id, std::optional<double> price) {
  // NaN needs the isfinite test, because both comparisons are false for it. No price at all skips
  // the check and clears the stored one.
  if (price && (!std::isfinite(*price) || *price < 0 || *price > kMaxPurchasePrice))
    return std::unexpected(AppError::validation(std::string(kPurchasePriceText)));
  auto c = TRY(pool.acquire());
  if (TRY(repositories::food_repository::update_food_purchase_price(*c, food_id, price)) == 0)
    return std::unexpected(AppError::not_found());
  return {};
}

// ---------------------------------------------------------------------------- production of dishes

std::function<std::string()>& today_source() {
  // One shared object for the whole process: assigning through the returned reference changes the
  // date source for later plans.
  static std::function<std::string()> source = [] { return util::today_local(); };
  return source;
}

Result<std::vector<models::ProductionResult>> produce_dishes(db::Connection& tx, Acting by,
                                                             const std::vector<models::ProduceDishDto>& items,
                                                             int64_t owner_company_id, const std::string& today) {
  std::vector<models::ProductionResult> out;
  if (items.empty()) return out;
  // Looked up once for the whole plan, and only when there is something to produce.
  auto active = TRY(repositories::lot_repository::get_lot_status_id_by_code(tx, models::kLotStatusActive));
  if (!active) return std::unexpected(AppError::validation("Stato 'active' non trovato."));

  out.reserve(items.size());
  for (const auto& item : items) {
    auto recipe = TRY(repositories::own_food_repository::get_recipe_by_id(tx, item.recipe_id));
    if (!recipe) return std::unexpected(AppError::validation(fmt::format("Ricetta {} non trovata", item.recipe_id)));

    std::string expiration;
    // The item's own date wins and is passed on unchanged. Otherwise the shelf life counts from
    // `today`: 5 days from 2024-12-29 give 2025-01-03. With neither, `expiration` stays empty.
    if (item.expiration_date) {
      expiration = *item.expiration_date;
    } else if (recipe->shelf_life_days) {
      auto date = add_days(today, *recipe->shelf_life_days);
      if (!date)
        return std::unexpected(AppError::validation(fmt::format(
            "La durata di conservazione della ricetta {} ({} giorni) porta la scadenza fuori dalle date valide",
            recipe->name, *recipe->shelf_life_days)));
      expiration = std::move(*date);
    }

    models::ProductionRequestDto req;
    req.recipe_id = item.recipe_id;
    req.food_type = item.food_type;
    req.food_name = "";
    req.quantity = item.quantity;
    req.unit_of_measure_id = recipe->default_unit_of_measure_id;
    req.production_date = today;
    req.expiration_date = std::move(expiration);
    req.status_id = *active;
    req.storage_unit_id = 0;
    req.manual_lot_selection = false;
    // Runs on the same connection, so each item sees what the earlier ones wrote. Results keep the
    // item order.
    out.push_back(TRY(own_food_service::execute_production(tx, req, by, owner_company_id)));
  }
  return out;
}

Result<std::vector<models::ProductionResult>> produce_dishes(db::Pool& pool, Acting by,
                                                             const std::vector<models::ProduceDishDto>& items,
                                                             int64_t owner_company_id) {
  // An empty plan neither asks for the date nor takes the write lock.
  if (items.empty()) return std::vector<models::ProductionResult>{};
  // Read once, so a plan running past midnight still carries a single production date.
  const std::string today = today_source()();
  // The whole plan on one transaction: every read of it, every production, one commit.
  auto tx = TRY(pool.begin_immediate());
  auto out = TRY(produce_dishes(tx.conn(), by, items, owner_company_id, today));
  TRY(tx.commit());
  return out;
}

}  // namespace mirelva::services::gastronomy_service
