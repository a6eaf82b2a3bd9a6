/*
 * Writes, lists and describes documents, and answers questions about the files they name. A write
 * trims and checks a copy of the payload, fills in missing file details, then changes the row,
 * adds an audit entry and reads the row back before committing, so an early return leaves nothing
 * committed. Reads borrow pool connections, and the listing joins category names and lot labels in
 * memory. Rows become answers through one conversion, which looks at the disk each time. The path
 * helpers at the end serve these steps and can be called alone.
 */
#include "services/document_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "core/log.h"
#include "models/json_writer.h"
#include "repositories/audit_log_repository.h"
#include "repositories/document_category_repository.h"
#include "repositories/document_repository.h"
#include "util/document_types.h"
#include "util/unicode_text.h"

namespace mirelva::services::document_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::document_service";
constexpr std::string_view kTable = "documents";
constexpr std::string_view kOutsideFolderText = "Il file deve trovarsi nella cartella documenti del server";
namespace repo = repositories::document_repository;
namespace categories = repositories::document_category_repository;
namespace audit = repositories::audit_log_repository;

AppError invalid(std::string_view text) { return AppError::validation(std::string(text)); }

bool is_blank(std::string_view s) { return util::trim_unicode(s).empty(); }

// Trims title and path and checks them, the title first.
Result<void> check_title_and_path(models::CreateDocument& d, std::string_view empty_path_text) {
  // The payload itself is changed, so the confinement test, the file lookup and the stored row all
  // use the trimmed text.
  d.title = util::trim_unicode(d.title);
  d.file_path = util::trim_unicode(d.file_path);
  if (d.title.empty()) return std::unexpected(invalid("Inserisci un titolo per il documento"));
  if (d.file_path.empty()) return std::unexpected(invalid(empty_path_text));
  return {};
}

// Size, name and MIME type of a checked payload.
void resolve_file(models::CreateDocument& d) {
  // A size stays unset when the path names no regular file; that does not stop the write.
  if (!d.file_size) d.file_size = file_size_from_metadata(d.file_path);
  // The name must be settled before the type, which is derived from it. A blank name with
  // "/srv/haccp.pdf" gives "haccp.pdf" and "application/pdf"; a sent name "Manuale" has no
  // extension and gives the default type, whatever the path ends in.
  d.file_name = resolve_file_name(d.file_path, d.file_name);
  if (!d.mime_type) d.mime_type = mime_type_for_file(d.file_name);
}

std::optional<struct stat> stat_of(std::string_view path) {
  // A path with a NUL byte names no file: it would be cut short otherwise.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat st {};
  // The view need not end in a NUL, so it is copied into a string for the system call.
  // Directories, pipes and devices are turned down like missing files.
  if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

models::DocumentWithCategory to_answer(models::DbDocument row) {
  models::DocumentWithCategory a;
  a.id = row.id;
  a.document_code = std::move(row.document_code);
  // Moves all the fields shared with the create payload in one assignment, so a field added to
  // that base type is carried along without a change here.
  static_cast<models::CreateDocument&>(a) = std::move(static_cast<models::CreateDocument&>(row));
  // Has to follow the move above, since it reads the path from the answer.
  a.file_exists = file_exists(a.file_path);
  a.active = row.active;
  a.created_at = std::move(row.created_at);
  return a;
}

Result<models::DocumentWithCategory> create_document(db::Pool& pool, const models::CreateDocument& in, Acting by,
                                                     const std::optional<std::filesystem::path>& confine_to) {
  models::CreateDocument d = in;
  TRY(check_title_and_path(d, "Seleziona il file da caricare"));
  if (confine_to && !is_inside(d.file_path, *confine_to)) return std::unexpected(invalid(kOutsideFolderText));
  // The disk is asked before the transaction begins, so a slow file system does not prolong it
  // here.
  resolve_file(d);
  auto tx = TRY(pool.begin_immediate());
  int64_t id = TRY(repo::insert_document(tx.conn(), d, by.id));
  TRY(audit::create_audit_log(tx, kTable, id, "INSERT", by.id));
  // The answer comes from the stored row, which supplies the document code and creation time that
  // the payload lacks.
  auto row = TRY(repo::get_document_by_id(tx.conn(), id));
  TRY(tx.commit());
  log::debug(kLog, "Created document with id={}", id);
  return to_answer(std::move(row));
}

Result<models::DocumentWithCategory> update_document(db::Pool& pool, const models::UpdateDocument& in, Acting by,
                                                     const std::optional<std::filesystem::path>& confine_to) {
  models::UpdateDocument d = in;
  TRY(check_title_and_path(d, "Seleziona il file"));
  // Begun before the confinement test, unlike in create_document, so that the held path is read in
  // the same transaction that writes the row.
  auto tx = TRY(pool.begin_immediate());
  if (confine_to && !is_inside(d.file_path, *confine_to)) {
    // The path the document already holds stays allowed: a device may edit a document that was
    // registered at the desktop without choosing its file again.
    auto held = TRY(repo::get_document_path(tx.conn(), d.id));
    // The comparison is exact text: another spelling of the held path, such as one with "./" in
    // it, does not count as held. With no held path an outside path is refused here, before the
    // update could answer NotFound.
    if (!held || *held != d.file_path) return std::unexpected(invalid(kOutsideFolderText));
  }
  resolve_file(d);
  // Zero changed rows means the id is unknown; leaving before the audit call keeps entries for
  // missing documents out of the log.
  if (TRY(repo::update_document(tx.conn(), d, by.id)) == 0) return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(tx, kTable, d.id, "UPDATE", by.id));
  auto row = TRY(repo::get_document_by_id(tx.conn(), d.id));
  TRY(tx.commit());
  log::debug(kLog, "Updated document with id={}", d.id);
  return to_answer(std::move(row));
}

