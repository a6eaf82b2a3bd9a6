-- Application core: settings, audit trail and users.
-- access_tokens is not here: the schema migration to version 2 creates it.

CREATE TABLE configurations (
    key         TEXT NOT NULL UNIQUE,
    value       TEXT,
    data_type   TEXT,
    updated_at  TEXT
);

-- user_id carries no foreign key: the trail must survive whatever happens to the rows it names,
-- and the reader accepts ids that match no user.
CREATE TABLE audit_logs (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name  TEXT NOT NULL,
    record_id   TEXT NOT NULL,
    operation   TEXT NOT NULL,
    old_values  TEXT,
    new_values  TEXT,
    user_id     INTEGER,
    created_at  TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now'))
);
CREATE INDEX idx_audit_logs_created_at ON audit_logs(created_at);

CREATE TABLE users (
    id                     INTEGER PRIMARY KEY AUTOINCREMENT,
    nick_name              TEXT NOT NULL UNIQUE,
    password_hash          TEXT NOT NULL,
    first_name             TEXT NOT NULL,
    last_name              TEXT NOT NULL,
    role                   TEXT,
    email                  TEXT,
    phone                  TEXT,
    active                 INTEGER NOT NULL DEFAULT 1,
    last_login_at          TEXT,
    failed_login_attempts  INTEGER NOT NULL DEFAULT 0,
    created_at             TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
