/*
 * Holds the fixed list of page commands and finds a row by command name. Each row states the
 * command's argument keys, which of them may be left out, the form its failures take and which
 * state it is supplied with. C builds the rows during compilation from a short notation, so the
 * table needs no set-up at run time. Callers either walk the whole table through command_table or
 * look up one name with find_command, whose index points back into the same rows.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>

namespace mirelva::commands {
namespace {

// These one-letter names stand for the failure forms in the rows below. The form is chosen per
// command, not per group: among the registries, get_companies uses T while get_units_of_measure
// uses M.
constexpr FailureForm T = FailureForm::Text;
constexpr FailureForm M = FailureForm::Message;
constexpr FailureForm O = FailureForm::Own;
// get_platform is the one row that uses this form.
constexpr FailureForm N = FailureForm::Never;

// A row: its keys in reading order, a trailing '?' marking an optional key.
constexpr CommandRow C(std::string_view name, FailureForm form, std::initializer_list<std::string_view> keys = {},
                       Supplied supplied = Supplied::AppState) {
  // The braces give the fields a defined start value. Compile-time evaluation needs this, because
  // optional_mask is read before it is first written.
  CommandRow r{};
  r.name = name;
  r.form = form;
  r.supplied = supplied;
  // One counter serves three purposes: the slot of the key, its bit in optional_mask and, after
  // the loop, the number of keys.
  std::uint8_t i = 0;
  for (std::string_view k : keys) {
    // The empty test must come first, since back() on an empty view is undefined.
    if (!k.empty() && k.back() == '?') {
      // The mark is cut from the view alone, so the stored key is the plain name: "name?" is kept
      // as "name". The view still points into the string literal, which lives as long as the
      // program.
      k.remove_suffix(1);
      // Bit i belongs to key i. For "userId", "name?", "daysValid" only index 1 is marked, giving
      // a mask of 2; for "offset?", "limit?", "search?" the bits 1, 2 and 4 give 7. The cast keeps
      // eight bits, so an optional key must be among the first eight: at index 8 its bit would be
      // lost and the key would count as required.
      r.optional_mask = static_cast<std::uint8_t>(r.optional_mask | (1u << i));
    }
    // The order in the row is kept, because the bits of the mask refer to these positions. As the
    // table is constexpr, a row with more keys than CommandRow can hold is refused by the
    // compiler.
    r.keys[i++] = k;
  }
  // Optional keys are counted too: "foodId", "purchasePrice?" gives 2 with a mask of 2. A row
  // without keys gives 0.
  r.key_count = i;
  return r;
}

// Rows that name neither of these two get the default, Supplied::AppState. The locale and
// translation commands take I18N.
constexpr Supplied I18N = Supplied::I18nState;
// Used by get_platform and lan_qr. A row without keys must still write {} before it, since
// supplied is the fourth parameter of C.
constexpr Supplied NONE = Supplied::Nothing;

// The table is constexpr, so its rows have static storage and pointers to them stay valid for the
// whole run. A name must appear once: the lookup index keeps the first row of a repeated name, and
// the later one could be reached only by walking the table.
constexpr CommandRow kTable[] = {
    // ---- application core
    C("backup_database", T, {"folder"}),
    C("check_for_updates", O),
    C("close_db_pool", O),
    C("get_audit_logs", T),
    C("get_configurations", T),
    C("get_logged_user", O),
    [] {
      // C has no parameter for immediate, so this row is built by a lambda called on the spot,
      // still during compilation. It is the one row that sets the flag.
      CommandRow r = C("get_platform", N, {}, NONE);
      r.immediate = true;
      return r;
    }(),
    C("get_user_by_id", T, {"id"}),
    C("get_users", T),
    C("insert_user", T, {"user"}),
    C("install_update", O),
    C("lan_access_token_create", T, {"userId", "name?", "daysValid"}),
    C("lan_access_token_revoke", T, {"id"}),
    C("lan_access_tokens_list", T),
    C("login", T, {"nick", "password"}),
    C("restore_database", T, {"path"}),
    C("set_configuration", T, {"key", "value"}),
    C("update_user_data", T, {"user"}),

    // ---- registries
    C("create_issue_category", M, {"category"}),
    C("create_issue_type", M, {"issueType"}),
    C("create_unit_of_measure", M, {"unitOfMeasure"}),
    C("delete_company", T, {"companyId"}),
    C("delete_issue_category", M, {"categoryId"}),
    C("delete_issue_type", M, {"issueTypeId"}),
    C("delete_unit_of_measure", M, {"unitId"}),
    C("get_allergens", T),
    C("get_available_locales", O, {}, I18N),
    C("get_companies", T),
    C("get_companies_by_type", T, {"companyType"}),
    C("get_foods", T),
    C("get_issue_categories", T),
    C("get_issue_types", T),
    C("get_locale", O, {}, I18N),
    C("get_locale_string", O, {"key"}, I18N),
    C("get_owner_company_data", T),
    C("get_units_of_measure", M),
    C("import_companies", T, {"companies"}),
    C("insert_company", T, {"company"}),
    C("insert_owner_company", T, {"company"}),
    C("load_translations", O, {}, I18N),
    C("remove_outer_food", T, {"foodId"}),
    C("set_locale", O, {"locale"}, I18N),
    C("update_company", T, {"company"}),
    C("update_issue_category", M, {"category"}),
    C("update_issue_type", M, {"issueType"}),
    C("update_outer_food", T, {"food"}),
    C("update_owner_company", T, {"company"}),
    C("update_unit_of_measure", M, {"unitOfMeasure"}),

    // ---- lots, stock and storage
    C("create_storage_type", T, {"data"}),
    C("delete_storage_type", T, {"id"}),
    C("delete_storage_unit", T, {"id"}),
    C("get_all_storage_types", T),
    C("get_lot_by_id", T, {"storageId"}),
    C("get_lot_storage", T, {"offset?", "limit?", "search?"}),
    C("get_lot_storage_by_storage_id", T, {"storageId"}),
    C("get_storage_units", T),
    C("get_warehouse_detail", T, {"gtin"}),
    C("get_warehouse_situation", T),
    C("save_storage_unit", T, {"data"}),
    C("set_lot_storage", T, {"lotStorage"}),
    C("update_storage_type", T, {"data"}),

    // ---- goods receiving
    C("delete_lot_from_delivery", T, {"deliveryDocumentId", "lotId"}),
    C("delete_rejected_lot", T, {"id"}),
    C("get_deliveries", T, {"offset?", "limit?"}),
    C("get_delivery_documents", T),
    C("get_rejected_lots", T),
    C("receive_delivery", T, {"data"}),
    C("update_delivery", T, {"data"}),

    // ---- recipes and own production
    C("calculate_production_requirements", T, {"recipeId", "quantity"}),
    C("create_recipe", T, {"recipe"}),
    C("delete_production", T, {"productionId"}),
    C("delete_recipe", T, {"recipeId"}),
    C("execute_production", T, {"request"}),
    C("get_available_ingredients", T),
    C("get_food_categories", T),
    C("get_production_detail", T, {"productionId"}),
    C("get_production_history", T),
    C("get_production_lot_movements", T, {"lotId"}),
    C("get_production_qc_lots", T, {"foodId"}),
    C("get_production_warehouse", T),
    C("get_production_warehouse_lots", T, {"foodId"}),
    C("get_recipe_by_id", T, {"recipeId"}),
    C("get_recipe_process_lookups", T),
    C("get_recipes", T),
    C("update_recipe", T, {"recipe"}),

    // ---- quality control and food labels
    C("create_qc", T, {"data"}),
    C("delete_qc", T, {"qcId"}),
    C("get_label_data", M, {"lotId"}),
    C("get_label_templates", M),
    C("get_qc_by_id", T, {"qcId"}),
    C("get_qcs", T, {"offset?", "limit?"}),
    C("update_qc", T, {"data"}),

    // ---- sales, recalls and traceability
    C("apply_lot_consequence", T, {"data"}),
    C("create_recall", T, {"data"}),
    C("create_sale", T, {"data"}),
    C("delete_recall", T, {"recallId"}),
    C("delete_sale", T, {"saleId"}),
    C("get_blocked_lots", T),
    C("get_internal_lots", M),
    C("get_lot_descendants_preview", T, {"lotId"}),
    C("get_lot_statuses", T),
    C("get_recall_customers", T, {"recallId"}),
    C("get_recalls", T),
    C("get_sale_by_id", T, {"saleId"}),
    C("get_sale_channels", T),
    C("get_saleable_foods", T),
    C("get_saleable_lots", T, {"foodId"}),
    C("get_sales", T, {"offset?", "limit?"}),
    C("get_supplier_lots", M, {"supplierId"}),
    C("get_traceable_suppliers", M),
    C("preview_recall", T, {"lotId"}),
    C("reopen_lot", T, {"lotId", "reason"}),
    C("trace_backward", M, {"lotId"}),
    C("trace_forward", M, {"lotId"}),
    C("update_sale", T, {"saleId", "data"}),

    // ---- temperature monitoring
    C("get_temperature_incidents", T),
    C("get_temperatures", T, {"offset?", "limit?"}),
    C("insert_temperature", T, {"data"}),
    C("remove_temperature", T, {"id"}),
    C("remove_temperature_incident", T, {"id", "userId"}),
    C("save_temperature_incident", T, {"data"}),
    C("update_temperature_incident", T, {"data"}),

    // ---- equipment, maintenance and sanitization
    C("create_department", M, {"department"}),
    C("create_equipment", M, {"equipment"}),
    C("create_maintenance_log", M, {"log"}),
    C("create_maintenance_plan", M, {"plan"}),
    C("create_sanitization_log", M, {"log"}),
    C("create_sanitization_plan", M, {"plan"}),
    C("delete_department", M, {"departmentId"}),
    C("delete_equipment", M, {"equipmentId"}),
    C("delete_maintenance_log", M, {"logId"}),
    C("delete_maintenance_plan", M, {"planId"}),
    C("delete_sanitization_log", M, {"logId"}),
    C("delete_sanitization_plan", M, {"planId"}),
    C("get_departments", M),
    C("get_departments_active", M),
    C("get_equipment", M),
    C("get_maintenance_logs", M),
    C("get_maintenance_plans", M),
    C("get_sanitization_log_by_id", M, {"logId"}),
    C("get_sanitization_logs", M),
    C("get_sanitization_plans", M),
    C("update_department", M, {"department"}),
    C("update_equipment", M, {"equipment"}),
    C("update_maintenance_log", M, {"log"}),
    C("update_maintenance_plan", M, {"plan"}),
    C("update_sanitization_log", M, {"log"}),
    C("update_sanitization_plan", M, {"plan"}),

    // ---- documents
    C("create_document", M, {"document"}),
    C("create_document_category", M, {"category"}),
    C("delete_document", M, {"documentId"}),
    C("delete_document_category", M, {"categoryId"}),
    C("get_document_categories", M),
    C("get_document_categories_active", M),
    C("get_document_reference_options", M),
    C("get_documents", M),
    C("update_document", M, {"document"}),
    C("update_document_category", M, {"category"}),

    // ---- gastronomy
    C("create_menu", M, {"menu"}),
    C("delete_menu", M, {"menuId"}),
    C("get_dishes_with_cost", M),
    C("get_menu_by_id", M, {"menuId"}),
    C("get_menus", M),
    C("produce_dishes", M, {"items"}),
    C("update_food_purchase_price", M, {"foodId", "purchasePrice?"}),
    C("update_menu", M, {"menu"}),

    // ---- dashboard
    C("get_dashboard_alerts", M),
    C("get_dashboard_charts", M),
    C("get_dashboard_kpis", M),

    // ---- LAN server
    C("lan_qr", O, {"url"}, NONE),
    C("lan_server_info", O),
    C("lan_server_start", O, {"port?"}),
    C("lan_server_status", O),
    C("lan_server_stop", O),
};

// Adding or removing a row without changing kCommandCount stops the build. The check compares
// numbers only: it does not notice a repeated name, or one row swapped for another.
static_assert(std::size(kTable) == kCommandCount);

}  // namespace

// The span covers the rows in the order written above, by group and not sorted as a whole, so a
// caller must not run a binary search on it.
std::span<const CommandRow> command_table() { return kTable; }

const CommandRow* find_command(std::string_view name) {
  // The index is built at the first call, and the language makes other threads wait until it is
  // ready. After that it is only read, so lookups from several threads need no lock.
  static const std::unordered_map<std::string_view, const CommandRow*> index = [] {
    std::unordered_map<std::string_view, const CommandRow*> m;
    // The loop variable must be a reference: with a copy, &r would point to a local that is gone
    // after each step. The map's keys are views of the names in the rows, so no text is copied.
    for (const auto& r : kTable) m.emplace(r.name, &r);
    return m;
  }();
  // The match is exact, including upper and lower case. "get_foods" finds its row, while
  // "Get_foods" or an empty name finds none.
  auto it = index.find(name);
  // An unknown name is an ordinary result, given as nullptr, so the caller must test the pointer
  // before reading the row.
  return it == index.end() ? nullptr : it->second;
}

}  // namespace mirelva::commands
