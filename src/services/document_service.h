// Rules and transactions of the documents: create, update and soft delete (each with its audit
// row and read-back in one transaction), the register list, the reference options, and the pure
// helpers that name a file and give its MIME type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/acting.h"
#include "core/errors.h"
#include "db/database.h"
#include "models/document_models.h"
#include "models/list_page.h"

namespace mirelva::services::document_service {

// Title and path are stored trimmed (the title is checked first); a size that is not given is
// measured, a blank name is taken from the path, a MIME type that is not given follows the
// name. Audited "INSERT" as `by`.
//
// With `confine_to` (the requests of LAN devices) the path must lie inside that folder once "."
// and ".." and symbolic links are resolved; otherwise the Validation error "Il file deve
// trovarsi nella cartella documenti del server" and nothing is measured or written.
Result<models::DocumentWithCategory> create_document(db::Pool& pool, const models::CreateDocument& doc, Acting by,
                                                     const std::optional<std::filesystem::path>& confine_to = {});
// As create, for the row `doc.id` whatever its `active`; `active` is written as sent. NotFound
// when no row has that id. Audited "UPDATE". With `confine_to`, the path the row already holds
// is accepted as well.
Result<models::DocumentWithCategory> update_document(db::Pool& pool, const models::UpdateDocument& doc, Acting by,
                                                     const std::optional<std::filesystem::path>& confine_to = {});
// Sets `active` to 0 (again for a deleted row); NotFound when no row has that id. Audited
// "DELETE".
Result<void> delete_document(db::Pool& pool, int64_t id, Acting by);

// The active documents, newest first, each with its category's name (also of an inactive
// category; null when none) and whether its file is there.
Result<std::vector<models::DocumentWithCategory>> get_documents(db::Pool& pool);
// Non-conformities, active lots and open temperature incidents a document may refer to.
Result<models::DocumentReferenceOptions> get_reference_options(db::Pool& pool);
// Each list of get_reference_options a page at a time: at most `limit` options after the one whose
// key is `after` (from the first when null), as the JSON text of the list's elements.
using ReferenceOptionsPage = models::TextPage<models::ReferenceOptionKey>;
Result<ReferenceOptionsPage> get_nc_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                  int64_t limit);
Result<ReferenceOptionsPage> get_lot_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                   int64_t limit);
Result<ReferenceOptionsPage> get_incident_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                        int64_t limit);

// The row `id` whatever its `active`; no row is a Database error.
Result<models::DbDocument> get_document(db::Pool& pool, int64_t id);

// The answer object of a row: `category_name` and `reference_label` null, `file_exists` measured
// (the listing fills both names in).
models::DocumentWithCategory to_answer(models::DbDocument row);

// ---- files (pure helpers; the file system is asked, no file is opened)

// The size of the regular file `path` names, links followed; none for anything else (nothing
// there, a directory, a broken link, no access).
std::optional<int64_t> file_size_from_metadata(std::string_view path);
// Whether `path` names a regular file, links followed.
bool file_exists(std::string_view path);
// Whether `path`, with "." and ".." and the symbolic links of its existing part resolved, lies
// below `folder` (resolved the same way); the folder itself is not inside.
bool is_inside(std::string_view path, const std::filesystem::path& folder);
// `sent` unchanged when it holds anything but white space; otherwise the last component of the
// path ("." components and trailing separators skipped) unless it is "..", missing or not
// valid text; otherwise "document".
std::string resolve_file_name(std::string_view path, std::string_view sent);
// The MIME type of a file name's extension (after the last "." of its last component; none for
// a name whose only "." leads it), "application/octet-stream" when unknown.
std::string mime_type_for_file(std::string_view file_name);

}  // namespace mirelva::services::document_service
