// LAN routes of the documents, their categories and their files. Writes act as the token's
// owner. The paths a device registers are confined to the upload folder: a device can point a
// document only at files it uploaded (or keep the path a document already holds), so a download
// never reaches a file the desktop user did not choose.
#include "core/log.h"
#include "models/document_models.h"
#include "services/document_category_service.h"
#include "services/document_file_service.h"
#include "services/document_service.h"
#include "util/document_types.h"
#include "web/route.h"

namespace mirelva::web::handlers::documents {
namespace {
// Options are short: a page reads this many at most.
constexpr size_t kOptionsPerPage = 1024;

namespace service = services::document_service;
namespace categories = services::document_category_service;
namespace files = services::document_file_service;
constexpr std::string_view kLog = "mirelva_lib::web::handlers::documents";

// ---- documents

Result<std::vector<models::DocumentWithCategory>> get_documents(const WebState& s) {
  return service::get_documents(*s.pool);
}

Result<models::DocumentWithCategory> post_documents(const WebState& s, Acting by, Body<models::CreateDocument> body) {
  return service::create_document(*s.pool, *body, by, files::upload_folder(s.data_dir));
}

// The document changed is the one the path names, whatever `id` the body holds.
Result<models::DocumentWithCategory> put_document(const WebState& s, Acting by, PathId id,
                                                  Body<models::UpdateDocument> body) {
  (*body).id = id;
  return service::update_document(*s.pool, *body, by, files::upload_folder(s.data_dir));
}

Result<std::string> delete_document(const WebState& s, Acting by, PathId id) {
  TRY(service::delete_document(*s.pool, id, by));
  return std::string("Documento eliminato");
}

// GET /api/documents/reference-options: each of its lists read and written out a page at a time.
HttpResponse get_document_reference_options(const WebState& s) {
  using Key = models::ReferenceOptionKey;
  auto member = [&](std::string name, auto read) {
    return list_member<Key>(
        std::move(name),
        [pool = s.pool, read](const Key* after, size_t limit) {
          return read(*pool, after, static_cast<int64_t>(limit));
        },
        kOptionsPerPage);
  };
  return object_of_lists({member("ncs", service::get_nc_options_after), member("lots", service::get_lot_options_after),
                          member("temperature_incidents", service::get_incident_options_after)});
}

// ---- files

HttpResponse get_document_file(const WebState& s, PathId id) {
  HttpResponse res;
  auto f = files::open_document_file(*s.pool, id);
  if (!f) {
    switch (f.error().kind) {
      case files::OpenFailure::NoDocument:
        return server_error_response(*f.error().error);
      case files::OpenFailure::NotAFile:
        res.text(404, "File non presente sul server");
        return res;
      case files::OpenFailure::Unreadable:
        // The system's text names the file's place on this machine: it goes to the log only.
        log::error(kLog, "Download documento {}: file non leggibile: {}", id.value, f.error().text);
        res.text(500, "Impossibile leggere il file del documento");
        return res;
    }
  }
  const auto& doc = f->document;
  // The type comes from the stored file's extension, never from what a client declared: a
  // file that is no document type goes out as plain bytes, and no browser sniffs another.
  std::string type(util::document_mime_type(util::path_extension(doc.file_path)).value_or("application/octet-stream"));
  res.status = 200;
  res.content_type = std::move(type);
  res.headers.emplace_back("x-content-type-options", "nosniff");
  res.headers.emplace_back("content-disposition",
                           "attachment; filename=\"download\"; filename*=UTF-8''" +
                               files::encode_download_name(files::download_name(doc.file_name, doc.file_path)));
  res.headers.emplace_back("cache-control", "private, no-store");
  res.body_stream = std::move(f->stream);
  res.body_length = f->length;
  return res;
}

// The token first; then the multipart body, whose `file` part (the last one when several) is
// stored. A body past the limit cannot be read as multipart.
void post_document_upload(const WebState& s, const HttpRequest& req, HttpResponse& res) {
  auto user = auth::check_bearer_token(req, *s.pool);
  if (!user) {
    res = std::move(user.error());
    return;
  }
  auto boundary = multipart_boundary(req.header("Content-Type"));
  if (!boundary) {
    res.text(400, "Invalid `boundary` for `multipart/form-data` request");
    return;
  }
  std::optional<std::vector<MultipartPart>> parsed;
  if (!req.body_too_large && req.body.size() <= kBodyLimit)
    parsed = req.parts.empty() ? parse_multipart(req.body, *boundary) : std::optional(req.parts);
  if (!parsed) {
    res.text(500, "Error parsing `multipart/form-data` request");
    return;
  }
  const MultipartPart* file = nullptr;
  for (const auto& p : *parsed)
    if (p.name == "file") file = &p;
  if (!file || file->content.empty()) {
    res.text(400, "Nessun file ricevuto");
    return;
  }
  std::optional<std::string> declared;
  if (!file->filename.empty()) declared = file->filename;
  // The day's quota is counted per token: the text after "Bearer " of the checked header.
  const std::string authorization = req.header("Authorization");
  std::string_view token = authorization;
  if (auto sp = token.find(' '); sp != std::string_view::npos) token.remove_prefix(sp + 1);
  auto stored = files::store_upload(s.data_dir, declared, file->content, token);
  if (!stored) {
    switch (stored.error().kind) {
      case files::UploadRefusal::DiskFull:
        res.text(507, stored.error().text);
        break;
      case files::UploadRefusal::DailyQuota:
        res.text(429, stored.error().text);
        break;
      case files::UploadRefusal::StoreFailed:
        res.text(500, stored.error().text);
        break;
    }
    return;
  }
  res.json(200, models::to_json_text(*stored).text);
}

// ---- categories (no audit row: the token's owner is not used beyond the check)

Result<std::vector<models::DbDocumentCategory>> get_document_categories(const WebState& s) {
  return categories::get_document_categories(*s.pool);
}

Result<models::DbDocumentCategory> post_document_category(const WebState& s,
                                                          Body<models::CreateDocumentCategory> body) {
  return categories::create_document_category(*s.pool, *body);
}

Result<models::DbDocumentCategory> put_document_category(const WebState& s, PathId id,
                                                         Body<models::UpdateDocumentCategory> body) {
  (*body).id = id;
  return categories::update_document_category(*s.pool, *body);
}

Result<std::string> delete_document_category(const WebState& s, PathId id) {
  TRY(categories::delete_document_category(*s.pool, id));
  return std::string("Categoria eliminata");
}

}  // namespace

MIRELVA_ROUTE(GET, "/api/documents", bearer, get_documents);
MIRELVA_ROUTE(POST, "/api/documents", bearer, post_documents);
MIRELVA_ROUTE(PUT, "/api/documents/{id}", bearer, put_document);
MIRELVA_ROUTE(DELETE, "/api/documents/{id}", bearer, delete_document);
MIRELVA_ROUTE(GET, "/api/documents/reference-options", bearer, get_document_reference_options);
// A token route: the server checks the token before it reads the upload's body.
[[maybe_unused]] static const bool upload_registered =
    register_route("POST", "/api/documents/upload", post_document_upload, true);
MIRELVA_ROUTE(GET, "/api/documents/{id}/file", bearer, get_document_file);
MIRELVA_ROUTE(GET, "/api/document-categories", bearer_cached, get_document_categories);
MIRELVA_ROUTE(POST, "/api/document-categories", bearer, post_document_category);
MIRELVA_ROUTE(PUT, "/api/document-categories/{id}", bearer, put_document_category);
MIRELVA_ROUTE(DELETE, "/api/document-categories/{id}", bearer, delete_document_category);

}  // namespace mirelva::web::handlers::documents
