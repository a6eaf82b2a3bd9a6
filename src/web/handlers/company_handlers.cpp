// LAN routes of the companies and the owner company. Writes act as the token's owner.
#include "models/company_models.h"
#include "services/company_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::company {
namespace {
namespace service = services::company_service;

models::DtoCompany to_record(int64_t id, const models::CompanyPayload& body, Acting by) {
  models::DtoCompany rec;
  static_cast<models::CompanyData&>(rec) = body;
  rec.id = id;
  rec.created_by = by.id;
  return rec;
}

// GET /api/companies[?type=...]: with the key (even empty) the companies of that type. Read and
// written out a page at a time (a company's texts make a long list large).
HttpResponse get_companies(const WebState& s, Query<std::optional<std::string>, "type"> type) {
  return list_in_pages<models::DbCompany>(
      [pool = s.pool, company_type = std::move(type.value)](const models::DbCompany* after, size_t limit) {
        return service::get_companies_page(*pool, company_type, after, static_cast<int64_t>(limit));
      });
}

Result<std::string> post_company(const WebState& s, Acting by, Body<models::CompanyPayload> body) {
  return service::insert_company(*s.pool, by, *body);
}

Result<std::optional<models::OwnerDtoCompany>> get_owner_company(const WebState& s) {
  return service::get_owner_company(*s.pool);
}

Result<std::string> put_company(const WebState& s, Acting by, PathId id, Body<models::CompanyPayload> body) {
  return service::update_company(*s.pool, by, to_record(id, *body, by));
}

Result<std::string> delete_company(const WebState& s, Acting by, PathId id) {
  return service::delete_company(*s.pool, by, id);
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/companies", bearer_cached, get_companies);
MIRELVA_ROUTE(POST, "/api/companies", bearer, post_company);
MIRELVA_ROUTE(GET, "/api/owner-company", bearer_cached, get_owner_company);
MIRELVA_ROUTE(PUT, "/api/companies/{id}", bearer, put_company);
MIRELVA_ROUTE(DELETE, "/api/companies/{id}", bearer, delete_company);

}  // namespace mirelva::web::handlers::company
