// The one result type of the tree: std::expected that may not be dropped unread.
#pragma once

#include <concepts>
#include <expected>
#include <type_traits>
#include <utility>

namespace mirelva {

// std::expected that the compiler refuses to let go unread: dropping a returned value warns
// (-Wunused-result), and every own target treats that warning as an error. Everything else is
// std::expected's own; equality is restated only so that comparing two of these does not recurse
// into std::expected's comparison with a plain value.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  Expected() = default;
  Expected(const Base& b) : Base(b) {}
  Expected(Base&& b) : Base(std::move(b)) {}
  // The error of another type, converted where the two error types say how: by a function
  // `E convert_error(std::type_identity<E>, G)` found by argument-dependent lookup (core/errors.h:
  // a DbError becomes an AppError through from_db_error). So TRY passes a DbResult's error on from a
  // function returning Result.
  template <class G>
    requires(!std::is_constructible_v<E, G> &&
             requires(G g) {
               { convert_error(std::type_identity<E>{}, std::move(g)) } -> std::same_as<E>;
             })
  Expected(std::unexpected<G> u) : Base(std::unexpect, convert_error(std::type_identity<E>{}, std::move(u).error())) {}

  template <class U>
  friend constexpr bool operator==(const Expected& a, const U& b) {
    if constexpr (requires {
                    typename U::Base;
                    requires std::is_base_of_v<typename U::Base, U>;
                  })
      return static_cast<const Base&>(a) == static_cast<const typename U::Base&>(b);
    else
      return static_cast<const Base&>(a) == b;
  }
};

}  // namespace mirelva

// Early return of the error of a Result-like value; the expression's value otherwise. The value
// is bound by reference (a temporary lives to the end of the expression), so it is moved out of
// a temporary and copied out of a named variable, never copied twice. An error of another type
// than the function's is converted on the way out where Expected knows how (a DbResult inside a
// function returning Result: from_db_error, nothing logged).
#define TRY(expr)                                                             \
  ({                                                                          \
    auto&& _try_r = (expr);                                                   \
    if (!_try_r) [[unlikely]]                                                 \
      return std::unexpected(std::forward<decltype(_try_r)>(_try_r).error()); \
    std::forward<decltype(_try_r)>(_try_r).value();                           \
  })
