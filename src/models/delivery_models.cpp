/*
 * Turns control outcomes from stored or JSON text into the enumeration and writes a lot line as
 * diagnostic text. Both directions of the outcome rest on outcome_text, so reading matches exactly
 * what encoding writes. The diagnostic text grows in one string passed by reference, with
 * overloads of put recursing through optionals, lists and nested payloads.
 */
#include "models/delivery_models.h"

#include <fmt/format.h>

namespace mirelva::models {
namespace {

// A new outcome must be added here too, or its text is not recognised; the list in the error
// message below is also written by hand.
constexpr ControlOutcome kOutcomes[] = {ControlOutcome::Accepted, ControlOutcome::PartiallyAccepted,
                                        ControlOutcome::Rejected};

JsonError unknown_variant(std::string_view text) {
  JsonError e;
  e.category = JsonError::Category::Data;
  e.message = fmt::format("unknown variant `{}`, expected one of `accepted`, `partially_accepted`, `rejected`", text);
  return e;
}

// ---- diagnostic text: Type { field: value, ... }
void put(std::string& out, const std::string& s) { out += Json(s).dump(); }
void put(std::string& out, int64_t v) { out += std::to_string(v); }
void put(std::string& out, double v) { out += format_float(v); }
void put(std::string& out, ControlOutcome v) { out += outcome_name(v); }
// Declared ahead because these templates call one another for nested values, such as a list of
// payloads holding optionals.
template <class T>
void put(std::string& out, const std::optional<T>& v);
template <class T>
void put(std::string& out, const std::vector<T>& v);
template <Payload T>
void put(std::string& out, const T& v);
template <class T>
void put(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  put(out, *v);
  out += ')';
}
template <class T>
void put(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    put(out, v[i]);
  }
  out += ']';
}
template <Payload T>
void put(std::string& out, const T& v) {
  out += payload_description<T>().name;
  out += " { ";
  bool first = true;
  // The lambda returns void, so the walk visits every described field; an absent issue type reads
  // `issue_type_id: None`.
  for_each_field<T>([&](const auto& f) {
    if (!first) out += ", ";
    first = false;
    out += f.key;
    out += ": ";
    put(out, v.*(f.member));
  });
  out += " }";
}

}  // namespace

std::optional<ControlOutcome> outcome_from_text(std::string_view text) {
  for (auto o : kOutcomes)
    if (outcome_text(o) == text) return o;
  return std::nullopt;
}

Decoded<ControlOutcome> Codec<ControlOutcome>::decode(const Json& j) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (auto o = outcome_from_text(s)) return *o;
    return std::unexpected(unknown_variant(s));
  }
  // Accepts {"accepted": null}. The key is checked first, so {"other": 5} reports the unknown
  // variant, not the value.
  if (j.is_object() && j.size() == 1) {
    const auto& key = j.begin().key();
    auto o = outcome_from_text(key);
    if (!o) return std::unexpected(unknown_variant(key));
    if (!j.begin().value().is_null()) return std::unexpected(invalid_type(j.begin().value(), "unit variant"));
    return *o;
  }
  return std::unexpected(invalid_type(j, "variant identifier"));
}

std::string debug_text(const LotDto& line) {
  std::string out;
  put(out, line);
  return out;
}

}  // namespace mirelva::models
