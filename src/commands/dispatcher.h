// The page-command dispatcher: exact name lookup in the command table, argument reading with the
// strict reader, every command but get_platform run as its own task on the runtime, and answers
// given through a callback in the order the tasks finish.
//
// A subject registers its handlers from its own file, next to their code (see src/README.md):
//
//   namespace mirelva::commands::unit_commands {
//   constexpr std::string_view kLog = "mirelva_lib::commands::unit_commands";  // log target
//   Reply get_units(Call& c) { return c.reply(unit_service::list(c.pool()), "Errore in get_units(): {}"); }
//   Reply delete_unit(Call& c, Acting by, int64_t unit_id) { ... }   // one parameter per key
//   Reply update_food_purchase_price(Call& c, int64_t food_id,
//                                    std::optional<double> price) {...} // optional key
//   MIRELVA_REGISTER_COMMAND(get_units);
//   MIRELVA_REGISTER_COMMAND(delete_unit);
//   }
//
// The parameters after Call& are the command's keys in the order of its table row (the table
// holds the key names); each is read with models::decode<T> before the handler runs, and the first
// failure answers the page with the exact argument texts below, so nothing of the handler runs.
// An optional key must be a std::optional parameter. A handler whose name or parameter list does
// not fit the table is not registered: it is listed by registration_errors() and the dispatcher
// refuses to start (a test checks the list is empty).
//
// An `Acting` parameter right after Call& is the logged-in user: once the keys have been read,
// a call without one is refused with "Nessun utente autenticato" in the row's failure form.
// A `std::optional<Acting>` parameter there is the logged-in user if there is one, for the few
// commands whose service decides what a call without one may do (the first user of a new
// database is created by nobody). Handlers get the acting user in no other way.
//
// Answers: c.reply(result, "log line {}") writes the success value straight to JSON text and, on
// failure, logs the line (its {} is the error's debug form) under the file's kLog and answers
// the error in the row's failure form (text -> JSON string, message object -> {"message": text}).
// c.fail(app_error) answers an error with its user message (a database error's own line
// logged), c.fail("text") answers a text without logging. A handler with a failure
// form of its own returns std::unexpected(Json(...)) itself.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/host.h"
#include "core/acting.h"
#include "core/errors.h"
#include "core/log.h"
#include "models/json_writer.h"
#include "models/payload.h"

namespace mirelva::commands {

using Json = models::Json;
using models::JsonText;
// What a handler answers: the success value as JSON text, or the failure value.
using Reply = Expected<JsonText, Json>;
// The same answer read back into JSON values (Dispatcher::call, for tests and tools).
using Value = Expected<Json, Json>;

// The arguments of one page call.
struct Arguments {
  Json value;                                    // normally an object with camelCase keys
  std::vector<models::DuplicateKey> duplicates;  // keys the call's text gave twice
  bool raw_bytes = false;                        // a body of raw bytes (no page sends one)

  Arguments() = default;
  Arguments(Json v) : value(std::move(v)) {}        // NOLINT: implicit on purpose
  Arguments(const nlohmann::json& v) : value(v) {}  // NOLINT
  // The arguments as the page bridge carries them: a JSON text read strictly (keys given twice
  // are kept apart and refused when the command reads them). Text that is no JSON reads as null.
  static Arguments from_text(std::string_view text);
  static Arguments bytes();
};

// Texts of the argument reading.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string not_found_text(std::string_view command);

// What a handler receives: the application, its table row and the call's arguments.
class Call {
 public:
  Call(Host& host, const CommandRow& row, const Arguments& args, std::string_view log_target = {})
      : host_(host), row_(row), args_(args), log_target_(log_target) {}

  Host& host() const { return host_; }
  const CommandRow& row() const { return row_; }
  std::string_view name() const { return row_.name; }
  const Json& args() const { return args_.value; }
  const Arguments& arguments() const { return args_; }

  // The supplied states; the dispatcher refuses the call before the handler when the row's
  // state is not stored, so these are safe inside a handler of that row.
  AppState& state() const { return *host_.state; }
  I18nState& i18n() const { return *host_.i18n; }
  db::Pool& pool() const { return *host_.state->pool; }

  // Reads a required key: "command {} missing required key {}" when absent (or the arguments
  // are no object), "invalid args `{}` for command `{}`: {}" when the value does not read.
  template <class T>
  Expected<T, Json> arg(std::string_view key) const {
    auto v = find_arg(key, false);
    if (!v) return std::unexpected(std::move(v.error()));
    return read_value<T>(key, **v);
  }
  // Reads an optional key: absent, null or arguments that are no object give nullopt.
  template <class T>
  Expected<std::optional<T>, Json> opt_arg(std::string_view key) const {
    auto v = find_arg(key, true);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v == nullptr) return std::optional<T>{};
    auto r = read_value<T>(key, **v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  }

