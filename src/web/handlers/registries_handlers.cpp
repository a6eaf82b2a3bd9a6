// LAN API routes of the registries: companies, owner company, foods, allergens, units of
// measure, issue catalogue and translations. Every route checks the bearer token before it
// reads anything else of the request, and writes act as the token's owner.
#include "models/allergen_models.h"
#include "models/company_models.h"
#include "models/food_models.h"
#include "models/issue_category_models.h"
#include "models/issue_type_models.h"
#include "models/unit_of_measure_models.h"
#include "services/allergen_service.h"
#include "services/company_service.h"
#include "services/food_service.h"
#include "services/issue_category_service.h"
#include "services/issue_type_service.h"
#include "services/translation_service.h"
#include "services/unit_of_measure_service.h"
#include "web/auth.h"
#include "web/json_body.h"
#include "web/request.h"

namespace mirelva::web::handlers::registries {
namespace {

namespace company = services::company_service;

void answer_json(HttpResponse& res, const models::Json& j) {
  res.json(200, j.dump(-1, ' ', false, models::Json::error_handler_t::replace));
}

// A JSON result, or 500 with the error's display text.
template <class T>
void answer(HttpResponse& res, const Result<T>& r) {
  if (!r) {
    res = server_error_response(r.error());
    return;
  }
  answer_json(res, models::encode(*r));
}

// A text result as text/plain, or 500 with the error's display text.
void answer_text(HttpResponse& res, const Result<std::string>& r) {
  if (!r) {
    res = server_error_response(r.error());
    return;
  }
  res.text(200, *r);
}

// The id of the token's owner, or the answer already given.
std::optional<int64_t> authenticate(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  auto user = auth::check_bearer_token(req.headers, *state.pool);
  if (!user) {
    res = std::move(user.error());
    return std::nullopt;
  }
  return *user;
}

}  // namespace

void get_issue_types(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer(res, services::issue_type_service::get_issue_types(*state.pool));
}

void get_units_of_measure(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer(res, services::unit_of_measure_service::get_units_of_measure(*state.pool));
}

void get_allergens(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer(res, services::allergen_service::get_allergens(*state.pool));
}

void get_foods(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer(res, services::food_service::get_foods(*state.pool));
}

void put_food(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  auto body = read_json<models::FoodDto>(req, res);
  if (!body) return;
  auto r = services::food_service::update_outer_food(*state.pool, *body);
  if (!r) {
    res = server_error_response(r.error());
    return;
  }
  res.text(200, std::string(company::kSavedText));
}

void get_issue_categories(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer(res, services::issue_category_service::get_issue_categories(*state.pool));
}

// Read afresh from the translations folder on every request.
void get_translations(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  auto t = services::translation_service::read_locales(state.locales_dir);
  if (!t) {
    res.text(500, t.error());
    return;
  }
  answer_json(res, models::Json(services::translation_service::to_json(*t)));
}

void get_locale(const WebState& state, const HttpRequest& req, HttpResponse& res) {
  if (!authenticate(state, req, res)) return;
  answer_json(res, models::Json(services::translation_service::load_mirelva_language_from_db()));
}

namespace {
[[maybe_unused]] const bool kRegistered =
    register_route("GET", "/api/issue-types", get_issue_types) &&
    register_route("GET", "/api/units-of-measure", get_units_of_measure) &&
    register_route("GET", "/api/allergens", get_allergens) && register_route("GET", "/api/foods", get_foods) &&
    register_route("PUT", "/api/foods", put_food) &&
    register_route("GET", "/api/issue-categories", get_issue_categories) &&
    register_route("GET", "/api/i18n/translations", get_translations) &&
    register_route("GET", "/api/i18n/locale", get_locale);
}  // namespace

}  // namespace mirelva::web::handlers::registries