Result<void> delete_document(db::Pool& pool, int64_t id, Acting by) {
  auto tx = TRY(pool.begin_immediate());
  // The changed-row count decides here as well, so an unknown id gets no audit entry.
  if (TRY(repo::set_document_inactive(tx.conn(), id)) == 0) return std::unexpected(AppError::not_found());
  TRY(audit::create_audit_log(tx, kTable, id, "DELETE", by.id));
  TRY(tx.commit());
  log::debug(kLog, "Deleted document with id={}", id);
  return {};
}

Result<std::vector<models::DocumentWithCategory>> get_documents(db::Pool& pool) {
  struct Listing {
    std::vector<models::DbDocument> rows;
    std::vector<categories::CategoryName> names;
    std::vector<repo::LotOption> lots;
  };
  // The reads sit in a lambda so that a failure of any of them leaves through the single error
  // note below. Each connection is held only for its own block, so the listing never keeps one
  // while waiting for another. The reads are separate, so a category or lot changed between them
  // may not match the rows.
  auto list = [&]() -> Result<Listing> {
    Listing l;
    {
      auto c = TRY(pool.acquire());
      l.rows = TRY(repo::get_active_documents(*c));
    }
    {
      auto c = TRY(pool.acquire());
      l.names = TRY(categories::get_category_names(*c));
    }
    auto c = TRY(pool.acquire());
    l.lots = TRY(repo::get_referenced_lot_options(*c));
    return l;
  }();
  if (!list) return std::unexpected(list.error().noted(kLog, "Failed to retrieve documents: {}"));
  auto& [rows, names, lots] = *list;
  // A reference to a lot is labelled as the lot options are ("food - number") whatever the lot's
  // status, so that a document keeps naming its lot once the lot is used up, blocked or recalled.
  std::unordered_map<int64_t, std::string> lot_label;
  lot_label.reserve(lots.size());
  // Builds labels such as "Latte - L123" once per lot, however many documents refer to it.
  for (auto& l : lots) lot_label.emplace(l.id, l.food_name + " - " + l.lot_number);
  std::unordered_map<int64_t, std::string> name_of;
  name_of.reserve(names.size());
  for (auto& n : names) name_of.emplace(n.id, std::move(n.name));
  std::vector<models::DocumentWithCategory> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    // `row` is moved from here on, so the lookups below must use `a`.
    auto a = to_answer(std::move(row));
    // The name is copied because several documents can share a category. An id without a match
    // leaves the name null, as to_answer set it.
    if (auto it = name_of.find(a.category_id); it != name_of.end()) a.category_name = it->second;
    // Only references to "lots" get a label in this listing; one to another table keeps its null
    // label.
    if (a.reference_table && *a.reference_table == "lots" && a.reference_id)
      if (auto it = lot_label.find(*a.reference_id); it != lot_label.end()) a.reference_label = it->second;
    out.push_back(std::move(a));
  }
  return out;
}

Result<models::DocumentReferenceOptions> get_reference_options(db::Pool& pool) {
  models::DocumentReferenceOptions out;
  std::vector<repo::NcOption> ncs;
  std::vector<repo::LotOption> lots;
  std::vector<repo::IncidentOption> incidents;
  {
    auto c = TRY(pool.acquire());
    ncs = TRY(repo::get_nc_options(*c));
  }
  {
    auto c = TRY(pool.acquire());
    lots = TRY(repo::get_active_lot_options(*c));
  }
  {
    auto c = TRY(pool.acquire());
    incidents = TRY(repo::get_open_incident_options(*c));
  }
  // These label formats are repeated in the paged functions below; change both, or the full and
  // the paged lists will show different texts for the same option.
  out.ncs.reserve(ncs.size());
  for (auto& n : ncs)
    out.ncs.push_back({n.id, "delivery_control_issues", "[" + n.protocol_number + "] " + n.description});
  out.lots.reserve(lots.size());
  for (auto& l : lots) out.lots.push_back({l.id, "lots", l.food_name + " - " + l.lot_number});
  out.temperature_incidents.reserve(incidents.size());
  for (auto& i : incidents)
    out.temperature_incidents.push_back({i.id, "temperature_incidents", std::move(i.description)});
  return out;
}

