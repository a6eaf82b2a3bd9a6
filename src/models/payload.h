// The strict JSON reader and writer shared by page commands and LAN handlers.
//
// A payload is a plain struct plus one line that names its fields:
//
//   struct UnitPayload { std::string name; std::optional<std::string> symbol; };
//   MIRELVA_PAYLOAD(UnitPayload, name, symbol);
//
// (in the struct's own namespace). That gives:
//   - models::decode<UnitPayload>(json): a JSON object whose keys are the field names, matched
//     exactly; keys that name no field are ignored; a required field that is absent fails with
//     "missing field `name`" (the first absent one in declaration order); an optional field
//     accepts absence and null alike; integers take only JSON integers within the field's range
//     (1.0, "1" and true are refused); numbers take any JSON number; a JSON array of every field
//     value in declaration order is accepted in place of the object. Any other value fails with
//     "invalid type: {}, expected struct UnitPayload".
//   - models::encode(value): a JSON object with the field names in declaration order, nullopt
//     written as null.
// A member named with a trailing underscore (`class_`) is read and written under the name
// without it (`class`). MIRELVA_PAYLOAD_AS(Type, "OtherName", fields...) names the type
// differently in the error texts.
//
// Texts are the JSON reader's usual ones: "missing field `{}`", "duplicate field `{}`",
// "invalid type: {}, expected {}", "invalid value: {}, expected {}", "invalid length {}, expected
// {}". An error also carries where it happened below the top level (`items[0].lot_id`).
//
// Text is read with parse_strict, which refuses a key given twice in one object with
// "duplicate field `{}`" (the stock nlohmann parser silently keeps the last one).
//
// Other types can join by specialising models::Codec<T> (see the built-in ones below).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/description.h"
#include "util/expected.h"

namespace mirelva::models {

// Insertion-ordered: objects are written with their keys in the order they were added (result
// types answer their fields in declaration order) and read back in document order.
using Json = nlohmann::ordered_json;

// ------------------------------------------------------------------------------------ errors
struct JsonError {
  enum class Category { Syntax, Eof, Data };
  Category category = Category::Data;
  std::string message;            // the reader's text: "missing field `id`"
  std::vector<std::string> path;  // below the top level: {"items", "[0]", "lot_id"}
  std::size_t line = 0;           // position in the text, for syntax errors (0: unknown)
  std::size_t column = 0;

