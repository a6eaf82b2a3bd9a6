-- Equipment, maintenance and sanitization: departments, equipment, maintenance plans and logs,
-- sanitization plans and logs with their issues.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql). The services of this subsystem store
-- the ids they are given without looking them up, and their reads answer rows whose id names
-- nothing (the joined name is then null, or empty): storage_unit_id 0 passes the target checks,
-- and an item's department_id may name no department. So no reference column here carries a
-- key, except:
-- * sanitization_issues.sanitization_log_id: declared with ON DELETE CASCADE. The service sets
--   it to its own log's id; deleting a log removes only the log row, and its issues, which
--   describe that log alone, go with it.
-- * created_by, updated_by: the acting user.
-- Departments, equipment and plans are deleted softly (active = 0).
-- Codes of departments and of equipment are unique among all rows, deleted ones included: the
-- services look a code up in the write's transaction, and the unique index backs that check.

-- The column order is part of the contract: departments are read by position.
CREATE TABLE departments (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    code         TEXT NOT NULL,
    name         TEXT NOT NULL,
    description  TEXT,
    active       INTEGER NOT NULL DEFAULT 1,
    created_at   TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    created_by   INTEGER REFERENCES users(id)
);
CREATE UNIQUE INDEX idx_departments_code ON departments(code);
CREATE INDEX idx_departments_name ON departments(name);

CREATE TABLE equipment (
    id                         INTEGER PRIMARY KEY AUTOINCREMENT,
    code                       TEXT NOT NULL,
    name                       TEXT NOT NULL,
    equipment_type             TEXT NOT NULL,
    department_id              INTEGER,
    brand                      TEXT,
    model                      TEXT,
    serial_number              TEXT,
    location                   TEXT,
    purchase_date              TEXT,
    maintenance_interval_days  INTEGER,
    notes                      TEXT,
    active                     INTEGER NOT NULL DEFAULT 1,
    created_by                 INTEGER REFERENCES users(id),
    created_at                 TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    updated_at                 TEXT,
    updated_by                 INTEGER REFERENCES users(id)
);
CREATE UNIQUE INDEX idx_equipment_code ON equipment(code);
CREATE INDEX idx_equipment_name ON equipment(name);
CREATE INDEX idx_equipment_department ON equipment(department_id);

CREATE TABLE maintenance_plans (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    equipment_id         INTEGER,
    storage_unit_id      INTEGER,
    maintenance_type     TEXT NOT NULL,
    interval_days        INTEGER NOT NULL,
    description          TEXT,
    responsible_user_id  INTEGER,
    notes                TEXT,
    active               INTEGER NOT NULL DEFAULT 1,
    created_by           INTEGER REFERENCES users(id),
    created_at           TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_maintenance_plans_equipment ON maintenance_plans(equipment_id);
CREATE INDEX idx_maintenance_plans_unit ON maintenance_plans(storage_unit_id);

CREATE TABLE maintenance_logs (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    equipment_id      INTEGER,
    storage_unit_id   INTEGER,
    maintenance_type  TEXT NOT NULL,
    description       TEXT NOT NULL,
    performed_by      INTEGER,
    performed_at      TEXT NOT NULL,
    scheduled_date    TEXT,
    next_due_date     TEXT,
    cost              REAL,
    parts_replaced    TEXT,
    notes             TEXT,
    created_by        INTEGER REFERENCES users(id),
    created_at        TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_maintenance_logs_performed ON maintenance_logs(performed_at);
CREATE INDEX idx_maintenance_logs_next_due ON maintenance_logs(next_due_date);
CREATE INDEX idx_maintenance_logs_equipment ON maintenance_logs(equipment_id);
CREATE INDEX idx_maintenance_logs_unit ON maintenance_logs(storage_unit_id);
-- Each target's latest log and its due date at the end of the target's range.
CREATE INDEX idx_maintenance_logs_latest ON maintenance_logs(equipment_id, storage_unit_id, maintenance_type, performed_at, id, next_due_date);

CREATE TABLE sanitization_plans (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    name                 TEXT NOT NULL,
    storage_unit_id      INTEGER,
    equipment_id         INTEGER,
    area                 TEXT,
    sanitization_type    TEXT NOT NULL,
    interval_days        INTEGER NOT NULL,
    responsible_user_id  INTEGER,
    notes                TEXT,
    active               INTEGER NOT NULL DEFAULT 1,
    created_by           INTEGER REFERENCES users(id),
    created_at           TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_sanitization_plans_unit ON sanitization_plans(storage_unit_id);
CREATE INDEX idx_sanitization_plans_equipment ON sanitization_plans(equipment_id);

CREATE TABLE sanitization_logs (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    sanitization_plan_id  INTEGER,
    storage_unit_id       INTEGER,
    equipment_id          INTEGER,
    area                  TEXT,
    sanitization_type     TEXT NOT NULL,
    performed_by          INTEGER NOT NULL,
    performed_at          TEXT NOT NULL,
    verified_by           INTEGER,
    verified_at           TEXT,
    outcome               TEXT,
    products_used         TEXT,
    notes                 TEXT,
    next_due_date         TEXT,
    created_at            TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_sanitization_logs_performed ON sanitization_logs(performed_at);
CREATE INDEX idx_sanitization_logs_next_due ON sanitization_logs(next_due_date);
CREATE INDEX idx_sanitization_logs_plan ON sanitization_logs(sanitization_plan_id);
CREATE INDEX idx_sanitization_logs_unit ON sanitization_logs(storage_unit_id);
CREATE INDEX idx_sanitization_logs_equipment ON sanitization_logs(equipment_id);
-- Each plan's latest log, and each target's without a plan, with its due date at the end of its range.
CREATE INDEX idx_sanitization_logs_plan_latest ON sanitization_logs(sanitization_plan_id, performed_at, id, next_due_date) WHERE sanitization_plan_id IS NOT NULL;
CREATE INDEX idx_sanitization_logs_target_latest ON sanitization_logs(sanitization_plan_id, equipment_id, storage_unit_id, area, sanitization_type, performed_at, id, next_due_date) WHERE sanitization_plan_id IS NULL;

CREATE TABLE sanitization_issues (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    sanitization_log_id  INTEGER NOT NULL REFERENCES sanitization_logs(id) ON DELETE CASCADE,
    issue_type_id        INTEGER NOT NULL,
    description          TEXT NOT NULL,
    corrective_action    TEXT,
    resolved             INTEGER NOT NULL DEFAULT 0,
    resolved_by          INTEGER,
    resolved_at          TEXT
);
CREATE INDEX idx_sanitization_issues_log ON sanitization_issues(sanitization_log_id);
CREATE INDEX idx_sanitization_issues_type ON sanitization_issues(issue_type_id);
