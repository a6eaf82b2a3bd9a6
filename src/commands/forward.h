// A page command that only hands its keys to one service function and answers what it gives:
//
//   MIRELVA_FORWARD_COMMAND(service, create_unit_of_measure);
//
// registers the command `create_unit_of_measure` as if written out by hand:
//
//   Reply create_unit_of_measure(Call& c, models::CreateUnitOfMeasure unit) {
//     return c.reply(service::create_unit_of_measure(c.pool(), unit));
//   }
//
// The command's keys are the service function's parameters after the pool, in order; a service
// function that takes `Acting` right after the pool makes a command that needs the logged-in
// user. A failure is answered in the row's form and logged by the layers below only.
#pragma once

#include <type_traits>
#include <utility>

#include "commands/dispatcher.h"

namespace mirelva::commands::detail {

template <auto fn, class Fn = decltype(fn)>
struct Forward;

template <auto fn, class R, class... A>
struct Forward<fn, R (*)(db::Pool&, A...)> {
  static Reply call(Call& c, std::decay_t<A>... a) { return c.reply(fn(c.pool(), std::move(a)...)); }
};

template <auto fn, class R, class... A>
struct Forward<fn, R (*)(db::Pool&, Acting, A...)> {
  static Reply call(Call& c, Acting by, std::decay_t<A>... a) { return c.reply(fn(c.pool(), by, std::move(a)...)); }
};

}  // namespace mirelva::commands::detail

// Registers the command `fn` that forwards to the service function `ns::fn` (see above), with the
// file's log target `kLog`.
#define MIRELVA_FORWARD_COMMAND(ns, fn)                                                \
  [[maybe_unused]] static const bool MIRELVA_PP_CAT(mirelva_command_registered_, fn) = \
      ::mirelva::commands::register_command(#fn, &::mirelva::commands::detail::Forward<&ns::fn>::call, kLog)
