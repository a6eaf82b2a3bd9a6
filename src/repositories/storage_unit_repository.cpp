/*
 * Reads and writes storage units, storage types and the link table between them, on the caller's
 * connection. A unit's types are not part of the unit row: creating or updating a unit leaves the
 * links alone, and the caller clears and adds them through separate calls using the unit's id. Two
 * counting queries tell how much still refers to a unit or a type, which a caller can check before
 * deleting. Most lookups return an empty optional when nothing matches, while
 * get_storage_type_by_id reports an error.
 */
#include "repositories/storage_unit_repository.h"

#include "db/rows.h"

namespace mirelva::repositories::storage_unit_repository {
namespace {

using models::DbStorageType;
using models::DbStorageUnit;

DbResult<int64_t> read_count(const db::Row& r) { return r.int64(0); }

// Runs a counting query that takes one id and reads the number from the first column. The SQL must
// therefore return the count there and use no parameter beyond that id.
Result<int64_t> count(db::Connection& c, std::string_view sql, int64_t id) {
  auto n = TRY(c.query_optional(sql, read_count, id));
  return n.value_or(0);
}

}  // namespace

Result<std::vector<DbStorageUnit>> get_all_storage_units(db::Connection& c) {
  // The column list comes from the model itself, so the select and the decoder stay in step when a
  // field is added.
  static const std::string sql = "SELECT " + db::columns<DbStorageUnit>() + " FROM storage_units ORDER BY name";
  return TRY(c.query(sql, db::decode_row<DbStorageUnit>));
}

// Rows are sorted by type name, not by unit, so one unit's links may be scattered. Grouping them
// by `storage_id` in the order read keeps each unit's types sorted. A unit without links has no
// row here. The link column `storage_type` holds a type id, not a name.
Result<std::vector<UnitTypeLink>> get_all_storage_unit_types(db::Connection& c) {
  return TRY(
      c.query("SELECT sut.storage_id, st.id AS type_id, st.name AS type_name FROM storage_unit_type sut "
              "JOIN storage_types st ON st.id = sut.storage_type ORDER BY st.name",
              db::decode_row<UnitTypeLink>));
}

Result<std::vector<UnitTypeName>> get_unit_type_names(db::Connection& c) {
  return TRY(
      c.query("SELECT sut.storage_id, st.name AS type_name FROM storage_unit_type sut "
              "INNER JOIN storage_types st ON st.id = sut.storage_type ORDER BY st.name",
              db::decode_row<UnitTypeName>));
}

Result<std::optional<DbStorageUnit>> get_storage_unit_by_code(db::Connection& c, const std::string& code) {
  static const std::string sql = "SELECT " + db::columns<DbStorageUnit>() + " FROM storage_units WHERE code = ?";
  return TRY(c.query_optional(sql, db::decode_row<DbStorageUnit>, code));
}

// Only the unit row is written, as active; the returned id is needed to link its types with
// add_storage_unit_type.
Result<int64_t> create_storage_unit(db::Connection& c, const models::StorageUnitData& r, int64_t created_by) {
  TRY(c.execute(
      "INSERT INTO storage_units (code, name, room_location, min_temperature, max_temperature, active, created_by) "
      "VALUES (?, ?, ?, ?, ?, 1, ?)",
      r.code, r.name, r.room_location, r.min_temperature, r.max_temperature, created_by));
  return c.last_insert_rowid();
}

// Leaves `active`, `created_by` and the type links unchanged. The result is 0 when no unit has
// this id.
Result<int64_t> update_storage_unit(db::Connection& c, int64_t id, const models::StorageUnitData& r) {
  return TRY(c.execute(
      "UPDATE storage_units SET code = ?, name = ?, room_location = ?, min_temperature = ?, max_temperature = ? "
      "WHERE id = ?",
      r.code, r.name, r.room_location, r.min_temperature, r.max_temperature, id));
}

// Clears all links of the unit, so replacing its types means calling this first and adding the new
// set afterwards. A unit without links is no error.
Result<void> delete_storage_unit_types(db::Connection& c, int64_t unit_id) {
  TRY(c.execute("DELETE FROM storage_unit_type WHERE storage_id = ?", unit_id));
  return {};
}

Result<void> add_storage_unit_type(db::Connection& c, int64_t unit_id, int64_t type_id) {
  TRY(c.execute("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (?, ?)", unit_id, type_id));
  return {};
}

// Gives no row count, so deleting an unknown id looks the same as deleting an existing unit.
Result<void> delete_storage_unit(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM storage_units WHERE id = ?", id));
  return {};
}

// Adds two subqueries that share the single bound id through `?1`. A unit with 2 placements and 3
// temperature readings gives 5; the sum does not tell which table the uses come from.
Result<int64_t> count_storage_unit_uses(db::Connection& c, int64_t unit_id) {
  return count(c,
               "SELECT (SELECT COUNT(*) FROM lot_storage WHERE storage_unit_id = ?1) + "
               "(SELECT COUNT(*) FROM temperature_logs WHERE storage_unit_id = ?1)",
               unit_id);
}

Result<std::vector<DbStorageType>> get_all_storage_types(db::Connection& c) {
  static const std::string sql = "SELECT " + db::columns<DbStorageType>() + " FROM storage_types ORDER BY name";
  return TRY(c.query(sql, db::decode_row<DbStorageType>));
}

Result<std::optional<DbStorageType>> get_storage_type_by_name(db::Connection& c, const std::string& name) {
  static const std::string sql = "SELECT " + db::columns<DbStorageType>() + " FROM storage_types WHERE name = ?";
  return TRY(c.query_optional(sql, db::decode_row<DbStorageType>, name));
}

Result<DbStorageType> get_storage_type_by_id(db::Connection& c, int64_t id) {
  static const std::string sql = "SELECT " + db::columns<DbStorageType>() + " FROM storage_types WHERE id = ?";
  auto row = TRY(c.query_optional(sql, db::decode_row<DbStorageType>, id));
  // An unknown id becomes an error here, while get_storage_type_by_name leaves absence for the
  // caller to judge.
  if (!row) return std::unexpected(from_db_error(db::row_not_found()));
  return std::move(*row);
}

Result<int64_t> create_storage_type(db::Connection& c, const std::string& name) {
  TRY(c.execute("INSERT INTO storage_types (name) VALUES (?)", name));
  return c.last_insert_rowid();
}

Result<int64_t> update_storage_type(db::Connection& c, int64_t id, const std::string& name) {
  return TRY(c.execute("UPDATE storage_types SET name = ? WHERE id = ?", name, id));
}

Result<int64_t> delete_storage_type(db::Connection& c, int64_t id) {
  return TRY(c.execute("DELETE FROM storage_types WHERE id = ?", id));
}

// Counts link rows, whatever the state of the units: a type linked to one inactive and two active
// units gives 3.
Result<int64_t> count_storage_type_links(db::Connection& c, int64_t type_id) {
  return count(c, "SELECT COUNT(*) FROM storage_unit_type WHERE storage_type = ?", type_id);
}

}  // namespace mirelva::repositories::storage_unit_repository
