// The one description of a record type: its fields, in order, named once.
//
//   struct CompanyData { std::string company_type; std::string legal_name; ... };
//   MIRELVA_PAYLOAD(CompanyData, company_type, legal_name, ...);
//
//   struct DbCompany : CompanyData { int64_t id = 0; int64_t created_by = 0; ... };
//   MIRELVA_PAYLOAD(DbCompany, id, (CompanyData), created_by, created_at, updated_at);
//
// A name in parentheses splices in every field of that (base) type at that place. From the
// description come the JSON reader and writer (models/payload.h, models/json_writer.h) and the
// column list and row decoding of a table row (db/rows.h): a field's key is its member name
// without a trailing underscore (`class_` reads and writes `class`), which is also its column.
// This header has no dependency but the standard library, so every layer may use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "models/payload_pp.h"

namespace mirelva::models {
namespace detail {

constexpr std::string_view field_key(std::string_view member) {
  return !member.empty() && member.back() == '_' ? member.substr(0, member.size() - 1) : member;
}

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  using type = M;
};

template <class C, class M>
constexpr std::tuple<Field<C, M>> field(std::string_view member_name, M C::*m) {
  return {Field<C, M>{field_key(member_name), m}};
}

template <class... F>
struct Description {
  std::string_view name;
  std::tuple<F...> fields;
  static constexpr std::size_t size = sizeof...(F);
};

template <class... F>
constexpr Description<F...> make_description(std::string_view name, std::tuple<F...> fields) {
  return {name, fields};
}

template <class... T>
constexpr auto describe(std::string_view name, T... parts) {
  return make_description(name, std::tuple_cat(parts...));
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class T>
concept Payload = requires(const T* p) { mirelva_payload_describe(p); };

template <Payload T>
constexpr auto payload_description() {
  return mirelva_payload_describe(static_cast<const T*>(nullptr));
}

// Calls fn(field) for each field of T in order; stops early when fn returns false (fn may also
// return void).
template <Payload T, class F>
constexpr bool for_each_field(F&& fn) {
  constexpr auto d = payload_description<T>();
  return std::apply(
      [&](const auto&... f) {
        return (... && [&](const auto& fd) {
          if constexpr (std::is_void_v<decltype(fn(fd))>) {
            fn(fd);
            return true;
          } else {
            return static_cast<bool>(fn(fd));
          }
        }(f));
      },
      d.fields);
}

namespace detail {
// The fields of Base, spliced into a derived type's description.
template <Payload Base>
constexpr auto splice() {
  return payload_description<Base>().fields;
}
}  // namespace detail

}  // namespace mirelva::models

#define MIRELVA_PAYLOAD_FIELD_ONE_(Type, m) ::mirelva::models::detail::field(#m, &Type::m)
#define MIRELVA_PAYLOAD_SPLICE_(Type, m) ::mirelva::models::detail::splice<MIRELVA_PP_UNPAREN(m)>()
#define MIRELVA_PAYLOAD_FIELD_(Type, m) \
  MIRELVA_PP_IF(MIRELVA_PP_IS_PAREN(m))(MIRELVA_PAYLOAD_SPLICE_, MIRELVA_PAYLOAD_FIELD_ONE_)(Type, m)

// Names the fields of a payload struct, in declaration order (use in the struct's namespace).
#define MIRELVA_PAYLOAD(Type, ...) MIRELVA_PAYLOAD_AS(Type, #Type, __VA_ARGS__)

// As MIRELVA_PAYLOAD, with the name the error texts give the type ("struct {Name}").
#define MIRELVA_PAYLOAD_AS(Type, Name, ...)                                                                      \
  [[maybe_unused]] constexpr auto mirelva_payload_describe(const Type*) {                                        \
    return ::mirelva::models::detail::describe(Name, MIRELVA_PP_MAP(Type, MIRELVA_PAYLOAD_FIELD_, __VA_ARGS__)); \
  }                                                                                                              \
  static_assert(true)
