// Page commands of the interface language: the translation files, the current locale and its
// change (stored in the configuration and announced to every window).
#include "commands/dispatcher.h"
#include "core/log.h"
#include "services/configuration_service.h"
#include "services/translation_service.h"

namespace mirelva::commands::i18n {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::i18n";
namespace translations = services::translation_service;
}  // namespace

// Each failure returns before the shared table is touched, so translations loaded earlier stay in
// use. The errors are answered as bare JSON strings, not as an object with a message.
Reply load_translations(Call& c) {
  log::info(kLog, "Loading translations...");
  if (!c.host().platform) {
    log::error(kLog, "Locale_dir error {}", "no resource folder");
    return std::unexpected(Json("no resource folder"));
  }
  auto dir = c.host().platform->resolve_resource("locales");
  if (!dir) {
    log::error(kLog, "Locale_dir error {}", dir.error());
    return std::unexpected(Json(dir.error()));
  }
  auto loaded = translations::read_locales(*dir);
  if (!loaded) {
    log::error(kLog, "Entry error {}", loaded.error());
    return std::unexpected(Json(loaded.error()));
  }
  // The answer is built before the next line moves the table out of `loaded`; converting it
  // afterwards would read a moved-from value. The lock covers just that move, not the reading of
  // the files.
  Json out = Json(translations::to_json(*loaded));
  c.i18n().with_locked([&](I18nState::Fields& f) { f.translations = std::move(*loaded); });
  return out;
}

Reply get_locale(Call& c) { return Json(c.i18n().locale()); }

// Lists the keys of the loaded table, so the answer is an empty array while no translations are
// stored.
Reply get_available_locales(Call& c) {
  return c.i18n().with_locked([](const I18nState::Fields& f) {
    Json out = Json::array();
    for (const auto& [locale, texts] : f.translations) out.push_back(locale);
    return out;
  });
}

// The locale is not checked against the loaded table. It takes effect in memory first and stays
// there even if the save fails: that failure is only logged, the event still goes out and the
// answer is still null.
Reply set_locale(Call& c, std::string locale) {
  c.i18n().with_locked([&](I18nState::Fields& f) { f.locale = locale; });
  if (c.host().state) {
    auto saved =
        services::configuration_service::save_string_configuration(c.pool(), "mirelva_language_desktop", locale);
    if (!saved) {
      log_database_error(saved.error());
      log::error(kLog, "Failed to save desktop locale: {}", saved.error().display_text());
    }
  }
  if (c.host().events) c.host().events->emit_all("i18n:locale_changed", nlohmann::json(locale));
  return Json(nullptr);
}

// Locale and table are read under one lock, so a concurrent set_locale or load_translations cannot
// change either during the lookup.
Reply get_locale_string(Call& c, std::string key) {
  return c.i18n().with_locked(
      [&](const I18nState::Fields& f) { return Json(translations::lookup(f.translations, f.locale, key)); });
}

MIRELVA_REGISTER_COMMAND(load_translations);
MIRELVA_REGISTER_COMMAND(get_locale);
MIRELVA_REGISTER_COMMAND(get_available_locales);
MIRELVA_REGISTER_COMMAND(set_locale);
MIRELVA_REGISTER_COMMAND(get_locale_string);

}  // namespace mirelva::commands::i18n