namespace {
// A page of options: each row's option written as the answer lists it, the last row's key.
template <class Row, class Label>
Result<ReferenceOptionsPage> options_page(std::vector<repo::KeyedOption<Row>> rows, std::string_view table,
                                          Label label) {
  ReferenceOptionsPage page;
  page.rows = rows.size();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Commas go only between elements, and no brackets are written: two options give
    // "{...},{...}". Whoever joins pages must add the brackets and the commas between pages.
    if (k > 0) page.text += ',';
    models::write_json(page.text,
                       models::DocumentReferenceOption{rows[k].option.id, std::string(table), label(rows[k].option)});
  }
  // The key is what the caller passes as `after` for the next page. It is taken after the loop,
  // and an empty page leaves it at its default with `rows` at 0.
  if (!rows.empty()) page.last = std::move(rows.back().key);
  return page;
}
}  // namespace

Result<ReferenceOptionsPage> get_nc_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                  int64_t limit) {
  auto c = TRY(pool.acquire());
  // The rows are fetched in full before any text is written, so a failed query returns its error
  // and no partial page.
  return options_page(TRY(repo::get_nc_options_after(*c, after, limit)), "delivery_control_issues",
                      [](const repo::NcOption& n) { return "[" + n.protocol_number + "] " + n.description; });
}

Result<ReferenceOptionsPage> get_lot_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                   int64_t limit) {
  auto c = TRY(pool.acquire());
  // This label has to match both the full option list and the `reference_label` that get_documents
  // builds.
  return options_page(TRY(repo::get_active_lot_options_after(*c, after, limit)), "lots",
                      [](const repo::LotOption& l) { return l.food_name + " - " + l.lot_number; });
}

Result<ReferenceOptionsPage> get_incident_options_after(db::Pool& pool, const models::ReferenceOptionKey* after,
                                                        int64_t limit) {
  auto c = TRY(pool.acquire());
  // Incidents are labelled by their description alone, as in the full list.
  return options_page(TRY(repo::get_open_incident_options_after(*c, after, limit)), "temperature_incidents",
                      [](const repo::IncidentOption& i) { return i.description; });
}

std::optional<int64_t> file_size_from_metadata(std::string_view path) {
  auto st = stat_of(path);
  if (!st) return std::nullopt;
  return static_cast<int64_t>(st->st_size);
}

bool file_exists(std::string_view path) { return stat_of(path).has_value(); }

bool is_inside(std::string_view path, const std::filesystem::path& folder) {
  // A NUL byte would end the path early in a system call, so the path tested could differ from the
  // one named.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  // Symbolic links of the part that exists are followed, "." and ".." removed.
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  // A path that cannot be resolved counts as outside, and so does every path when the folder
  // cannot be resolved.
  if (ec) return false;
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
  if (ec || root.empty()) return false;
  // Comparing components rather than characters matters: "/srv/documents2/a.pdf" begins with the
  // text "/srv/documents", but "documents2" is a different component and is refused.
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  // Every component of the folder matched (a trailing separator of the folder reads as an empty
  // last component), and something is left below it.
  if (r != root.end() && !(std::next(r) == root.end() && r->empty())) return false;
  // For the folder "/srv/documents", the path "/srv/documents/a.pdf" leaves "a.pdf" and passes.
  // The folder itself leaves nothing, or an empty component when written with a trailing slash,
  // and fails.
  return q != p.end() && !q->empty();
}

Result<models::DbDocument> get_document(db::Pool& pool, int64_t id) {
  auto c = TRY(pool.acquire());
  return repo::get_document_by_id(*c, id);
}

std::string resolve_file_name(std::string_view path, std::string_view sent) {
  // The sent name is returned untrimmed; trimming serves only to see whether it is blank.
  if (!is_blank(sent)) return std::string(sent);
  std::string_view last = util::last_component(path);
  // Invalid UTF-8 discards the whole name here instead of having its bytes replaced.
  if (last.empty() || last == ".." || !util::is_valid_utf8(last)) return "document";
  return std::string(last);
}

std::string mime_type_for_file(std::string_view file_name) {
  // Built once, at the first call. Keys must be lowercase, because the extension is lowered before
  // the lookup, and both views point to literals that live as long as the program.
  static const std::unordered_map<std::string_view, std::string_view> kTypes = {
      {"7z", "application/x-7z-compressed"},
      {"pdf", "application/pdf"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xml", "application/xml"},
      {"json", "application/json"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"avi", "video/x-msvideo"},
  };
  constexpr std::string_view kDefault = "application/octet-stream";
  std::string_view last = util::last_component(file_name);
  if (last.empty() || last == "..") return std::string(kDefault);
  size_t dot = last.rfind('.');
  // "a.tar.zip" is looked up as "zip", while ".pdf" has no extension and gets the default.
  if (dot == std::string_view::npos || dot == 0) return std::string(kDefault);
  std::string ext(last.substr(dot + 1));
  if (!util::is_valid_utf8(ext)) return std::string(kDefault);
  // Only ASCII letters are lowered, so "Report.PDF" finds "pdf" whatever the locale.
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  // A name ending in a dot gives an empty extension, which is not in the table and so gets the
  // default.
  auto it = kTypes.find(ext);
  return std::string(it == kTypes.end() ? kDefault : it->second);
}

}  // namespace mirelva::services::document_service
