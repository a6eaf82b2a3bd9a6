/*
 * Reads and writes key-value settings over pooled connections and settles the desktop language. A
 * stored language wins; otherwise environment variables are tried in turn, with "it" as the last
 * resort, and a choice made without a stored value is saved for later loads. Database errors met
 * while loading the language are logged instead of returned, so the caller still gets a language.
 */
#include "services/configuration_service.h"

#include <cstdlib>

#include "core/log.h"
#include "repositories/configuration_repository.h"
#include "util/text.h"
#include "util/unicode_text.h"

namespace mirelva::services::configuration_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::configuration_service";
namespace repo = repositories::configuration_repository;

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Result<std::vector<repo::DbConfiguration>> get_configurations(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_configurations(*c);
}

Result<std::optional<std::string>> get_configuration_value(db::Pool& pool, const std::string& key) {
  auto c = TRY(pool.acquire());
  return repo::get_configuration_value(*c, key);
}

Result<std::string> set_configuration_value(db::Pool& pool, const std::string& key, const std::string& value) {
  auto c = TRY(pool.acquire());
  TRY(repo::set_configuration_value(*c, key, value));
  return std::string("OK");
}

Result<void> save_string_configuration(db::Pool& pool, const std::string& key, const std::string& value) {
  auto c = TRY(pool.acquire());
  return repo::save_string_configuration(*c, key, value);
}

std::string language_from(const std::optional<std::string>& stored,
                          const std::function<std::optional<std::string>(const char*)>& lookup, bool& from_env) {
  from_env = false;
  // A stored value is used as written apart from trimming; blank text counts as absent.
  if (stored) {
    std::string t(util::trim_ascii(*stored));
    if (!t.empty()) return t;
  }
  // Stays true for the final fallback too, so the caller saves that as well.
  from_env = true;
  for (const char* var : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
    auto v = lookup(var);
    if (!v || !util::is_valid_utf8(*v)) continue;
    // de_AT.UTF-8 becomes de_AT here and de on the next line. Text without a dot stays whole; C is
    // too short for the test below, so the next variable is tried.
    std::string s = v->substr(0, v->find('.'));
    s = s.substr(0, s.find_first_of("-_"));
    // First two characters (code points); both must be ASCII letters.
    if (s.size() >= 2 && ascii_letter(s[0]) && ascii_letter(s[1])) {
      return util::ascii_lower(s.substr(0, 2));
    }
  }
  return "it";
}

std::string load_desktop_language(db::Pool& pool) {
  auto stored = get_configuration_value(pool, "mirelva_language_desktop");
  // A failed read is kept apart from a missing value: it returns early, so nothing is saved over
  // what may be stored.
  if (!stored) {
    log_database_error(stored.error());
    return "it";
  }
  bool from_env = false;
  std::string lang = language_from(
      *stored,
      [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
      },
      from_env);
  if (from_env) {
    // A failed save is only logged; the language found still applies to this run.
    if (auto w = save_string_configuration(pool, "mirelva_language_desktop", lang); !w) {
      log_database_error(w.error());
      log::warn(kLog, "Impossibile salvare mirelva_language_desktop: {}", w.error().display_text());
    }
  }
  return lang;
}

}  // namespace mirelva::services::configuration_service
