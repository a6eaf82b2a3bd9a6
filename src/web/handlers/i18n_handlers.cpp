// LAN routes of the interface language: the translation files and the locale.
#include "models/json_writer.h"
#include "services/translation_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::i18n {
namespace {
namespace translations = services::translation_service;

// Read afresh from the translations folder on every request; a failure is a 500 with its text.
HttpResponse get_translations(const WebState& s) {
  HttpResponse res;
  auto t = translations::read_locales(s.locales_dir);
  if (!t)
    res.text(500, t.error());
  else
    res.json(200, models::to_json_text(*t).text);
  return res;
}

// The locale as a JSON string.
Result<models::JsonText> get_locale(const WebState&) {
  return models::to_json_text(translations::load_mirelva_language_from_db());
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/i18n/translations", bearer, get_translations);
MIRELVA_ROUTE(GET, "/api/i18n/locale", bearer, get_locale);

}  // namespace mirelva::web::handlers::i18n
