// Preprocessor helpers for the payload macros: apply a macro to each of up to 64 arguments.
#pragma once

// Expands a macro call over a variable-length argument list with no runtime code. The mapping
// entry point counts its arguments, pastes that count onto a name prefix to choose a numbered
// helper, and lets the helper peel off one argument per step. The counting relies on position: the
// selector here returns whatever lands in the 65th place. A second group of macros tests whether
// an argument is wrapped in parentheses, picks one of two results from a 0 or 1, and strips the
// parentheses, so a list can mix plain names with parenthesised groups.
#define MIRELVA_PP_NTH_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20,     \
                        _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, \
                        _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, \
                        _59, _60, _61, _62, _63, _64, N, ...)                                                          \
  N
// The arguments push the descending numbers to the right, so the number in the 65th place equals
// how many there were: with a, b, c the 65th item is the 62nd number of the list, which is 3. A
// group such as (A, B) counts as one, since commas inside parentheses do not separate arguments.
// An empty list still counts as 1, because an empty argument takes a place.
#define MIRELVA_PP_COUNT(...)                                                                                          \
  MIRELVA_PP_NTH_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, \
                  42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,  \
                  17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
// Operands of ## are pasted as written, without being expanded first, so this form suits only
// tokens that are already final.
#define MIRELVA_PP_CAT_(a, b) a##b
// The extra layer expands a and b before they reach the paste. Without it the mapping would paste
// the name of the counting macro instead of its result, such as 3.
#define MIRELVA_PP_CAT(a, b) MIRELVA_PP_CAT_(a, b)
// MIRELVA_PP_MAP(T, M, a, b, c) -> M(T, a), M(T, b), M(T, c)
#define MIRELVA_PP_MAP(T, M, ...) MIRELVA_PP_CAT(MIRELVA_PP_MAP_, MIRELVA_PP_COUNT(__VA_ARGS__))(T, M, __VA_ARGS__)
// Ends the chain. It adds no comma, so the mapped list has separators only between items.
#define MIRELVA_PP_MAP_1(T, M, a) M(T, a)
// Each size needs its own macro because the preprocessor does not expand a macro again inside its
// own expansion. For the same reason, M must not itself use the mapping macro.
#define MIRELVA_PP_MAP_2(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_1(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_3(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_2(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_4(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_3(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_5(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_4(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_6(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_5(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_7(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_6(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_8(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_7(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_9(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_8(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_10(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_9(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_11(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_10(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_12(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_11(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_13(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_12(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_14(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_13(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_15(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_14(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_16(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_15(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_17(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_16(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_18(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_17(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_19(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_18(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_20(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_19(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_21(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_20(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_22(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_21(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_23(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_22(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_24(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_23(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_25(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_24(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_26(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_25(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_27(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_26(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_28(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_27(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_29(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_28(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_30(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_29(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_31(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_30(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_32(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_31(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_33(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_32(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_34(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_33(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_35(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_34(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_36(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_35(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_37(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_36(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_38(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_37(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_39(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_38(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_40(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_39(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_41(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_40(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_42(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_41(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_43(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_42(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_44(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_43(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_45(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_44(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_46(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_45(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_47(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_46(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_48(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_47(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_49(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_48(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_50(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_49(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_51(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_50(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_52(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_51(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_53(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_52(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_54(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_53(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_55(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_54(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_56(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_55(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_57(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_56(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_58(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_57(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_59(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_58(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_60(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_59(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_61(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_60(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_62(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_61(T, M, __VA_ARGS__)
#define MIRELVA_PP_MAP_63(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_62(T, M, __VA_ARGS__)
// Upper end of the chain. With more than 64 arguments the count yields the 65th argument itself,
// and the pasted name matches no helper. Raising the limit means extending the selector's
// parameters, the descending numbers and this chain together.
#define MIRELVA_PP_MAP_64(T, M, a, ...) M(T, a), MIRELVA_PP_MAP_63(T, M, __VA_ARGS__)

// MIRELVA_PP_IS_PAREN(x): 1 when x is a parenthesised group, 0 otherwise.
#define MIRELVA_PP_IS_PAREN_PROBE_(...) ~, 1,
// Returns the second argument, which is where the probe puts its 1 and where the default 0 falls
// otherwise.
#define MIRELVA_PP_IS_PAREN_N_(x, n, ...) n
// The probe's result must pass through here so that its commas split into separate arguments on
// the next call. For (a) the call becomes ~, 1, , 0 and yields 1; for a plain name the unexpanded
// probe is the first argument and 0 the second. The trailing comma leaves an empty argument for
// the variadic part.
#define MIRELVA_PP_IS_PAREN_CHECK_(...) MIRELVA_PP_IS_PAREN_N_(__VA_ARGS__, 0, )
// Placing x straight after the probe's name makes the parentheses of x its call; without them the
// probe stays unexpanded.
#define MIRELVA_PP_IS_PAREN(x) MIRELVA_PP_IS_PAREN_CHECK_(MIRELVA_PP_IS_PAREN_PROBE_ x)
// MIRELVA_PP_IF(c)(then, else) for c in {0, 1}.
#define MIRELVA_PP_IF(c) MIRELVA_PP_CAT(MIRELVA_PP_IF_, c)
// The branch not chosen is dropped. Each branch must be a single argument, so a bare comma in one
// would break the call.
#define MIRELVA_PP_IF_1(t, e) t
#define MIRELVA_PP_IF_0(t, e) e
// MIRELVA_PP_UNPAREN((a)) -> a
#define MIRELVA_PP_UNPAREN_(...) __VA_ARGS__
// Works only on a parenthesised x, whose parentheses become the call: (a, b) gives a, b. For a
// plain name the helper's own name would remain in the output, so test with the parenthesis check
// first.
#define MIRELVA_PP_UNPAREN(x) MIRELVA_PP_UNPAREN_ x