  bool is_syntax() const { return category != Category::Data; }
  // "items[0].lot_id"; "" at the top level.
  std::string location() const;
  // "items[0].lot_id: invalid type: ..." (no location at the top level), then
  // " at line {} column {}" when the position is known.
  std::string to_string() const;
  // Prefixes a path segment ("[3]" for an element, a key otherwise).
  JsonError&& at(std::string segment) &&;
};

template <class T>
using Decoded = Expected<T, JsonError>;

JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
JsonError invalid_type(const Json& got, std::string_view expected);
JsonError invalid_value(const Json& got, std::string_view expected);
JsonError invalid_length(std::size_t len, std::string_view expected);

// Text fields are capped at what a business record needs, by the kind the field's key names:
//   - free text (notes, descriptions, reasons, corrective actions, addresses...): 10,000 characters;
//   - file paths (`file_path`, `path`): 4,096 characters;
//   - every other text (names, codes, numbers, dates, e-mail and the like): 500 characters.
// A longer value fails with "testo troppo lungo: al massimo {} caratteri" at the field.
inline constexpr std::size_t kFreeTextMaxChars = 10000;
inline constexpr std::size_t kPathMaxChars = 4096;
inline constexpr std::size_t kShortTextMaxChars = 500;
// The cap for a field key.
std::size_t text_cap_for(std::string_view key);
// The refusal of `value` under `key`, or none when it fits.
std::optional<JsonError> text_over_cap(std::string_view key, const std::string& value);
inline std::optional<JsonError> text_over_cap(std::string_view key, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return text_over_cap(key, *value);
}

// How the reader names a JSON value in its texts: null, boolean `true`, integer `5`,
// floating point `1.5`, string "abc", sequence, map.
std::string unexpected_text(const Json& v);
// Shortest text that reads back as the same double, always with a '.' or an exponent ("1.0",
// "1e20", "-0.5").
std::string format_float(double v);

// ------------------------------------------------------------------------------------ parsing
inline constexpr std::size_t kMaxDepth = 128;

// A key met twice: `path` leads to the object that holds it (empty for the top-level object).
struct DuplicateKey {
  std::vector<std::string> path;
  std::string key;
};

struct ParsedJson {
  Json value;
  std::vector<DuplicateKey> duplicates;  // in document order; the value keeps the last one
};

// Reads one JSON text (surrounding whitespace allowed). Syntax errors ("EOF while parsing a
// value", "trailing characters", "expected value", "invalid escape", "recursion limit exceeded"
// above kMaxDepth nested arrays/objects, strings that are not UTF-8, ...) fail with their
// position. Keys given twice do not fail here: they are listed.
Decoded<ParsedJson> parse_json(std::string_view text);
// As parse_json, but the first key given twice fails with "duplicate field `{}`" and its path.
Decoded<Json> parse_strict(std::string_view text);

// ------------------------------------------------------------------------------------ codecs
// Codec<T>: static Decoded<T> decode(const Json&); static Json encode(const T&);
// static constexpr bool supported = true.
template <class T>
struct Codec {
  static constexpr bool supported = false;
};

template <class T>
concept Codable = Codec<std::remove_cvref_t<T>>::supported;

template <class T>
Decoded<T> decode(const Json& j) {
  return Codec<T>::decode(j);
}

template <class T>
Json encode(const T& v) {
  return Codec<T>::encode(v);
}

// parse_strict, then decode.
template <class T>
Decoded<T> decode_text(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return std::unexpected(std::move(j.error()));
  return decode<T>(*j);
}

namespace detail {

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

// A text field, required or optional.
template <class T>
inline constexpr bool is_text = std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;

}  // namespace detail

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static constexpr bool supported = true;
  static Decoded<T> decode(const Json& j) {
    constexpr auto name = detail::integer_name<T>();
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(j, name));
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(invalid_value(j, name));
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(invalid_value(j, name));
      }
      return static_cast<T>(v);
    }
    return std::unexpected(invalid_type(j, name));
  }
  static Json encode(const T& v) { return Json(v); }
};

template <std::floating_point T>
struct Codec<T> {
  static constexpr bool supported = true;
  static Decoded<T> decode(const Json& j) {
    if (j.is_number()) return j.get<T>();
    return std::unexpected(invalid_type(j, sizeof(T) == 4 ? "f32" : "f64"));
  }
  static Json encode(const T& v) { return Json(v); }
};

template <>
struct Codec<bool> {
  static constexpr bool supported = true;
  static Decoded<bool> decode(const Json& j) {
    if (j.is_boolean()) return j.get<bool>();
    return std::unexpected(invalid_type(j, "a boolean"));
  }
  static Json encode(const bool& v) { return Json(v); }
};

template <>
struct Codec<std::string> {
  static constexpr bool supported = true;
  static Decoded<std::string> decode(const Json& j) {
    if (j.is_string()) return j.get_ref<const std::string&>();
    return std::unexpected(invalid_type(j, "a string"));
  }
  static Json encode(const std::string& v) { return Json(v); }
};

