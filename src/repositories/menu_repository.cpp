/*
 * Reads and writes menus and their dishes, one SQL statement per call on the caller's connection.
 * A menu row and its dishes are written by separate calls, so replacing the dishes (delete, then
 * one insert per dish) is atomic only inside a transaction of the caller. Menus are retired by
 * clearing `active`, while dishes are really deleted.
 */
#include "repositories/menu_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::menu_repository {
namespace {
using models::MenuItemWithNames;
using models::MenuRow;

// The column list comes from the same type that decode_row fills, so select and decoder stay in
// step.
const std::string& menu_sql() {
  static const std::string sql = "SELECT " + db::columns<MenuRow>() + " FROM menus";
  return sql;
}
}  // namespace

Result<std::vector<MenuRow>> list_menus(db::Connection& c) {
  static const std::string sql = menu_sql() + " ORDER BY active DESC, name";
  return TRY(c.query(sql, db::decode_row<MenuRow>));
}

Result<MenuRow> get_menu_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = menu_sql() + " WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<MenuRow>, id));
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> insert_menu(db::Connection& c, const models::MenuDto& m, int64_t created_by) {
  TRY(
      c.execute("INSERT INTO menus (name, menu_type, description, notes, valid_from, valid_to, active, created_by) "
                "VALUES (?, ?, ?, ?, ?, ?, 1, ?)",
                m.name, m.menu_type, m.description, m.notes, m.valid_from, m.valid_to, created_by));
  // The rowid belongs to this connection's latest insert, so it must be read before another insert
  // runs on it.
  return c.last_insert_rowid();
}

Result<int64_t> update_menu(db::Connection& c, const models::MenuDto& m, int64_t updated_by) {
  return TRY(
      c.execute("UPDATE menus SET name = ?, menu_type = ?, description = ?, notes = ?, valid_from = ?, valid_to = ?, "
                "active = ?, updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                m.name, m.menu_type, m.description, m.notes, m.valid_from, m.valid_to, m.active, updated_by, m.id));
}

Result<int64_t> soft_delete_menu(db::Connection& c, int64_t id) {
  // The dishes stay in place, and updated_by and updated_at keep their values.
  return TRY(c.execute("UPDATE menus SET active = 0 WHERE id = ?", id));
}

Result<std::vector<MenuItemWithNames>> get_menu_items(db::Connection& c, int64_t menu_id) {
  // SQLite sorts NULL first, so dishes without a course lead: (course 2, position 1), (none, 9),
  // (2, 0) come out as (none, 9), (2, 0), (2, 1).
  static const std::string sql =
      "SELECT mi.id, mi.recipe_id, r.name AS recipe_name, mi.menu_category_id, mc.name AS menu_category_name, "
      "mi.sort_order, mi.portion_price, mi.notes FROM menu_items mi JOIN recipe r ON r.id = mi.recipe_id "
      "LEFT JOIN menu_categories mc ON mc.id = mi.menu_category_id "
      "WHERE mi.menu_id = ? ORDER BY mi.menu_category_id, mi.sort_order, mi.id";
  return TRY(c.query(sql, db::decode_row<MenuItemWithNames>, menu_id));
}

Result<void> insert_menu_item(db::Connection& c, int64_t menu_id, const models::MenuItemDto& item) {
  TRY(
      c.execute("INSERT INTO menu_items (menu_id, recipe_id, menu_category_id, sort_order, portion_price, notes) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                menu_id, item.recipe_id, item.menu_category_id, item.sort_order, item.portion_price, item.notes));
  return {};
}

Result<void> delete_menu_items(db::Connection& c, int64_t menu_id) {
  TRY(c.execute("DELETE FROM menu_items WHERE menu_id = ?", menu_id));
  return {};
}

}  // namespace mirelva::repositories::menu_repository
