// Gastronomy: the menu payload and answer, the rows of the menu queries, the dishes with their
// cost, and the items of a plan of dishes to produce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json_writer.h"
#include "models/payload.h"

namespace mirelva::models {

// ------------------------------------------------------------------------------ menu payload

// One dish of a menu as sent. Other keys (the page's item `id`) are ignored.
struct MenuItemDto {
  int64_t recipe_id = 0;
  int64_t menu_category_id = 0;
  int64_t sort_order = 0;
  std::optional<double> portion_price;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(MenuItemDto, recipe_id, menu_category_id, sort_order, portion_price, notes);

// A menu's own columns, as sent and as read back.
struct MenuData {
  int64_t id = 0;
  std::string name;
  std::string menu_type;
  std::optional<std::string> description;
  std::optional<std::string> notes;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_to;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(MenuData, id, name, menu_type, description, notes, valid_from, valid_to, active);

// A menu as sent. A create uses neither `id` nor `active`; an update writes `active` as sent.
struct MenuDto : MenuData {
  std::vector<MenuItemDto> items;
};
MIRELVA_PAYLOAD(MenuDto, (MenuData), items);

// ------------------------------------------------------------------------------ menu rows

// One `menus` row, read by position in this order.
struct MenuRow : MenuData {
  std::string created_at;
};
MIRELVA_PAYLOAD(MenuRow, (MenuData), created_at);

// One dish of a menu with the names of its recipe and of its course ("" when the course row is
// missing).
struct MenuItemWithNames : MenuItemDto {
  int64_t id = 0;
  std::string recipe_name;
  std::string menu_category_name;
};
MIRELVA_PAYLOAD(MenuItemWithNames, id, recipe_id, recipe_name, menu_category_id, menu_category_name, sort_order,
                portion_price, notes);

// The answer of every menu operation: the row, then its dishes.
struct MenuWithItems : MenuRow {
  std::vector<MenuItemWithNames> items;
};
MIRELVA_PAYLOAD(MenuWithItems, (MenuRow), items);

// ------------------------------------------------------------------------------ dishes

// A recipe named as a dish: its course, its cooking technique and how many it serves.
struct DishData {
  int64_t recipe_id = 0;
  std::string name;
  std::optional<std::string> menu_category_name;
  std::optional<std::string> technique_name;
  std::optional<int64_t> servings;
};
MIRELVA_PAYLOAD(DishData, recipe_id, name, menu_category_name, technique_name, servings);

// One row of the dish-cost query, read by position in this order.
struct DishCostRow : DishData {
  std::optional<double> sale_price;
  std::optional<double> dish_cost;
};
MIRELVA_PAYLOAD(DishCostRow, (DishData), sale_price, dish_cost);

// A recipe as a dish: what its ingredients cost, per serving, and the margin on its sale price.
struct DishWithCost : DishData {
  double dish_cost = 0;
  double cost_per_serv = 0;
  std::optional<double> sale_price;
  std::optional<double> final_price;
  std::optional<double> margin;
};
MIRELVA_PAYLOAD(DishWithCost, (DishData), dish_cost, cost_per_serv, sale_price, final_price, margin);

// The body of a purchase price update: a missing key or null clears the price.
struct UpdateFoodPurchasePriceBody {
  std::optional<double> purchase_price;
};
MIRELVA_PAYLOAD(UpdateFoodPurchasePriceBody, purchase_price);

// ------------------------------------------------------------------------------ production plan

// One dish of a plan. `food_type` "semilavorato" makes a semi-finished product, any other text a
// finished food; without `expiration_date` the recipe's shelf life decides.
struct ProduceDishDto {
  int64_t recipe_id = 0;
  double quantity = 0;
  std::string food_type;
  std::optional<std::string> expiration_date;
};
MIRELVA_PAYLOAD(ProduceDishDto, recipe_id, quantity, food_type, expiration_date);

}  // namespace mirelva::models
