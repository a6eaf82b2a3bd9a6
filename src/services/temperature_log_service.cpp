#include "services/temperature_log_service.h"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "db/rows.h"
#include "models/json_writer.h"
#include "repositories/audit_log_repository.h"
#include "repositories/storage_unit_repository.h"
#include "repositories/temperature_log_repository.h"
#include "repositories/user_repository.h"
#include "services/paging.h"

namespace mirelva::services::temperature_log_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::temperature_log_service";
constexpr std::string_view kTable = "temperature_logs";
constexpr std::string_view kUnknown = "?";
namespace repo = repositories::temperature_log_repository;
namespace units = repositories::storage_unit_repository;
namespace users = repositories::user_repository;
namespace audit = repositories::audit_log_repository;
}  // namespace

namespace {
// A listed reading's text, a little over the kitchen's average, so that the whole list is written
// into the room reserved for it without growing.
constexpr std::size_t kBytesPerReading = 320;

// Column i as an integer field: INTEGER, NULL as 0.
DbResult<int64_t> int_column(const db::Row& r, int i) {
  // One look at the column's type for the usual cases; any other type gives get's error.
  switch (r.type(i)) {
    case SQLITE_NULL:
      return int64_t{0};
    case SQLITE_INTEGER:
      return r.int64(i);
    default:
      return r.get<int64_t>(i);
  }
}

// What the readings join to, written once as text and copied into every reading: each unit's
// part of the text and each recorder's name.
struct JoinedTexts {
  std::unordered_map<int64_t, std::string> unit_texts;
  std::string gone_unit;
  std::unordered_map<int64_t, std::string> name_texts;
  std::string unknown_name;
};

Result<JoinedTexts> read_joined_texts(db::Connection& c) {
  auto unit_rows = TRY(units::get_all_storage_units(c));
  auto type_rows = TRY(units::get_unit_type_names(c));
  auto user_rows = TRY(users::get_users(c));

  // The rows come in name order, so each unit's text lists its names in that order.
  std::unordered_map<int64_t, std::string> types_by_unit;
  for (const auto& t : type_rows) {
    auto [it, fresh] = types_by_unit.try_emplace(t.storage_id, t.type_name);
    if (!fresh) {
      it->second += ", ";
      it->second += t.type_name;
    }
  }
  // ,"storage_code":...,"storage_max_temperature":... of each unit, and of a unit that is gone.
  auto unit_text = [](std::string_view code, std::string_view name, std::string_view types, std::optional<double> min,
                      std::optional<double> max) {
    std::string t = ",\"storage_code\":";
    models::write_json_string(t, code);
    t += ",\"storage_name\":";
    models::write_json_string(t, name);
    t += ",\"storage_type\":";
    models::write_json_string(t, types);
    t += ",\"storage_min_temperature\":";
    models::write_json(t, min);
    t += ",\"storage_max_temperature\":";
    models::write_json(t, max);
    return t;
  };
  JoinedTexts out;
  out.unit_texts.reserve(unit_rows.size());
  for (const auto& u : unit_rows) {
    auto types = types_by_unit.find(u.id);
    out.unit_texts.try_emplace(u.id, unit_text(u.code, u.name, types != types_by_unit.end() ? types->second : kUnknown,
                                               u.min_temperature, u.max_temperature));
  }
  // A unit that is gone keeps the types still linked to its id.
  for (const auto& [id, types] : types_by_unit)
    out.unit_texts.try_emplace(id, unit_text(kUnknown, kUnknown, types, std::nullopt, std::nullopt));
  out.gone_unit = unit_text(kUnknown, kUnknown, kUnknown, std::nullopt, std::nullopt);
  // The recorder's name as a JSON string.
  out.name_texts.reserve(user_rows.size());
  for (const auto& u : user_rows) {
    std::string t;
    models::write_json_string(t, u.first_name + " " + u.last_name);
    out.name_texts.try_emplace(u.id, std::move(t));
  }
  models::write_json_string(out.unknown_name, kUnknown);
  return out;
}

// A visitor that writes each reading with what it joins to into `out`, comma-separated; the
// caller writes the brackets.
auto reading_writer(const JoinedTexts& joined, std::string& out) {
  // The columns of TemperatureLog: id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes.
  return [&joined, &out, first = true](const db::Row& row) mutable -> DbResult<void> {
    const auto id = TRY(int_column(row, 0));
    const auto unit = TRY(int_column(row, 1));
    const auto user = TRY(int_column(row, 2));
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    models::write_json(out, id);
    out += ",\"storage_unit_id\":";
    models::write_json(out, unit);
    auto u = joined.unit_texts.find(unit);
    out += u != joined.unit_texts.end() ? u->second : joined.gone_unit;
    out += ",\"recorded_by_user_id\":";
    models::write_json(out, user);
    out += ",\"recorded_by_user_name\":";
    auto n = joined.name_texts.find(user);
    out += n != joined.name_texts.end() ? n->second : joined.unknown_name;
    out += ",\"recorded_at\":";
    TRY(db::write_column_json<std::string>(row, 3, out));
    out += ",\"temperature\":";
    TRY(db::write_column_json<double>(row, 4, out));
    out += ",\"notes\":";
    TRY(db::write_column_json<std::optional<std::string>>(row, 5, out));
    out += '}';
    return {};
  };
}

// The readings (all, or one page) with what they join to, as JSON text.
Result<models::JsonText> write_temperatures(db::Connection& c, std::optional<std::pair<int64_t, int64_t>> page) {
  const auto joined = TRY(read_joined_texts(c));
  const int64_t readings = page ? page->second : TRY(repo::count_temperature_logs(c));
  std::string out;
  models::reserve_answer(out, 2 + static_cast<std::size_t>(readings) * kBytesPerReading);
  out += '[';
  TRY(repo::for_each_temperature_log(c, page, reading_writer(joined, out)));
  out += ']';
  return models::JsonText(std::move(out));
}
}  // namespace

