/*
 * Lists the delivery documents by passing the repository's result through unchanged; a failed
 * acquire is returned as the error.
 */
#include "services/delivery_document_service.h"

#include "repositories/delivery_document_repository.h"

namespace mirelva::services::delivery_document_service {

Result<std::vector<models::DbDeliveryDocument>> get_delivery_documents(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repositories::delivery_document_repository::get_delivery_documents(*c);
}

}  // namespace mirelva::services::delivery_document_service
