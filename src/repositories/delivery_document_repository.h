// SQL of `delivery_documents`: the transport documents of received deliveries.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/dashboard_models.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::delivery_document_repository {

// Inserts the document (its id is ignored; an absent carrier or notes is NULL); gives the new id.
Result<int64_t> create_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d);
// Rewrites the document whose id is `d.id`; gives the number of changed rows.
Result<int64_t> update_delivery_document(db::Connection& c, const models::DeliveryDocumentDto& d);
// Every document, by document date (as text).
Result<std::vector<models::DbDeliveryDocument>> get_delivery_documents(db::Connection& c);

// ---- dashboard
// Delivery documents with a document date per "YYYY-MM" month (the date's strftime label; a date SQLite cannot read
// gives ""), from `start` ("%Y-%m-%d", compared as text) on, months without rows left out, by label.
Result<std::vector<models::ChartPoint>> count_delivery_documents_per_month(db::Connection& c, const std::string& start);
}  // namespace mirelva::repositories::delivery_document_repository
