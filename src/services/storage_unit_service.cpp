/*
 * Keeps storage units, their types and the links between the two. A write trims and checks its
 * text first, then opens a write transaction in which it does its lookups, the change and the
 * audit row, and commits last; a refusal or error in between returns before the commit. Units and
 * types are linked many to many: saving a unit rewrites its whole set of links, and a type that
 * still has links cannot be deleted. Reading the units fetches units and links separately and
 * joins them in memory.
 */
#include "services/storage_unit_service.h"

#include <unordered_map>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/audit_log_repository.h"
#include "repositories/storage_unit_repository.h"
#include "util/unicode_text.h"

namespace mirelva::services::storage_unit_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::storage_unit_service";
constexpr std::string_view kUnitsTable = "storage_units";
constexpr std::string_view kTypesTable = "storage_types";
constexpr std::string_view kTypeNameMissing = "Inserisci la denominazione della tipologia";
constexpr std::string_view kTypeNameTaken = "Tipologia già esistente. Scegli un nome diverso.";
namespace repo = repositories::storage_unit_repository;
namespace audit = repositories::audit_log_repository;

AppError invalid(std::string_view text) { return AppError::validation(std::string(text)); }
}  // namespace

// ------------------------------------------------------------------------------ storage units

Result<std::vector<models::StorageUnitWithTypes>> get_storage_units(db::Pool& pool) {
  // Both reads in one read transaction: one snapshot, and the log's read lock taken once.
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  auto units = TRY(repo::get_all_storage_units(c));
  auto links = TRY(repo::get_all_storage_unit_types(c));
  TRY(tx.commit());
  std::unordered_map<int64_t, std::vector<models::DbStorageType>> by_unit;
  // Groups the links by unit, keeping the order in which the query gave them, so each unit's types
  // stay in that order.
  for (auto& l : links) by_unit[l.storage_id].push_back({l.type_id, std::move(l.type_name)});
  std::vector<models::StorageUnitWithTypes> out;
  out.reserve(units.size());
  for (auto& u : units) {
    models::StorageUnitWithTypes w;
    // Moves only the StorageUnitData part out of `u`; the id and the creator are copied separately
    // below.
    static_cast<models::StorageUnitData&>(w) = std::move(u);
    w.id = u.id;
    w.created_by = u.created_by;
    // A unit without links keeps an empty type list. The list can be moved out because the units
    // are visited once each.
    if (auto it = by_unit.find(u.id); it != by_unit.end()) w.storage_types = std::move(it->second);
    out.push_back(std::move(w));
  }
  return out;
}

Result<std::string> save_storage_unit(db::Pool& pool, Acting by, int64_t id, const models::StorageUnitData& in,
                                      const std::vector<int64_t>& types) {
  // Works on a copy, so that the trimmed code and name are what gets checked, compared and stored.
  models::StorageUnitData rec = in;
  rec.code = util::trim_unicode(rec.code);
  rec.name = util::trim_unicode(rec.name);
  // Measured after trimming and in characters, not bytes: " AB " has length 2 and is refused,
  // while "È12" has length 3 and passes although it takes 4 bytes in UTF-8.
  if (util::utf8_length(rec.code) < 3) return std::unexpected(invalid("Il codice deve essere di almeno 3 caratteri"));
  if (util::utf8_length(rec.name) < 3)
    return std::unexpected(invalid("La denominazione deve essere di almeno 3 caratteri"));
  if (types.empty()) return std::unexpected(invalid("Seleziona almeno una tipologia di storage"));
  TRY(text_fields::check_name(rec.code, "Codice"));
  TRY(text_fields::check_name(rec.name, "Denominazione"));

  // The transaction is opened for writing before the code is looked up, so the uniqueness check
  // and the write that depends on it belong together.
  auto tx = TRY(pool.begin_immediate());
  auto holder = TRY(repo::get_storage_unit_by_code(tx.conn(), rec.code));
  // A unit may keep its own code. Saving unit 5 with a code held by unit 5 passes; if unit 8 holds
  // it, or if a new unit (id 0) asks for it, the save is refused.
  if (holder && holder->id != id) return std::unexpected(invalid("Codice già in uso. Scegli un codice diverso."));
  int64_t unit_id = id;
  if (id == 0) {
    // The new id replaces the 0 in unit_id, because the audit row and the links below need the
    // real one.
    unit_id = TRY(repo::create_storage_unit(tx.conn(), rec, by.id));
    TRY(audit::create_audit_log(tx, kUnitsTable, unit_id, "INSERT", by.id));
  } else {
    // A unit that is not there is not silently re-linked.
    if (TRY(repo::update_storage_unit(tx.conn(), id, rec)) == 0) return std::unexpected(AppError::not_found());
    TRY(audit::create_audit_log(tx, kUnitsTable, unit_id, "UPDATE", by.id));
  }
  // The links are replaced, not merged: with stored types 1 and 2 and a request for 2 and 3, both
  // old links go and 2 and 3 are added. For a new unit there is nothing to remove.
  TRY(repo::delete_storage_unit_types(tx.conn(), unit_id));
  for (int64_t type : types) TRY(repo::add_storage_unit_type(tx.conn(), unit_id, type));
  TRY(tx.commit());
  log::debug(kLog, "Saved storage_unit with id={}", unit_id);
  // Decided on the `id` passed in, which is still 0 for a creation; unit_id is not usable here
  // because it has been overwritten.
  return std::string(id == 0 ? kUnitInsertedText : kUnitUpdatedText);
}