  // The failure value in this command's form for a user text.
  Json failure(std::string_view text) const;
  Reply fail(std::string_view text) const { return std::unexpected(failure(text)); }
  Reply fail(const std::string& text) const { return fail(std::string_view(text)); }
  Reply fail(const char* text) const { return fail(std::string_view(text)); }
  // The error's user message; a database error's own line is logged first.
  Reply fail(const AppError& e) const {
    log_database_error(e);
    return fail(e.user_message());
  }

  // Success: the value as JSON text (null for void). Failure: a database error's own line, then
  // `log_line` (when given, its {} standing for the error's debug form) logged as an error under
  // the handler file's target, then the error's user message.
  template <class T>
  Reply reply(const Result<T>& r, std::string_view log_line = {}) const {
    if (!r) [[unlikely]] {
      log_database_error(r.error());
      if (!log_line.empty()) log_failure(log_line, r.error());
      return fail(r.error().user_message());
    }
    if constexpr (std::is_void_v<T>)
      return JsonText();
    else
      return models::to_json_text(*r);
  }

  // Logs `line` ({} = the error's debug form) as an error under the handler file's target.
  void log_failure(std::string_view line, const AppError& e) const;
  std::string_view log_target() const { return log_target_; }

  // The logged-in user, or "Nessun utente autenticato" (logged as a warning).
  Expected<Acting, std::string> acting() const;
  // The logged-in user, if any.
  std::optional<Acting> logged_in() const;

  // Used by the typed registration: the i-th key of the row, read as T (std::optional<U> for an
  // optional key).
  template <class T>
  Expected<T, Json> read_key(std::size_t i) const {
    if constexpr (models::detail::is_optional<T>::value)
      return opt_arg<typename T::value_type>(row_.keys[i]);
    else
      return arg<T>(row_.keys[i]);
  }

  // The value of a key: the value, nullptr for an optional key without a value, or the failure.
  Expected<const Json*, Json> find_arg(std::string_view key, bool optional) const;

 private:
  template <class T>
  Expected<T, Json> read_value(std::string_view key, const Json& v) const {
    auto r = models::decode<T>(v);
    if (!r) return std::unexpected(Json(invalid_args_text(key, row_.name, r.error().message)));
    return std::move(*r);
  }

