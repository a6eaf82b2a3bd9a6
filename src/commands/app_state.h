// The state shared by all page commands: the pool, and behind a lock the logged-in user and the
// LAN server. And the interface-language state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/errors.h"
#include "db/database.h"
#include "models/user_models.h"

namespace mirelva::commands {

// Opaque slot for the running LAN server; the LAN server module owns the type behind it.
struct LanServerSlot;

// Runs `fn` on `fields` under `mu` and gives back its result by value, so that nothing of the
// fields outlives the lock. `fn` must not call back into the same state.
template <class Fields, class F>
auto locked_call(std::mutex& mu, Fields& fields, F&& fn) {
  using R = std::invoke_result_t<F, Fields&>;
  static_assert(!std::is_reference_v<R>, "a reference would let the fields be read after the lock");
  std::lock_guard lock(mu);
  return std::forward<F>(fn)(fields);
}

class AppState {
 public:
  // What changes while the application runs; read and written only through with_locked.
  struct Fields {
    std::optional<models::DtoUser> current_user;
    // The LAN server handle and status (managed by the LAN server module).
    std::shared_ptr<LanServerSlot> lan;
  };

  explicit AppState(std::shared_ptr<db::Pool> p) : pool(std::move(p)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Set once; the pool does its own locking.
  const std::shared_ptr<db::Pool> pool;

  template <class F>
  auto with_locked(F&& fn) {
    return locked_call(mu_, fields_, std::forward<F>(fn));
  }

  void set_current_user(models::DtoUser u);
  std::optional<models::DtoUser> logged_user();

 private:
  std::mutex mu_;
  Fields fields_;
};

// The log target of the shared state's lines.
inline constexpr std::string_view kAppStateLog = "mirelva_lib::state::app_state";

// "Nessun utente autenticato" when nobody has logged in (nothing logged: the refused call is, see
// Call::acting).
Expected<int64_t, std::string> current_user_id(AppState& s);
// The owner company's id as stored in the database now (the LAN routes read the same);
// "Nessuna company memorizzata" (logged as a warning) when there is none or it cannot be read.
Expected<int64_t, std::string> current_company_id(AppState& s);

class I18nState {
 public:
  struct Fields {
    std::string locale;
    std::map<std::string, std::map<std::string, std::string>> translations;
  };

  explicit I18nState(std::string locale) { fields_.locale = std::move(locale); }
  I18nState(const I18nState&) = delete;
  I18nState& operator=(const I18nState&) = delete;

  template <class F>
  auto with_locked(F&& fn) {
    return locked_call(mu_, fields_, std::forward<F>(fn));
  }

  std::string locale() {
    return with_locked([](const Fields& f) { return f.locale; });
  }

 private:
  std::mutex mu_;
  Fields fields_;
};

}  // namespace mirelva::commands