Result<std::string> delete_storage_unit(db::Pool& pool, Acting by, int64_t id) {
  auto tx = TRY(pool.begin_immediate());
  // Placements and readings keep naming the unit as history; it stays while they do.
  if (TRY(repo::count_storage_unit_uses(tx.conn(), id)) > 0) return std::unexpected(invalid(kUnitInUseText));
  // The links go before the unit, so that at no point does a link name a unit that is gone.
  TRY(repo::delete_storage_unit_types(tx.conn(), id));
  TRY(repo::delete_storage_unit(tx.conn(), id));
  TRY(audit::create_audit_log(tx, kUnitsTable, id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted storage_unit with id={}", id);
  return std::string(kUnitDeletedText);
}

// ------------------------------------------------------------------------------ storage types

Result<std::vector<models::DbStorageType>> get_all_storage_types(db::Pool& pool) {
  // A single statement needs no transaction of its own, so a plain connection is enough.
  auto c = TRY(pool.acquire());
  return repo::get_all_storage_types(*c);
}

Result<models::DbStorageType> create_storage_type(db::Pool& pool, Acting by, const std::string& raw) {
  // The name is trimmed once, and this value serves the empty test, the name check, the lookup and
  // the insert; whitespace around a name cannot make a second type out of it.
  const std::string name = util::trim_unicode(raw);
  if (name.empty()) return std::unexpected(invalid(kTypeNameMissing));
  TRY(text_fields::check_name(name, "Nome"));
  auto tx = TRY(pool.begin_immediate());
  if (TRY(repo::get_storage_type_by_name(tx.conn(), name))) return std::unexpected(invalid(kTypeNameTaken));
  int64_t id = TRY(repo::create_storage_type(tx.conn(), name));
  TRY(audit::create_audit_log(tx, kTypesTable, id, "INSERT", by.id));
  // The answer is the stored row, read inside the transaction, so no other write can slip in
  // between the insert and the read.
  auto row = TRY(repo::get_storage_type_by_id(tx.conn(), id));
  TRY(tx.commit());
  log::debug(kLog, "Created storage type with id={}", id);
  return row;
}

Result<models::DbStorageType> update_storage_type(db::Pool& pool, Acting by, int64_t id, const std::string& raw) {
  const std::string name = util::trim_unicode(raw);
  if (name.empty()) return std::unexpected(invalid(kTypeNameMissing));
  TRY(text_fields::check_name(name, "Nome"));
  auto tx = TRY(pool.begin_immediate());
  auto holder = TRY(repo::get_storage_type_by_name(tx.conn(), name));
  // A type found under its own name is no clash, so saving a type without changing its name
  // succeeds.
  if (holder && holder->id != id) return std::unexpected(invalid(kTypeNameTaken));
  // Zero changed rows means no type has this id; returning here also keeps an audit row from being
  // written for it.
  if (TRY(repo::update_storage_type(tx.conn(), id, name)) == 0) return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(tx, kTypesTable, id, "UPDATE", by.id));
  auto row = TRY(repo::get_storage_type_by_id(tx.conn(), id));
  TRY(tx.commit());
  log::debug(kLog, "Updated storage type with id={}", id);
  return row;
}

Result<void> delete_storage_type(db::Pool& pool, Acting by, int64_t id) {
  auto tx = TRY(pool.begin_immediate());
  // Counted in the transaction that deletes, so the answer still holds when the row is removed.
  // The link test comes first and gives the user a readable reason.
  if (TRY(repo::count_storage_type_links(tx.conn(), id)) > 0) return std::unexpected(invalid(kTypeLinkedText));
  if (TRY(repo::delete_storage_type(tx.conn(), id)) == 0) return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(tx, kTypesTable, id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted storage type with id={}", id);
  return {};
}

}  // namespace mirelva::services::storage_unit_service
