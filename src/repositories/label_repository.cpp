/*
 * Counts the label templates, inserts the default one and lists the active ones, all on the
 * caller's connection.
 */
#include "repositories/label_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::label_repository {

Result<int64_t> count_templates(db::Connection& c) {
  auto n = TRY(c.query_optional("SELECT COUNT(*) FROM label_templates",
                                [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }));
  return n.value_or(0);
}

Result<void> insert_default_template(db::Connection& c, int64_t created_by) {
  // No look for an existing row comes first, so a caller wanting a single default checks
  // beforehand, for instance with `count_templates`. The field names go in as one comma-separated
  // string.
  TRY(c.execute(
      "INSERT INTO label_templates (name, code, description, paper_width_mm, paper_height_mm, orientation, "
      "template_data, available_fields, active, created_by) VALUES (?, ?, ?, ?, ?, ?, '{}', ?, 1, ?)",
      std::string("Etichetta alimento 60x40"), std::string("LABEL_FOOD_60x40"),
      std::string("Etichetta standard per alimenti al banco/laboratorio (60x40 mm)"), 60.0, 40.0,
      std::string("portrait"),
      std::string("company_name,food_name,allergens,storage,lot_number,production_date,expiration_date"), created_by));
  return {};
}

Result<std::vector<models::DbLabelTemplate>> get_active_templates(db::Connection& c) {
  // Column list and decoder both come from the model type, so they keep the same order.
  static const std::string sql =
      "SELECT " + db::columns<models::DbLabelTemplate>() + " FROM label_templates WHERE active = 1 ORDER BY name";
  return TRY(c.query(sql, db::decode_row<models::DbLabelTemplate>));
}

}  // namespace mirelva::repositories::label_repository
