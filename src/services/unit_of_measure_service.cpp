/*
 * Checks the payload of a unit of measure, passes it to the repository and hands back the row as
 * stored. Writes run their text checks before taking a connection, so a refused payload never
 * occupies one. Create and update then use a single connection both to write and to read the row
 * back, and convert it to the model without `created_at`.
 */
#include "services/unit_of_measure_service.h"

#include <iterator>

#include "core/text_fields.h"
#include "repositories/unit_of_measure_repository.h"
#include "util/uuid.h"

namespace mirelva::services::unit_of_measure_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::unit_of_measure_service";
constexpr int64_t kDefaultDecimalPlaces = 2;
namespace repo = repositories::unit_of_measure_repository;

// Its name and symbol hold no control characters.
Result<void> check_texts(const models::UnitOfMeasureData& p) {
  TRY(text_fields::check_name(p.name, "Denominazione"));
  TRY(text_fields::check_name(p.symbol, "Simbolo"));
  return {};
}
}  // namespace

Result<std::vector<models::UnitOfMeasure>> get_units_of_measure(db::Pool& pool) {
  // The lambda gathers a failed acquire and a failed query into one result, so both get the same
  // note below. It also ends the use of the connection before the rows are converted.
  auto rows = [&]() -> Result<std::vector<models::DbUnitOfMeasure>> {
    auto c = TRY(pool.acquire());
    return repo::get_units_of_measure(*c);
  }();
  if (!rows) return std::unexpected(rows.error().noted(kLog, "Failed to retrieve units of measure: {}"));
  // Each row without its `created_at`.
  return std::vector<models::UnitOfMeasure>(std::make_move_iterator(rows->begin()),
                                            std::make_move_iterator(rows->end()));
}

Result<models::UnitOfMeasure> create_unit_of_measure(db::Pool& pool, const models::CreateUnitOfMeasure& p) {
  TRY(check_texts(p));
  const std::string code = util::uuid_v4();
  // Only an absent value becomes 2; an explicit 0 stays 0.
  const int64_t places = p.decimal_places.value_or(kDefaultDecimalPlaces);
  auto c = TRY(pool.acquire());
  auto id = repo::create_unit_of_measure(*c, code, p, places);
  if (!id) return std::unexpected(id.error().noted(kLog, "Failed to create unit of measure: {}"));
  auto row = repo::get_unit_of_measure_by_id(*c, *id);
  if (!row) return std::unexpected(row.error().noted(kLog, "Failed to get_unit_of_measure_by_id: {}"));
  return models::UnitOfMeasure(std::move(*row));
}

Result<models::UnitOfMeasure> update_unit_of_measure(db::Pool& pool, const models::UpdateUnitOfMeasure& p) {
  TRY(check_texts(p));
  // Checked here and not in create, which makes its own code and ignores the one in the payload.
  TRY(text_fields::check_name(p.code, "Codice"));
  // An absent value is written as 2 here too; the number already stored is not looked up.
  const int64_t places = p.decimal_places.value_or(kDefaultDecimalPlaces);
  auto c = TRY(pool.acquire());
  int64_t changed = TRY(repo::update_unit_of_measure(*c, p, places));
  // Must come before the read-back, so that an unknown id is answered as NotFound by the count of
  // changed rows.
  if (changed == 0) return std::unexpected(AppError::not_found());
  auto row = TRY(repo::get_unit_of_measure_by_id(*c, p.id));
  return models::UnitOfMeasure(std::move(row));
}

Result<void> delete_unit_of_measure(db::Pool& pool, int64_t id) {
  auto r = [&]() -> Result<void> {
    auto c = TRY(pool.acquire());
    return repo::delete_unit_of_measure(*c, id);
  }();
  if (!r) return std::unexpected(r.error().noted(kLog, "Failed to delete unit of measure: {}"));
  return {};
}

}  // namespace mirelva::services::unit_of_measure_service
