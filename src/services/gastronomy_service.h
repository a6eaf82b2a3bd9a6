// Rules and transactions of gastronomy: menus with their dishes, the cost of dishes, food purchase
// prices and the production of a plan of dishes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/gastronomy_models.h"
#include "models/own_food_models.h"

namespace mirelva::services::gastronomy_service {

// ---- menus
// The name (trimmed) must hold something, the type be one of the five codes as sent, and each
// dish, in order, name a recipe and then a course; the first failure is the answer.
Result<void> validate_menu(const models::MenuDto& menu);
// Every menu with its dishes, inactive ones included: active first, then by name.
Result<std::vector<models::MenuWithItems>> get_menus(db::Pool& pool);
// One menu with its dishes; an id with no row is a Database error.
Result<models::MenuWithItems> get_menu_by_id(db::Pool& pool, int64_t menu_id);
// A new active menu with its dishes and an "INSERT" audit row, as `by`, in one transaction;
// answers it read back on that transaction.
Result<models::MenuWithItems> create_menu(db::Pool& pool, Acting by, const models::MenuDto& menu);
// Rewrites the menu `menu.id` and replaces its dishes whole, with an "UPDATE" audit row, in one
// transaction; an id with no row is NotFound and nothing is written.
Result<models::MenuWithItems> update_menu(db::Pool& pool, Acting by, const models::MenuDto& menu);
// Deactivates a menu (its dishes stay) with a "DELETE" audit row; may be repeated.
Result<void> delete_menu(db::Pool& pool, Acting by, int64_t menu_id);

// ---- dishes
// Every recipe as a dish with its cost, cost per serving (servings below 2 or none divide by
// one) and margin on its sale price.
Result<std::vector<models::DishWithCost>> get_dishes_with_cost(db::Pool& pool);
// Sets (none: clears) a food's purchase price; a food id with no row is NotFound. A price must
// be finite, zero or more and at most kMaxPurchasePrice, else Validation and nothing changes.
inline constexpr double kMaxPurchasePrice = 1e9;
inline constexpr std::string_view kPurchasePriceText =
    "Il prezzo di acquisto deve essere un numero maggiore o uguale a zero.";
Result<void> update_food_purchase_price(db::Pool& pool, int64_t food_id, std::optional<double> price);

// ---- production of dishes
// Produces every dish of the plan in item order, all in one transaction: a failing item leaves
// nothing of the plan. Each is produced today (read once) with the recipe's unit, an expiration
// from the item or else from the recipe's shelf life, no placement and lots chosen
// first-expiring-first.
Result<std::vector<models::ProductionResult>> produce_dishes(db::Pool& pool, Acting by,
                                                             const std::vector<models::ProduceDishDto>& items,
                                                             int64_t owner_company_id);
// The same plan on the caller's open transaction, produced on `today` ("%Y-%m-%d"); the caller
// commits, or rolls back after a failure.
Result<std::vector<models::ProductionResult>> produce_dishes(db::Connection& tx, Acting by,
                                                             const std::vector<models::ProduceDishDto>& items,
                                                             int64_t owner_company_id, const std::string& today);
// Today's local date as "%Y-%m-%d", the production date of a plan; tests set and restore it.
std::function<std::string()>& today_source();

}  // namespace mirelva::services::gastronomy_service