  Host& host_;
  const CommandRow& row_;
  const Arguments& args_;
  std::string_view log_target_;
};

using Handler = std::function<Reply(Call&)>;

// Registers a handler that reads its own arguments (through Call::arg); the keys of its row are
// checked for presence first, in table order. Returns whether it was registered.
bool register_handler(std::string_view name, Handler handler, std::string_view log_target = {});
// Notes a registration that does not fit the table.
void record_registration_error(std::string text);
// Registrations refused so far (a name not in the table, a name registered twice, parameters
// that do not match the row's keys). Empty in a sound build.
std::vector<std::string> registration_errors();
// The registered handler of a name, or nullptr.
const Handler* find_handler(std::string_view name);
// A command name with a registered handler.
bool is_dispatchable(std::string_view name);

// The presence checks of the row's keys in table order (raw bytes, missing required key, key
// given twice): the first failure, or nothing. Works for every row, registered or not.
std::optional<Json> check_arguments(const CommandRow& row, const Arguments& args);

namespace detail {

std::string signature_error(std::string_view name, std::size_t params, const bool* optional_params);
// Registers a handler that reads every key itself (no presence checks first).
bool register_typed(std::string_view name, Handler handler, std::string_view log_target = {});

// Reads the row's keys into `values` in order; the first failure, or nothing.
template <class... A, std::size_t... I>
std::optional<Json> read_keys(Call& c, std::tuple<std::optional<A>...>& values, std::index_sequence<I...>) {
  std::optional<Json> failed;
  (void)(... && [&] {
    auto r = c.template read_key<A>(I);
    if (!r) {
      failed = std::move(r.error());
      return false;
    }
    std::get<I>(values).emplace(std::move(*r));
    return true;
  }());
  return failed;
}

template <class R, class... A, std::size_t... I>
Reply invoke_typed(Call& c, R (*fn)(Call&, A...), std::index_sequence<I...> keys) {
  std::tuple<std::optional<std::decay_t<A>>...> values;
  if (auto failed = read_keys(c, values, keys)) return std::unexpected(std::move(*failed));
  return Reply(fn(c, std::move(*std::get<I>(values))...));
}

template <class R, class... A, std::size_t... I>
Reply invoke_acting(Call& c, R (*fn)(Call&, Acting, A...), std::index_sequence<I...> keys) {
  std::tuple<std::optional<std::decay_t<A>>...> values;
  if (auto failed = read_keys(c, values, keys)) return std::unexpected(std::move(*failed));
  auto by = c.acting();
  if (!by) return c.fail(by.error());
  return Reply(fn(c, *by, std::move(*std::get<I>(values))...));
}

template <class R, class... A, std::size_t... I>
Reply invoke_maybe_acting(Call& c, R (*fn)(Call&, std::optional<Acting>, A...), std::index_sequence<I...> keys) {
  std::tuple<std::optional<std::decay_t<A>>...> values;
  if (auto failed = read_keys(c, values, keys)) return std::unexpected(std::move(*failed));
  return Reply(fn(c, c.logged_in(), std::move(*std::get<I>(values))...));
}

template <class R>
inline constexpr bool is_answer_v = std::is_same_v<R, Reply> || std::is_same_v<R, Value>;

}  // namespace detail

// Registers a handler whose parameters after Call& (and an optional Acting) are the row's keys
// in table order. `log_target` names the handler file in its log lines.
template <class R, class... A>
  requires detail::is_answer_v<R>
bool register_command(std::string_view name, R (*fn)(Call&, A...), std::string_view log_target = {}) {
  const bool optional_params[sizeof...(A) + 1] = {models::detail::is_optional<std::decay_t<A>>::value..., false};
  if (auto e = detail::signature_error(name, sizeof...(A), optional_params); !e.empty()) {
    record_registration_error(std::move(e));
    return false;
  }
  return detail::register_typed(
      name, [fn](Call& c) -> Reply { return detail::invoke_typed(c, fn, std::index_sequence_for<A...>{}); },
      log_target);
}

template <class R, class... A>
  requires detail::is_answer_v<R>
bool register_command(std::string_view name, R (*fn)(Call&, Acting, A...), std::string_view log_target = {}) {
  const bool optional_params[sizeof...(A) + 1] = {models::detail::is_optional<std::decay_t<A>>::value..., false};
  if (auto e = detail::signature_error(name, sizeof...(A), optional_params); !e.empty()) {
    record_registration_error(std::move(e));
    return false;
  }
  return detail::register_typed(
      name, [fn](Call& c) -> Reply { return detail::invoke_acting(c, fn, std::index_sequence_for<A...>{}); },
      log_target);
}

template <class R, class... A>
  requires detail::is_answer_v<R>
bool register_command(std::string_view name, R (*fn)(Call&, std::optional<Acting>, A...),
                      std::string_view log_target = {}) {
  const bool optional_params[sizeof...(A) + 1] = {models::detail::is_optional<std::decay_t<A>>::value..., false};
  if (auto e = detail::signature_error(name, sizeof...(A), optional_params); !e.empty()) {
    record_registration_error(std::move(e));
    return false;
  }
  return detail::register_typed(
      name, [fn](Call& c) -> Reply { return detail::invoke_maybe_acting(c, fn, std::index_sequence_for<A...>{}); },
      log_target);
}

// Answers one page call exactly once.
using Responder = std::function<void(Reply)>;

class Dispatcher {
 public:
  // Refuses to start (terminates) when registration_errors() is not empty.
  explicit Dispatcher(Host& host);

  // A page call. Returns false when the name has no registered handler: `respond` has then
  // already been called with the failure "Command {} not found". Otherwise get_platform is
  // answered before returning and every other command is answered later from its own task on
  // host.runtime (on the caller's thread when there is no runtime).
  bool invoke(std::string_view name, Arguments args, Responder respond);

  // The same call answered on the caller's thread, as text (the benchmark, the test host).
  Reply answer(std::string_view name, Arguments args = Arguments());
  // The same call answered on the caller's thread, read back into JSON values (tests).
  Value call(std::string_view name, Arguments args = Arguments());

 private:
  Reply run(const CommandRow& row, const Handler& handler, std::string_view log_target, const Arguments& args);
  Host& host_;
};

}  // namespace mirelva::commands

// Registers the handler function `fn` under the command name `fn` (from a static initialiser),
// with the file's log target `kLog`.
#define MIRELVA_REGISTER_COMMAND(fn)                                                   \
  [[maybe_unused]] static const bool MIRELVA_PP_CAT(mirelva_command_registered_, fn) = \
      ::mirelva::commands::register_command(#fn, &fn, kLog)
