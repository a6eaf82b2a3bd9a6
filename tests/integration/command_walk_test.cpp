// Every page command walked through the dispatcher: the names the pages call are exactly the
// table's, each has its handler, and every read that takes no argument answers its value on a
// fresh database with a logged-in user.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "support/dispatcher_fixture.h"

using namespace mirelva;
using namespace mirelva::commands;

namespace {

// The commands the pages call.
const std::set<std::string_view> kPageCommands = {
    "apply_lot_consequence", "calculate_production_requirements", "check_for_updates", "close_db_pool",
    "create_department", "create_document", "create_document_category", "create_equipment",
    "create_issue_category", "create_issue_type", "create_maintenance_log", "create_maintenance_plan",
    "create_menu", "create_qc", "create_recall", "create_recipe",
    "create_sale", "create_sanitization_log", "create_sanitization_plan", "create_storage_type",
    "create_unit_of_measure", "delete_company", "delete_department", "delete_document",
    "delete_document_category", "delete_equipment", "delete_issue_category", "delete_issue_type",
    "delete_lot_from_delivery", "delete_maintenance_log", "delete_maintenance_plan", "delete_menu",
    "delete_production", "delete_qc", "delete_recall", "delete_recipe",
    "delete_rejected_lot", "delete_sale", "delete_sanitization_log", "delete_sanitization_plan",
    "delete_storage_type", "delete_storage_unit", "delete_unit_of_measure", "execute_production",
    "get_all_storage_types", "get_allergens", "get_audit_logs", "get_available_ingredients",
    "get_available_locales", "get_blocked_lots", "get_companies", "get_companies_by_type",
    "get_configurations", "get_dashboard_alerts", "get_dashboard_charts", "get_dashboard_kpis",
    "get_deliveries", "get_delivery_documents", "get_departments", "get_departments_active",
    "get_dishes_with_cost", "get_document_categories", "get_document_categories_active", "get_document_reference_options",
    "get_documents", "get_equipment", "get_food_categories", "get_foods",
    "get_internal_lots", "get_issue_categories", "get_issue_types", "get_label_data",
    "get_label_templates", "get_locale", "get_locale_string", "get_logged_user",
    "get_lot_by_id", "get_lot_descendants_preview", "get_lot_statuses", "get_lot_storage",
    "get_lot_storage_by_storage_id", "get_maintenance_logs", "get_maintenance_plans", "get_menu_by_id",
    "get_menus", "get_owner_company_data", "get_platform", "get_production_detail",
    "get_production_history", "get_production_lot_movements", "get_production_qc_lots", "get_production_warehouse",
    "get_production_warehouse_lots", "get_qc_by_id", "get_qcs", "get_recall_customers",
    "get_recalls", "get_recipe_by_id", "get_recipe_process_lookups", "get_recipes",
    "get_rejected_lots", "get_sale_by_id", "get_sale_channels", "get_saleable_foods",
    "get_saleable_lots", "get_sales", "get_sanitization_log_by_id", "get_sanitization_logs",
    "get_sanitization_plans", "get_storage_units", "get_supplier_lots", "get_temperature_incidents",
    "get_temperatures", "get_traceable_suppliers", "get_units_of_measure", "get_user_by_id",
    "get_users", "get_warehouse_detail", "get_warehouse_situation", "import_companies",
    "insert_company", "insert_owner_company", "insert_temperature", "insert_user",
    "install_update", "lan_access_token_create", "lan_access_token_revoke", "lan_access_tokens_list",
    "lan_qr", "lan_server_info", "lan_server_start", "lan_server_status",
    "lan_server_stop", "load_translations", "login", "preview_recall",
    "produce_dishes", "receive_delivery", "remove_outer_food", "remove_temperature",
    "remove_temperature_incident", "reopen_lot", "save_storage_unit", "save_temperature_incident",
    "set_configuration", "set_locale", "set_lot_storage", "trace_backward",
    "trace_forward", "update_company", "update_delivery", "update_department",
    "update_document", "update_document_category", "update_equipment", "update_food_purchase_price",
    "update_issue_category", "update_issue_type", "update_maintenance_log", "update_maintenance_plan",
    "update_menu", "update_outer_food", "update_owner_company", "update_qc",
    "update_recipe", "update_sale", "update_sanitization_log", "update_sanitization_plan",
    "update_storage_type", "update_temperature_incident", "update_unit_of_measure", "update_user_data",
};

// Commands of the application core that no page of the list above names: the database copy and
// its restore.
const std::set<std::string_view> kCoreCommands = {"backup_database", "restore_database"};


}  // namespace

TEST(CommandWalk, TheTableIsThePagesCommandsAndEachHasItsHandler) {
  EXPECT_EQ(kPageCommands.size(), 172u);
  std::set<std::string_view> table;
  for (const auto& r : command_table()) table.insert(r.name);
  std::set<std::string_view> expected = kPageCommands;
  expected.insert(kCoreCommands.begin(), kCoreCommands.end());
  EXPECT_EQ(table, expected);
  for (const auto& r : command_table()) EXPECT_TRUE(is_dispatchable(r.name)) << "no handler: " << r.name;
}

// The reads without arguments answer their value, never a database error or "not found", on a
// fresh database and a logged-in owner.
TEST(CommandWalk, ArgumentFreeReadsAnswerOnAFreshDatabase) {
  test::DispatcherEnv env;
  env.login("owner");
  for (const auto& r : command_table()) {
    const std::string name(r.name);
    if (!name.starts_with("get_") || r.key_count > 0) continue;
    auto v = env.call(r.name);
    EXPECT_TRUE(v.has_value()) << name << ": " << v.error().dump();
  }
}
