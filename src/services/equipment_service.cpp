/*
 * Guards and runs the reads and writes of the equipment register. A create or update first passes
 * through validate, outside any transaction, and then hands record_write a callback that looks the
 * code up and writes the row, plus read_item to build the answer. Validation trims the value in
 * place, so it has to run before the callback, which looks up and stores the trimmed code. Delete
 * skips both checks and only deactivates the row.
 */
#include "services/equipment_service.h"

#include <algorithm>

#include "core/text_fields.h"
#include "repositories/equipment_repository.h"
#include "services/record_write.h"
#include "util/unicode_text.h"

namespace mirelva::services::equipment_service {
namespace {
namespace repo = repositories::equipment_repository;

constexpr record_write::Subject kEquipment{"equipment", "mirelva_lib::services::equipment_service", "equipment"};
constexpr std::string_view kCodeTaken = "Codice attrezzatura già in uso. Scegli un codice diverso.";

// Trims code and name in place and checks them, then the type (exactly, no trimming), in this
// order.
Result<void> validate(models::CreateEquipment& e) {
  // UpdateEquipment goes through this same reference, so the trimmed code and name are what both
  // writes store.
  e.code = util::trim_unicode(e.code);
  e.name = util::trim_unicode(e.name);
  // Measured after trimming: " A " counts as 1 and is refused, "A1" passes.
  if (util::utf8_length(e.code) < 2)
    return std::unexpected(AppError::validation("Il codice dell'attrezzatura deve essere di almeno 2 caratteri"));
  if (util::utf8_length(e.name) < 2)
    return std::unexpected(
        AppError::validation("La denominazione dell'attrezzatura deve essere di almeno 2 caratteri"));
  // An exact match, so "Oven" or "oven " is refused while "oven" passes.
  if (std::ranges::find(kEquipmentTypes, e.equipment_type) == std::end(kEquipmentTypes))
    return std::unexpected(AppError::validation("Tipo attrezzatura non valido"));
  TRY(text_fields::check_name(e.code, "Codice"));
  TRY(text_fields::check_name(e.name, "Denominazione"));
  TRY(text_fields::check_name(e.serial_number, "Numero di serie"));
  return {};
}

// Codes stay taken by deleted items too; `own` is the item being changed.
Result<void> check_code_free(db::Connection& c, const std::string& code, std::optional<int64_t> own) {
  auto holder = TRY(repo::get_equipment_by_code(c, code));
  // An empty `own` differs from every id, so on create any holder blocks the code. On update,
  // holder 7 with own 7 passes and holder 7 with own 9 is refused.
  if (holder && holder->id != own) return std::unexpected(AppError::validation(std::string(kCodeTaken)));
  return {};
}

// The item as answered: the row without who created and changed it.
Result<models::EquipmentWithDepartment> read_item(db::Connection& c, int64_t id) {
  auto row = TRY(repo::get_equipment_by_id(c, id));
  return models::EquipmentWithDepartment(std::move(row));
}
}  // namespace

Result<std::vector<models::EquipmentWithDepartment>> get_equipment(db::Pool& pool) {
  return record_write::list(pool, kEquipment, "equipment",
                            [](db::Connection& c) -> Result<std::vector<models::EquipmentWithDepartment>> {
                              auto rows = TRY(repo::get_all_equipment(c));
                              // The move iterators let each answer take over its row's contents
                              // instead of copying them; `rows` is not used afterwards.
                              return std::vector<models::EquipmentWithDepartment>(std::make_move_iterator(rows.begin()),
                                                                                  std::make_move_iterator(rows.end()));
                            });
}

Result<models::EquipmentWithDepartment> create_equipment(db::Pool& pool, Acting by, models::CreateEquipment e) {
  TRY(validate(e));
  return record_write::create(
      pool, by, kEquipment,
      [&](db::Connection& c) -> Result<int64_t> {
        // Looked up inside the write's transaction, so no other writer can take the code between
        // this check and the insert.
        TRY(check_code_free(c, e.code, std::nullopt));
        return repo::create_equipment(c, e, by.id);
      },
      read_item);
}

Result<models::EquipmentWithDepartment> update_equipment(db::Pool& pool, Acting by, models::UpdateEquipment e) {
  TRY(validate(e));
  return record_write::update(
      pool, by, kEquipment, e.id,
      [&](db::Connection& c) -> Result<int64_t> {
        // Passing the item's own id lets it keep its code when only other fields change.
        TRY(check_code_free(c, e.code, e.id));
        return repo::update_equipment(c, e, by.id);
      },
      read_item);
}

Result<void> delete_equipment(db::Pool& pool, Acting by, int64_t id) {
  return record_write::remove(pool, by, kEquipment, id,
                              [&](db::Connection& c) { return repo::deactivate_equipment(c, id); });
}

}  // namespace mirelva::services::equipment_service
