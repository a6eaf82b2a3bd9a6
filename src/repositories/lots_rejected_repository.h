// SQL of `lots_rejected`: the register of goods refused in whole or in part at receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/delivery_models.h"

namespace mirelva::repositories::lots_rejected_repository {

// The sentence of a refused line whose first issue names no issue type.
inline constexpr std::string_view kIssueTypeNeeded =
    "Per rifiutare un lotto è necessario indicare il tipo di problema (categoria e tipo). L'operazione è stata "
    "annullata!";

// Registers the refused part of `line`: its first issue must name an issue type (else the
// Validation sentence above, nothing written), whose category is read from `issue_types`; the
// line's lot id when above 0, else none; rejected = received - accepted, as computed.
Result<void> create_lot_rejected(db::Connection& c, std::optional<int64_t> delivery_document_id,
                                 const models::LotDto& line, const std::string& document_number,
                                 const std::string& document_date, const std::optional<std::string>& protocol_number,
                                 int64_t created_by);
// The document's rows, every column, in id order.
Result<std::vector<models::DbLotRejected>> get_lots_rejected_by_document(db::Connection& c,
                                                                         int64_t delivery_document_id);
// Every row, newest first, equal times by descending id.
Result<std::vector<models::DbLotRejected>> get_rejected_lots(db::Connection& c);
// At most `limit` rows in that order, from the first (`after_created` null) or following the row
// (`after_created`, `after_id`).
Result<std::vector<models::DbLotRejected>> get_rejected_lots_after(db::Connection& c, const std::string* after_created,
                                                                   int64_t after_id, int64_t limit);
// Deletes the row; NotFound when there is none.
Result<void> delete_lot_rejected(db::Connection& c, int64_t id);

}  // namespace mirelva::repositories::lots_rejected_repository
