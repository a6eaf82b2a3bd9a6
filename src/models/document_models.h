// Documents and document categories: the rows as read, the payloads of the page commands and of
// the LAN routes, the answer object of one document and the reference options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/coded_list_models.h"
#include "models/payload.h"

namespace mirelva::models {

// ---- documents

// The argument `document` of `create_document` and the body of POST /api/documents.
struct CreateDocument {
  int64_t category_id = 0;
  std::string title;
  std::optional<std::string> description;
  std::string file_name;
  std::string file_path;
  std::optional<int64_t> file_size;
  std::optional<std::string> mime_type;
  std::optional<std::string> issue_date;
  std::optional<std::string> expiry_date;
  std::optional<std::string> issuer_name;
  std::optional<std::string> reference_table;
  std::optional<int64_t> reference_id;
};
MIRELVA_PAYLOAD(CreateDocument, category_id, title, description, file_name, file_path, file_size, mime_type, issue_date,
                expiry_date, issuer_name, reference_table, reference_id);

// The argument `document` of `update_document` and the body of PUT /api/documents/{id}.
struct UpdateDocument : CreateDocument {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateDocument, id, (CreateDocument), active);

// A `documents` row, its first seventeen columns in table order. A NULL `category_id` reads as 0.
struct DbDocument : CreateDocument {
  int64_t id = 0;
  std::optional<std::string> document_code;
  int64_t active = 0;
  std::string created_at;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DbDocument, id, document_code, (CreateDocument), active, created_at, created_by);

// One document as answered to the pages and the LAN devices.
struct DocumentWithCategory : CreateDocument {
  int64_t id = 0;
  std::optional<std::string> document_code;
  std::optional<std::string> category_name;
  std::optional<std::string> reference_label;
  bool file_exists = false;
  int64_t active = 0;
  std::string created_at;
};
MIRELVA_PAYLOAD(DocumentWithCategory, id, document_code, category_id, category_name, title, description, file_name,
                file_path, file_size, mime_type, issue_date, expiry_date, issuer_name, reference_table, reference_id,
                reference_label, file_exists, active, created_at);

// One record a document may refer to, with its ready-made label.
struct DocumentReferenceOption {
  int64_t id = 0;
  std::string reference_table;
  std::string label;
};
MIRELVA_PAYLOAD(DocumentReferenceOption, id, reference_table, label);

// Where a reference option stands in its list's order: the text the list is ordered by and the
// record's id.
struct ReferenceOptionKey {
  std::string text;
  int64_t id = 0;
};

// The records a document may refer to, by kind.
struct DocumentReferenceOptions {
  std::vector<DocumentReferenceOption> ncs;
  std::vector<DocumentReferenceOption> lots;
  std::vector<DocumentReferenceOption> temperature_incidents;
};
MIRELVA_PAYLOAD(DocumentReferenceOptions, ncs, lots, temperature_incidents);

// The answer of an upload: where the file was stored and the name it was stored under.
struct UploadedDocumentFile {
  std::string file_path;
  std::string file_name;
};
MIRELVA_PAYLOAD(UploadedDocumentFile, file_path, file_name);

// ---- document categories

// The argument `category` of `create_document_category` and the body of POST
// /api/document-categories.
struct CreateDocumentCategory {
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::optional<int64_t> sort_order;
};
MIRELVA_PAYLOAD(CreateDocumentCategory, code, name, description, sort_order);

// The argument `category` of `update_document_category` and the body of PUT
// /api/document-categories/{id}.
struct UpdateDocumentCategory : CreateDocumentCategory {
  int64_t id = 0;
  int64_t active = 0;
};
MIRELVA_PAYLOAD(UpdateDocumentCategory, id, code, name, description, active, sort_order);

// A `document_categories` row.
struct DbDocumentCategory : CodedListRow {};
MIRELVA_PAYLOAD(DbDocumentCategory, (CodedListRow));

}  // namespace mirelva::models
