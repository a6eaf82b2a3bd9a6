-- Documents with their attached files and categories.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * documents.category_id: no key, and NULL allowed. The category is stored as sent without being
--   looked up, and the register still lists a document whose category is missing or NULL (with
--   no category name).
-- * documents.reference_id: no key. It names a row of the table held in reference_table
--   ("delivery_control_issues", "lots", "temperature_incidents"), stored as sent.
-- * created_by, updated_by: the acting user.
-- Documents and categories are deleted softly (active = 0).

-- Codes are unique, inactive rows included: the service checks the trimmed code in the write's
-- transaction and the unique index stands behind it. The table holds no rows of its own.
CREATE TABLE document_categories (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    code         TEXT NOT NULL,
    name         TEXT NOT NULL,
    description  TEXT,
    active       INTEGER NOT NULL DEFAULT 1,
    sort_order   INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX idx_document_categories_code ON document_categories(code);
CREATE INDEX idx_document_categories_order ON document_categories(sort_order, name);

-- Ids are never reused: uploaded files and references name them. The first seventeen columns are
-- part of the contract: documents are read by position.
CREATE TABLE documents (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    document_code    TEXT,
    category_id      INTEGER,
    title            TEXT NOT NULL,
    description      TEXT,
    file_name        TEXT NOT NULL,
    file_path        TEXT NOT NULL,
    file_size        INTEGER,
    mime_type        TEXT,
    issue_date       TEXT,
    expiry_date      TEXT,
    issuer_name      TEXT,
    reference_table  TEXT,
    reference_id     INTEGER,
    active           INTEGER NOT NULL DEFAULT 1,
    created_at       TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by       INTEGER REFERENCES users(id),
    updated_at       TEXT,
    updated_by       INTEGER REFERENCES users(id)
);
CREATE INDEX idx_documents_category ON documents(category_id);
CREATE INDEX idx_documents_reference ON documents(reference_table, reference_id, active);
CREATE INDEX idx_documents_expiry ON documents(active, expiry_date);
CREATE INDEX idx_documents_list ON documents(active, created_at);
