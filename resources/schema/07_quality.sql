-- Quality control of own-production lots and food labels.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * quality_control_lots: control and lot declared; the deletion of a control removes issues,
--   then lot rows, then the control.
-- * quality_control_issues.quality_control_lot_id: declared.
-- * quality_controls.inspector_user_id and quality_control_issues.issue_type_id: no key. A user or
--   issue type may be removed while controls still name it, and the reads answer such rows (a control whose
--   inspector names no user is left out of the lists; an issue whose type names no row shows an
--   empty type name).
-- * label_templates.created_by: the user whose call inserted the row.

-- The first six columns are part of the contract: the control is read with SELECT * by position.
CREATE TABLE quality_controls (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    protocol_number    TEXT NOT NULL,
    inspector_user_id  INTEGER NOT NULL,
    inspection_date    TEXT NOT NULL,
    notes              TEXT,
    created_at         TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_quality_controls_date ON quality_controls(inspection_date);
CREATE INDEX idx_quality_controls_inspector ON quality_controls(inspector_user_id);

-- The first six columns are part of the contract (SELECT * by position). Ids are never reused:
-- the waste movement of an entry keeps the entry's id as its origin.
CREATE TABLE quality_control_lots (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    quality_control_id   INTEGER NOT NULL REFERENCES quality_controls(id),
    lot_id               INTEGER NOT NULL REFERENCES lots(id),
    controlled_quantity  REAL NOT NULL,
    accepted_quantity    REAL NOT NULL,
    outcome              TEXT NOT NULL CHECK (outcome IN ('accepted', 'partially_accepted', 'rejected'))
);
CREATE INDEX idx_quality_control_lots_control ON quality_control_lots(quality_control_id);
CREATE INDEX idx_quality_control_lots_lot ON quality_control_lots(lot_id);

CREATE TABLE quality_control_issues (
    id                      INTEGER PRIMARY KEY AUTOINCREMENT,
    quality_control_lot_id  INTEGER NOT NULL REFERENCES quality_control_lots(id),
    issue_type_id           INTEGER NOT NULL,
    description             TEXT NOT NULL,
    affected_quantity       REAL NOT NULL,
    corrective_action       TEXT
);
CREATE INDEX idx_quality_control_issues_lot ON quality_control_issues(quality_control_lot_id);
CREATE INDEX idx_quality_control_issues_type ON quality_control_issues(issue_type_id);

-- Empty in the template: the label service inserts the default template, with the user who
-- asked, the first time it finds the table empty. `code` is unique, so that the default template
-- is written once even when two first calls meet.
CREATE TABLE label_templates (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    name              TEXT NOT NULL,
    code              TEXT NOT NULL UNIQUE,
    description       TEXT,
    paper_width_mm    REAL NOT NULL,
    paper_height_mm   REAL NOT NULL,
    orientation       TEXT NOT NULL,
    template_data     TEXT,
    available_fields  TEXT NOT NULL,
    active            INTEGER NOT NULL DEFAULT 1,
    created_by        INTEGER REFERENCES users(id),
    created_at        TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
