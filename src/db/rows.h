// Table rows read through their record description (models/description.h): the column list of
// a SELECT and the positional decoding of its rows come from the one declaration of the type.
//
//   struct DbUnit { int64_t id = 0; std::string name; std::optional<std::string> symbol; };
//   MIRELVA_PAYLOAD(DbUnit, id, name, symbol);
//
//   "SELECT " + db::columns<DbUnit>() + " FROM units"   -> "SELECT id, name, symbol FROM units"
//   c.query(sql, db::decode_row<DbUnit>)
//
// Columns are read in description order, strictly by type: an integer field wants an INTEGER,
// a double an INTEGER or REAL, a text valid UTF-8 TEXT; a std::optional field reads NULL as
// nullopt, any other field reads NULL as its empty value (0, "").
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/database.h"
#include "models/description.h"
#include "models/json_groups.h"
#include "models/json_writer.h"
#include "util/unicode_text.h"

namespace mirelva::db {

// "id, name, symbol": the field keys of T, in order.
template <models::Payload T>
const std::string& columns() {
  static const std::string list = [] {
    std::string s;
    models::for_each_field<T>([&](const auto& f) {
      if (!s.empty()) s += ", ";
      s += f.key;
    });
    return s;
  }();
  return list;
}

// As columns<T>(), each column qualified by a table alias ("c.id, c.name").
template <models::Payload T>
std::string columns(std::string_view alias) {
  std::string s;
  models::for_each_field<T>([&](const auto& f) {
    if (!s.empty()) s += ", ";
    s += alias;
    s += '.';
    s += f.key;
  });
  return s;
}

namespace detail {
DbError invalid_utf8(const Row& r, int i);

template <class M>
DbResult<void> read_column(const Row& r, int i, M& out) {
  if constexpr (is_optional<M>::value) {
    if (r.is_null(i)) {
      out.reset();
      return {};
    }
    typename M::value_type v{};
    TRY(read_column(r, i, v));
    out = std::move(v);
    return {};
  } else {
    if (r.is_null(i)) {
      out = M{};
      return {};
    }
    auto v = TRY(r.get<M>(i));
    if constexpr (std::is_same_v<M, std::string>) {
      if (!util::is_valid_utf8(v)) return std::unexpected(invalid_utf8(r, i));
    }
    out = std::move(v);
    return {};
  }
}
}  // namespace detail

// Reads the columns of a row, in T's field order, into the T fields of `out` (which may be a
// record built on T), in place.
template <models::Payload T>
DbResult<void> decode_row_into(const Row& r, T& out) {
  int i = 0;
  DbResult<void> ok;
  models::for_each_field<T>([&](const auto& f) {
    ok = detail::read_column(r, i++, out.*(f.member));
    return ok.has_value();
  });
  return ok;
}

// Reads the columns of a row, in T's field order, into a T.
template <models::Payload T>
DbResult<T> decode_row(const Row& r) {
  T out{};
  TRY(decode_row_into<T>(r, out));
  return out;
}

// Writes column i as the JSON value of a field of type M read by decode_row (same type checks,
// NULL as the field's empty value or null), the text straight from the statement's buffer.
template <class M>
DbResult<void> write_column_json(const Row& r, int i, int type, std::string& out) {
  // The column's type is asked once; a type the typed reading refuses gives its error.
  if constexpr (is_optional<M>::value) {
    if (type == SQLITE_NULL) {
      out += "null";
      return {};
    }
    return write_column_json<typename M::value_type>(r, i, type, out);
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (type == SQLITE_NULL) {
      out += "\"\"";
      return {};
    }
    if (type != SQLITE_TEXT) return std::unexpected(r.get<std::string>(i).error());
    const auto text = r.text_view(i);
    if (!util::is_valid_utf8(text)) return std::unexpected(detail::invalid_utf8(r, i));
    models::write_json_string(out, text);
    return {};
  } else {
    // Numbers: read as decode_row reads them (NULL as 0), written as write_json writes them.
    M v{};
    if (type != SQLITE_NULL) {
      if constexpr (std::is_same_v<M, double>) {
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(r.get<M>(i).error());
        v = r.real(i);
      } else if constexpr (std::is_same_v<M, bool>) {
        if (type != SQLITE_INTEGER) return std::unexpected(r.get<M>(i).error());
        v = r.int64(i) != 0;
      } else {
        static_assert(std::is_integral_v<M>, "unsupported column type");
        if (type != SQLITE_INTEGER) return std::unexpected(r.get<M>(i).error());
        v = static_cast<M>(r.int64(i));
      }
    }
    models::write_json(out, v);
    return {};
  }
}

template <class M>
DbResult<void> write_column_json(const Row& r, int i, std::string& out) {
  return write_column_json<M>(r, i, r.type(i), out);
}

// Writes the columns of a row from `first` on, in T's field order, as the members of T's JSON
// object ("key":value,... without the braces): the same text as write_json of the row read by
// decode_row, with the same type checks, but the texts go straight from the statement's buffer
// into `out` and no T is built. Gives the index of the column after the last one written.
template <models::Payload T>
DbResult<int> write_row_members(const Row& r, std::string& out, int first = 0) {
  int i = first;
  DbResult<void> ok;
  models::for_each_field<T>([&](const auto& f) {
    using M = std::remove_cvref_t<decltype(std::declval<const T&>().*(f.member))>;
    if (i != first) out += ',';
    out += '"';
    out += f.key;
    out += "\":";
    ok = write_column_json<M>(r, i++, out);
    return ok.has_value();
  });
  TRY(ok);
  return i;
}

// A row visitor that writes each row as the JSON object of T's members followed by `children`
// (such as ",\"items\":[") and the elements `groups` keeps for the row's first column (its id):
// {...,"items":[...]},{...} into `out`, comma-separated; the caller writes the brackets.
template <models::Payload T>
auto parent_writer(std::string& out, const models::JsonGroups& groups, std::string_view children) {
  return [&out, &groups, children, first = true](const Row& row) mutable -> DbResult<void> {
    if (!first) out += ',';
    first = false;
    out += '{';
    TRY(write_row_members<T>(row, out));
    out += children;
    groups.write(row.int64(0), out);
    out += "]}";
    return {};
  };
}

// The JSON array of ids ("[4,7,9]") that a statement reads with json_each.
inline std::string id_array(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

// The error of a query that must find exactly one row and found none.
DbError row_not_found();

}  // namespace mirelva::db
