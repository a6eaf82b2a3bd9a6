// SQL of the `documents` table, and the reads of other subjects' tables behind the reference
// options of a document. Every operation runs on the connection it is given: a pooled
// connection, or the connection of the caller's open transaction (tx.conn()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/document_models.h"

namespace mirelva::repositories::document_repository {

// Inserts an active document written by `created_by`; gives the new id. Title, path, name, size
// and MIME type are stored as given: the service has resolved them.
Result<int64_t> insert_document(db::Connection& c, const models::CreateDocument& doc, int64_t created_by);
// Rewrites every column of the payload of the row `doc.id`, `active` included, with the
// database's current time as `updated_at`; gives the number of matched rows.
Result<int64_t> update_document(db::Connection& c, const models::UpdateDocument& doc, int64_t updated_by);
// Sets `active` to 0; gives the number of matched rows (an inactive row counts).
Result<int64_t> set_document_inactive(db::Connection& c, int64_t id);
// The row `id` whatever its `active`; no row is the database's row-not-found error.
Result<models::DbDocument> get_document_by_id(db::Connection& c, int64_t id);
// The `file_path` of the row `id`; none when there is no such row.
Result<std::optional<std::string>> get_document_path(db::Connection& c, int64_t id);
// The active documents, newest first.
Result<std::vector<models::DbDocument>> get_active_documents(db::Connection& c);

// ---- what a document may refer to

// A delivery-control result that recorded an issue type, with its control's protocol number.
struct NcOption {
  int64_t id = 0;
  std::string description;  // "" when NULL
  std::string protocol_number;
};
MIRELVA_PAYLOAD(NcOption, id, description, protocol_number);

// A lot whose status is `active`, with its food's name.
struct LotOption {
  int64_t id = 0;
  std::string lot_number;
  std::string food_name;
};
MIRELVA_PAYLOAD(LotOption, id, lot_number, food_name);

// A temperature incident not yet resolved.
struct IncidentOption {
  int64_t id = 0;
  std::string description;
};
MIRELVA_PAYLOAD(IncidentOption, id, description);

// By protocol number, then id.
Result<std::vector<NcOption>> get_nc_options(db::Connection& c);
// By lot number.
Result<std::vector<LotOption>> get_active_lot_options(db::Connection& c);
// The lots that active documents refer to, whatever their status.
Result<std::vector<LotOption>> get_referenced_lot_options(db::Connection& c);
// Newest first; open while `resolved_at` is NULL or empty.
Result<std::vector<IncidentOption>> get_open_incident_options(db::Connection& c);

// The same lists a page at a time: at most `limit` rows after the one whose key is `after` (from
// the first when null); each row's key is its order's text (protocol number, lot number,
// detection time) and its id, which breaks the ties.
using OptionKey = models::ReferenceOptionKey;
template <class T>
struct KeyedOption {
  OptionKey key;
  T option;
};
Result<std::vector<KeyedOption<NcOption>>> get_nc_options_after(db::Connection& c, const OptionKey* after,
                                                                int64_t limit);
Result<std::vector<KeyedOption<LotOption>>> get_active_lot_options_after(db::Connection& c, const OptionKey* after,
                                                                         int64_t limit);
Result<std::vector<KeyedOption<IncidentOption>>> get_open_incident_options_after(db::Connection& c,
                                                                                 const OptionKey* after, int64_t limit);

// ---- dashboard
// Active documents with an expiry date: those expired before `today` and those expiring from
// `today` to `horizon` (both "%Y-%m-%d", compared as text).
struct ExpiringDocuments {
  int64_t expired = 0;
  int64_t upcoming = 0;
};
Result<ExpiringDocuments> count_expiring_documents(db::Connection& c, const std::string& today,
                                                   const std::string& horizon);
}  // namespace mirelva::repositories::document_repository
