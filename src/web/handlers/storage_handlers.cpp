// LAN routes of the storage units and the storage types. Writes act as the token's owner.
#include "models/storage_models.h"
#include "services/storage_unit_service.h"
#include "web/route.h"

namespace mirelva::web::handlers::storage {
namespace {
namespace service = services::storage_unit_service;

// Serves storage units and their types through one service. Creating and changing a unit both end
// in save_storage_unit, where the id passed decides between them, while types have separate create
// and update calls. Handlers return the service's result, except that deleting a type answers a
// fixed text.
Result<std::vector<models::StorageUnitWithTypes>> get_storage_units(const WebState& s) {
  return service::get_storage_units(*s.pool);
}

Result<std::string> post_storage_unit(const WebState& s, Acting by, Body<models::StorageUnitPayload> body) {
  // The literal 0 is the id that asks for a new unit. A payload without `storage_types` gives the
  // same list argument as an empty list.
  return service::save_storage_unit(*s.pool, by, 0, *body, body->storage_types.value_or(std::vector<int64_t>{}));
}

// A path id of 0 creates a unit.
Result<std::string> put_storage_unit(const WebState& s, Acting by, PathId id, Body<models::StorageUnitPayload> body) {
  // An update that leaves out `storage_types` also passes an empty list here, not the types the
  // unit already has.
  return service::save_storage_unit(*s.pool, by, id, *body, body->storage_types.value_or(std::vector<int64_t>{}));
}

Result<std::string> delete_storage_unit(const WebState& s, Acting by, PathId id) {
  return service::delete_storage_unit(*s.pool, by, id);
}

Result<std::vector<models::DbStorageType>> get_storage_types(const WebState& s) {
  return service::get_all_storage_types(*s.pool);
}

Result<models::DbStorageType> post_storage_type(const WebState& s, Acting by, Body<models::CreateStorageTypeDto> body) {
  return service::create_storage_type(*s.pool, by, body->name);
}

// The body is the update record; the type changed is the one the path names.
Result<models::DbStorageType> put_storage_type(const WebState& s, Acting by, PathId id,
                                               Body<models::UpdateStorageTypeDto> body) {
  // Only the name is taken from the body, so an id sent there has no effect on which type changes.
  return service::update_storage_type(*s.pool, by, id, body->name);
}

Result<std::string> delete_storage_type(const WebState& s, Acting by, PathId id) {
  // A failed delete returns its error here, before the success text is built.
  TRY(service::delete_storage_type(*s.pool, by, id));
  return std::string("Tipologia eliminata");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/storage-units", bearer_cached, get_storage_units);
MIRELVA_ROUTE(POST, "/api/storage-units", bearer, post_storage_unit);
MIRELVA_ROUTE(PUT, "/api/storage-units/{id}", bearer, put_storage_unit);
MIRELVA_ROUTE(DELETE, "/api/storage-units/{id}", bearer, delete_storage_unit);
MIRELVA_ROUTE(GET, "/api/storage-types", bearer_cached, get_storage_types);
MIRELVA_ROUTE(POST, "/api/storage-types", bearer, post_storage_type);
MIRELVA_ROUTE(PUT, "/api/storage-types/{id}", bearer, put_storage_type);
MIRELVA_ROUTE(DELETE, "/api/storage-types/{id}", bearer, delete_storage_type);

}  // namespace mirelva::web::handlers::storage
