/*
 * Keeps the process-wide registry of command handlers and carries a page call from its name to a
 * reply. Registrations run before a dispatcher is built; those that do not fit the table are
 * collected as texts, and the constructor panics if it finds one. A call then needs both a table
 * row and a registry entry. It runs on the caller's thread or as a posted task, and either way
 * passes through run, which checks the supplied state, builds the Call and turns a standard
 * exception into a failure reply.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <unordered_map>

#include "core/log.h"
#include "core/panic.h"

namespace mirelva::commands {
namespace {

constexpr std::string_view kLog = "mirelva_lib::commands::dispatcher";

// log_target is a view and owns nothing, so the text behind it must live as long as the registry,
// as the kLog constants do.
struct Entry {
  Handler fn;
  std::string_view log_target;
};

// mu guards both the map and the error list.
struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, Entry> handlers;
  std::vector<std::string> errors;
};

// The function-local static is built on first use, so static initialisers in other files can
// register in whatever order they run.
Registry& registry() {
  static Registry r;
  return r;
}

const Entry* find_entry(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.handlers.find(std::string(name));
  // The pointer stays good after the lock is released: unordered_map keeps its elements in place
  // when it grows, and entries are neither erased nor replaced here.
  return it == r.handlers.end() ? nullptr : &it->second;
}

bool add_entry(std::string_view name, Entry e) {
  auto& r = registry();
  const CommandRow* row = find_command(name);
  std::lock_guard lock(r.mu);
  if (!row) {
    r.errors.push_back(fmt::format("handler registered for `{}`, which is not a command", name));
    return false;
  }
  // emplace leaves an existing entry alone, so the first registration of a name stays and the
  // second becomes an error text.
  if (!r.handlers.emplace(std::string(name), std::move(e)).second) {
    r.errors.push_back(fmt::format("command `{}` registered twice", name));
    return false;
  }
  return true;
}

std::string state_missing_text(std::string_view state, std::string_view command) {
  return fmt::format("stato `{}` non disponibile per il comando `{}`", state, command);
}

// The value of a key of the arguments, nullptr for an optional key without a value, or the
// failure text.
Expected<const Json*, Json> find_argument(std::string_view command, const Arguments& args, std::string_view key,
                                          bool optional) {
  if (args.raw_bytes) return std::unexpected(Json(bytes_payload_text(command, key)));
  const Json* v = nullptr;
  // Arguments that are no object leave v null, so each key then counts as absent.
  if (args.value.is_object()) {
    auto it = args.value.find(key);
    if (it != args.value.end()) v = &*it;
  }
  if (!v) {
    if (optional) return nullptr;
    return std::unexpected(Json(missing_key_text(command, key)));
  }
  for (const auto& d : args.duplicates) {
    // An empty path means the argument key itself was given twice; otherwise the first path
    // element names the argument that holds the repeat. A repeat of `id` under `company` refuses
    // `company` but not its sibling keys.
    if (d.path.empty() ? d.key == key : d.path.front() == key)
      return std::unexpected(Json(invalid_args_text(key, command, fmt::format("duplicate field `{}`", d.key))));
  }
  // Tested after the duplicates, so an optional key given twice is refused even when its value is
  // null. A null for a required key is passed on for decoding to judge.
  if (optional && v->is_null()) return nullptr;
  return v;
}

}  // namespace

// ------------------------------------------------------------------------------------ texts
std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}
std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

// ------------------------------------------------------------------------------------ arguments
Arguments Arguments::from_text(std::string_view text) {
  Arguments a;
  auto parsed = models::parse_json(text);
  // Unparsable text is not reported here: a command with required keys fails on the first one as
  // missing, while a command without keys still runs.
  if (parsed) {
    a.value = std::move(parsed->value);
    a.duplicates = std::move(parsed->duplicates);
  }
  return a;
}

Arguments Arguments::bytes() {
  Arguments a;
  a.raw_bytes = true;
  return a;
}

Expected<const Json*, Json> Call::find_arg(std::string_view key, bool optional) const {
  return find_argument(row_.name, args_, key, optional);
}

void Call::log_failure(std::string_view line, const AppError& e) const {
  // The line is known only at run time, hence fmt::runtime; a malformed placeholder throws, and
  // run catches it.
  log::write(log::Level::Error, log_target_.empty() ? kLog : log_target_, fmt::format(fmt::runtime(line), e.debug()));
}

Expected<Acting, std::string> Call::acting() const {
  auto id = current_user_id(state());
  if (!id) {
    log::warn(kAppStateLog, "{}", id.error());
    return std::unexpected(std::move(id.error()));
  }
  return Acting{*id};
}

// Unlike acting(), a missing user is a normal result here and logs nothing.
std::optional<Acting> Call::logged_in() const {
  auto u = state().logged_user();
  if (!u) return std::nullopt;
  return Acting{u->id};
}

Json Call::failure(std::string_view text) const {
  // Only the Message form wraps the text; the other forms get a plain JSON string.
  if (row_.form == FailureForm::Message) return Json(error_body(std::string(text)));
  return Json(std::string(text));
}

std::optional<Json> check_arguments(const CommandRow& row, const Arguments& args) {
  for (std::size_t i = 0; i < row.key_count; ++i) {
    auto v = find_argument(row.name, args, row.keys[i], row.is_optional(i));
    if (!v) return std::move(v.error());
  }
  return std::nullopt;
}

// ------------------------------------------------------------------------------------ registry
bool register_handler(std::string_view name, Handler handler, std::string_view log_target) {
  // The keys of the row are checked for presence, in table order, before the handler reads them.
  return add_entry(name, Entry{[h = std::move(handler)](Call& c) -> Reply {
                                 if (auto fail = check_arguments(c.row(), c.arguments()))
                                   return std::unexpected(std::move(*fail));
                                 // Reached only when the keys pass the presence checks; decoding
                                 // the values is left to the handler.
                                 return h(c);
                               },
                               log_target});
}

void record_registration_error(std::string text) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.errors.push_back(std::move(text));
}

std::vector<std::string> registration_errors() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  return r.errors;
}

const Handler* find_handler(std::string_view name) {
  const Entry* e = find_entry(name);
  return e ? &e->fn : nullptr;
}

bool is_dispatchable(std::string_view name) { return find_command(name) && find_entry(name); }

namespace detail {

// An empty result means the handler fits. With two keys and optional_mask 2 (binary 10), key 0 is
// required and key 1 optional, so optional_params must be {false, true}.
std::string signature_error(std::string_view name, std::size_t params, const bool* optional_params) {
  const CommandRow* row = find_command(name);
  if (!row) return fmt::format("handler registered for `{}`, which is not a command", name);
  // Compared before the loop, which indexes the row's keys by parameter number.
  if (params != row->key_count)
    return fmt::format("handler of `{}` takes {} argument(s), its row has {} key(s)", name, params, row->key_count);
  for (std::size_t i = 0; i < params; ++i) {
    if (optional_params[i] != row->is_optional(i))
      return fmt::format("handler of `{}`: key `{}` is {} in the table but its parameter is {}", name, row->keys[i],
                         row->is_optional(i) ? "optional" : "required",
                         optional_params[i] ? "std::optional" : "not std::optional");
  }
  return {};
}

// Without the presence pass, keys are checked and decoded one by one, so a bad first value is
// reported before a missing second key.
bool register_typed(std::string_view name, Handler handler, std::string_view log_target) {
  return add_entry(name, Entry{std::move(handler), log_target});
}

}  // namespace detail

// ------------------------------------------------------------------------------------ dispatcher
Dispatcher::Dispatcher(Host& host) : host_(host) {
  // The list is read once, so registrations must be finished before a dispatcher is built.
  auto errors = registration_errors();
  if (!errors.empty()) {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "; ") + e;
    panic("command registrations do not fit the command table: " + all);
  }
}

Reply Dispatcher::run(const CommandRow& row, const Handler& handler, std::string_view log_target,
                      const Arguments& args) {
  // Call::state() and Call::pool() dereference without a check, so this must come before the
  // handler. The failure is a plain string whatever the row's form.
  if (row.supplied == Supplied::AppState && (!host_.state || !host_.state->pool))
    return std::unexpected(Json(state_missing_text("AppState", row.name)));
  if (row.supplied == Supplied::I18nState && !host_.i18n)
    return std::unexpected(Json(state_missing_text("I18nState", row.name)));
  // Call holds references to the row and the arguments, so a handler must not keep it after
  // returning.
  Call call(host_, row, args, log_target);
  try {
    return handler(call);
  } catch (const std::exception& e) {
    // A handler must not throw; if one does, the page still gets its one answer.
    log::error(kLog, "Errore interno nel comando {}: {}", row.name, e.what());
    // The exception's own text goes only to the log.
    return call.fail(fmt::format("Errore interno nel comando {}", row.name));
  }
}

bool Dispatcher::invoke(std::string_view name, Arguments args, Responder respond) {
  const CommandRow* row = find_command(name);
  const Entry* entry = row ? find_entry(row->name) : nullptr;
  if (!entry) {
    respond(std::unexpected(Json(not_found_text(name))));
    return false;
  }
  if (row->immediate || !host_.runtime) {
    respond(run(*row, entry->fn, entry->log_target, args));
    return true;
  }
  // The task owns the arguments and the responder because invoke returns before it runs. It
  // captures this, so the dispatcher and its host must outlive posted tasks; name is a view and is
  // left out, with row->name serving instead.
  host_.runtime->post([this, row, entry, args = std::move(args), respond = std::move(respond)]() {
    respond(run(*row, entry->fn, entry->log_target, args));
  });
  return true;
}

Reply Dispatcher::answer(std::string_view name, Arguments args) {
  const CommandRow* row = find_command(name);
  const Entry* entry = row ? find_entry(row->name) : nullptr;
  if (!entry) return std::unexpected(Json(not_found_text(name)));
  // Runs here even for rows that are not immediate, without touching the runtime.
  return run(*row, entry->fn, entry->log_target, args);
}

Value Dispatcher::call(std::string_view name, Arguments args) {
  auto r = answer(name, std::move(args));
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value();
}

}  // namespace mirelva::commands