// Any JSON value, taken as it is.
template <>
struct Codec<Json> {
  static constexpr bool supported = true;
  static Decoded<Json> decode(const Json& j) { return j; }
  static Json encode(const Json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool supported = Codec<T>::supported;
  static Decoded<std::optional<T>> decode(const Json& j) {
    if (j.is_null()) return std::optional<T>{};
    auto v = Codec<T>::decode(j);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>{std::move(*v)};
  }
  static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr bool supported = Codec<T>::supported;
  static Decoded<std::vector<T>> decode(const Json& j) {
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    std::vector<T> out;
    out.reserve(j.size());
    std::size_t i = 0;
    for (const auto& e : j) {
      auto v = Codec<T>::decode(e);
      if (!v) return std::unexpected(std::move(v.error()).at("[" + std::to_string(i) + "]"));
      out.push_back(std::move(*v));
      ++i;
    }
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(Codec<T>::encode(e));
    return a;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr bool supported = Codec<T>::supported;
  static Decoded<std::map<std::string, T>> decode(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    std::map<std::string, T> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      auto v = Codec<T>::decode(it.value());
      if (!v) return std::unexpected(std::move(v.error()).at(it.key()));
      out.emplace(it.key(), std::move(*v));
    }
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json o = Json::object();
    for (const auto& [k, e] : v) o[k] = Codec<T>::encode(e);
    return o;
  }
};

// ------------------------------------------------------------------------------------ payloads
template <Payload T>
std::string payload_expecting() {
  return "struct " + std::string(payload_description<T>().name);
}

template <Payload T>
struct Codec<T> {
  static constexpr bool supported = true;

  static Decoded<T> decode(const Json& j) {
    constexpr auto d = payload_description<T>();
    T out{};
    std::optional<JsonError> err;
    if (j.is_object()) {
      std::string_view missing;
      std::apply(
          [&](const auto&... f) {
            (void)(... && [&](const auto& fd) {
              using M = typename std::remove_cvref_t<decltype(fd)>::type;
              auto it = j.find(fd.key);
              if (it == j.end()) {
                if constexpr (!detail::is_optional<M>::value) {
                  if (missing.empty()) missing = fd.key;
                }
                return true;
              }
              auto v = Codec<M>::decode(*it);
              if (!v) {
                err = std::move(v.error()).at(std::string(fd.key));
                return false;
              }
              if constexpr (detail::is_text<M>) {
                if (auto e = text_over_cap(fd.key, *v)) {
                  err = std::move(*e).at(std::string(fd.key));
                  return false;
                }
              }
              out.*(fd.member) = std::move(*v);
              return true;
            }(f));
          },
          d.fields);
      if (err) return std::unexpected(std::move(*err));
      if (!missing.empty()) return std::unexpected(missing_field(missing));
      return out;
    }
    if (j.is_array()) {
      const std::size_t n = j.size();
      std::size_t i = 0;
      std::apply(
          [&](const auto&... f) {
            (void)(... && [&](const auto& fd) {
              using M = typename std::remove_cvref_t<decltype(fd)>::type;
              if (i >= n) {
                err = invalid_length(i, "struct " + std::string(d.name) + " with " + std::to_string(d.size) +
                                            (d.size == 1 ? " element" : " elements"));
                return false;
              }
              auto v = Codec<M>::decode(j[i]);
              if (!v) {
                err = std::move(v.error()).at("[" + std::to_string(i) + "]");
                return false;
              }
              if constexpr (detail::is_text<M>) {
                if (auto e = text_over_cap(fd.key, *v)) {
                  err = std::move(*e).at("[" + std::to_string(i) + "]");
                  return false;
                }
              }
              out.*(fd.member) = std::move(*v);
              ++i;
              return true;
            }(f));
          },
          d.fields);
      if (err) return std::unexpected(std::move(*err));
      if (n > d.size) return std::unexpected(invalid_length(n, "fewer elements in array"));
      return out;
    }
    return std::unexpected(invalid_type(j, payload_expecting<T>()));
  }

  static Json encode(const T& v) {
    constexpr auto d = payload_description<T>();
    Json o = Json::object();
    std::apply(
        [&](const auto&... f) {
          ((o[std::string(f.key)] = Codec<typename std::remove_cvref_t<decltype(f)>::type>::encode(v.*(f.member))),
           ...);
        },
        d.fields);
    return o;
  }
};

}  // namespace mirelva::models