Result<models::JsonText> get_temperatures(db::Pool& pool) {
  // One read transaction, so that the readings and what they join to come from the same moment.
  auto tx = TRY(pool.begin());
  return write_temperatures(tx.conn(), std::nullopt);
}

Result<models::JsonText> get_temperatures_page(db::Pool& pool, std::optional<int64_t> offset,
                                               std::optional<int64_t> limit) {
  TRY(check_page(offset, limit, kMaxReadingsPerPage, "quante rilevazioni", "rilevazioni"));
  auto tx = TRY(pool.begin());
  return write_temperatures(tx.conn(), std::pair{offset.value_or(0), *limit});
}

Result<models::TextPage<models::TemperatureLogListKey>> get_temperatures_after(
    db::Pool& pool, const models::TemperatureLogListKey* after, int64_t limit) {
  // One short read: the page's readings and what they join to come from the same moment.
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  const auto joined = TRY(read_joined_texts(c));
  models::TextPage<models::TemperatureLogListKey> page;
  auto write = reading_writer(joined, page.text);
  TRY(repo::for_each_temperature_log_after(c, after, limit, [&](const db::Row& row) -> DbResult<void> {
    if (auto ok = write(row); !ok) return ok;
    ++page.rows;
    // The reading was written, so its time is a text.
    page.last.recorded_at.assign(row.text_view(3));
    page.last.id = row.int64(0);
    return {};
  }));
  return page;
}

Result<std::string> save_temperature(db::Pool& pool, Acting by, const models::TemperatureLogFromFE& p) {
  auto tx = TRY(pool.begin_immediate());
  if (p.id == 0) {
    int64_t id = TRY(repo::insert_temperature_log(tx.conn(), p));
    TRY(audit::create_audit_log(tx, kTable, id, "INSERT", by.id));
    TRY(tx.commit());
    log::debug(kLog, "Created temperature_log with id={}", id);
    return std::string(kSavedText);
  }
  TRY(repo::get_temperature_log_by_id(tx.conn(), p.id));
  TRY(repo::update_temperature_log(tx.conn(), p));
  TRY(audit::create_audit_log(tx, kTable, p.id, "UPDATE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Updated temperature_log with id={}", p.id);
  return std::string(kUpdatedText);
}

Result<std::string> delete_temperature(db::Pool& pool, Acting by, int64_t id) {
  auto tx = TRY(pool.begin_immediate());
  TRY(repo::get_temperature_log_by_id(tx.conn(), id));
  TRY(repo::delete_temperature_log(tx.conn(), id));
  TRY(audit::create_audit_log(tx, kTable, id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted temperature_log with id={}", id);
  return std::string(kDeletedText);
}

}  // namespace mirelva::services::temperature_log_service
