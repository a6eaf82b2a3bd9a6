// SQL of `delivery_documents`: the transport documents of received deliveries.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::delivery_document_repository {

// Inserts the document (its id is ignored; an absent carrier or notes is NULL); gives the new id.
Result<int64_t> create_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d);
// Rewrites the document whose id is `d.id`; gives the number of changed rows.
Result<int64_t> update_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d);
// Every document, by document date (as text).
Result<std::vector<models::DbDeliveryDocument>> get_delivery_documents(db::Connection& c);

}  // namespace mirelva::repositories::delivery_document_repository
