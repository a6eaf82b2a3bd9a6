// JSON text written straight from typed values, through the same field descriptions as the
// reader: no JSON tree is built on the way. The text is what nlohmann's dump() would write for
// the encoded value (keys in declaration order, no blanks, UTF-8 kept, invalid UTF-8 replaced by
// U+FFFD, floats in their shortest form with a ".0" when integral, non-finite floats as null).
// A type with a member `void write_json_to(std::string&) const` writes its own text (a large list
// that builds each element as it writes it).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// Appends s as a JSON string (quotes included).
void write_json_string(std::string& out, std::string_view s);
void write_json_double(std::string& out, double v);

template <class T>
void write_json(std::string& out, const T& v);

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
}  // namespace detail

template <class T>
void write_json(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    write_json_double(out, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    write_json_string(out, v);
  } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, nlohmann::json>) {
    out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v)
      write_json(out, *v);
    else
      out += "null";
  } else if constexpr (detail::is_vector<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      write_json(out, e);
    }
    out += ']';
  } else if constexpr (detail::is_string_map<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      write_json_string(out, k);
      out += ':';
      write_json(out, e);
    }
    out += '}';
  } else if constexpr (std::is_enum_v<T>) {
    write_json_string(out, json_enum_text(v));  // found next to the enumeration
  } else if constexpr (requires(const T& x, std::string& o) { x.write_json_to(o); }) {
    // A value that writes its own text (a large list written without building its elements).
    v.write_json_to(out);
  } else {
    static_assert(Payload<T>, "no JSON writer for this type");
    out += '{';
    bool first = true;
    for_each_field<T>([&](const auto& f) {
      if (!first) out += ',';
      first = false;
      out += '"';
      out += f.key;  // member names: plain ASCII, nothing to escape
      out += "\":";
      write_json(out, v.*(f.member));
    });
    out += '}';
  }
}

// A JSON value as text, ready to be sent.
struct JsonText {
  std::string text;

  JsonText() : text("null") {}
  explicit JsonText(std::string t) : text(std::move(t)) {}
  JsonText(const Json& j)  // NOLINT: a tree converts to its text
      : text(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}
  JsonText(const nlohmann::json& j)  // NOLINT
      : text(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}

  // The value read back (tests and callers that inspect an answer).
  Json value() const { return Json::parse(text, nullptr, false); }

  bool operator==(const JsonText& o) const { return text == o.text || value() == o.value(); }
};

template <class T>
JsonText to_json_text(const T& v) {
  if constexpr (std::is_same_v<T, JsonText>) {
    return v;
  } else {
    std::string out;
    write_json(out, v);
    return JsonText(std::move(out));
  }
}

}  // namespace mirelva::models
