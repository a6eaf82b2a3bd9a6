// SQL of the menus and of their dishes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/gastronomy_models.h"

namespace mirelva::repositories::menu_repository {

// Every menu, the active ones first, then by name.
Result<std::vector<models::MenuRow>> list_menus(db::Connection& c);
// The menu with this id; no row is the database's row-not-found error.
Result<models::MenuRow> get_menu_by_id(db::Connection& c, int64_t id);
// A new active menu created by `created_by`; gives its id. The payload's id and active are not read.
Result<int64_t> insert_menu(db::Connection& c, const models::MenuDto& m, int64_t created_by);
// Rewrites the menu `m.id` (its `active` as sent), as `updated_by`; gives the rows changed.
Result<int64_t> update_menu(db::Connection& c, const models::MenuDto& m, int64_t updated_by);
// Deactivates a menu; gives the rows changed.
Result<int64_t> soft_delete_menu(db::Connection& c, int64_t id);
// The dishes of a menu whose recipe still exists, by course id, position and id.
Result<std::vector<models::MenuItemWithNames>> get_menu_items(db::Connection& c, int64_t menu_id);
Result<void> insert_menu_item(db::Connection& c, int64_t menu_id, const models::MenuItemDto& item);
Result<void> delete_menu_items(db::Connection& c, int64_t menu_id);

}  // namespace mirelva::repositories::menu_repository
