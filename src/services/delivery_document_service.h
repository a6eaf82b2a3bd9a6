// The bare transport documents of received deliveries.
#pragma once

#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::services::delivery_document_service {

// Every document, by document date.
Result<std::vector<models::DbDeliveryDocument>> get_delivery_documents(db::Pool& pool);

}  // namespace mirelva::services::delivery_document_service
