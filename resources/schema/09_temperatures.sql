-- Temperature monitoring: readings of storage units, incidents and the placements they closed.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * temperature_logs: no key on storage_unit_id or recorded_by_user_id. The save stores both as
--   sent without looking them up, and the list shows readings of units that no longer exist
--   and of recorders who are not (or no longer) active users.
-- * temperature_incidents: no key on storage_unit_id (units are deleted while incidents stay) nor
--   on responsible_user_id (the operator named by the payload, stored as sent, not looked up).
-- * temperature_incident_lots: incident and lot declared. lot_storage_id (the placement the
--   incident closed) and movement_id (its write-off) have no key: placements are replaced by the
--   placement flow and movements by other flows, while the incident keeps its own record of the
--   quantity closed; the incident delete checks each id before it undoes anything.
-- * temperature_incident_transfers: incident lot declared. lot_storage_id (the placement the
--   transfer opened) and storage_unit_id (its destination) have no key, for the same reasons.
-- An incident is tied to what it changed by these ids, never by the text of detected_at, which
-- two incidents (or any other flow writing the same date text) may share.

-- A deleted reading is removed outright; its id is never given again, so its audit rows keep
-- naming only it. recorded_at is kept as the client sent it.
CREATE TABLE temperature_logs (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    storage_unit_id      INTEGER NOT NULL,
    recorded_by_user_id  INTEGER NOT NULL,
    recorded_at          TEXT NOT NULL,
    temperature          REAL NOT NULL,
    notes                TEXT
);
CREATE INDEX idx_temperature_logs_unit_time ON temperature_logs(storage_unit_id, recorded_at);
CREATE INDEX idx_temperature_logs_time ON temperature_logs(recorded_at);

CREATE TABLE temperature_incidents (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    storage_unit_id       INTEGER NOT NULL,
    detected_at           TEXT NOT NULL,
    resolved_at           TEXT,
    detected_temperature  REAL NOT NULL,
    description           TEXT NOT NULL,
    corrective_action     TEXT,
    responsible_user_id   INTEGER NOT NULL,
    created_at            TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_temperature_incidents_detected ON temperature_incidents(detected_at);
CREATE INDEX idx_temperature_incidents_unit ON temperature_incidents(storage_unit_id);
CREATE INDEX idx_temperature_incidents_resolved ON temperature_incidents(resolved_at);

-- One row per placement an incident closed: "trasferito" (moved whole to one or more units, see
-- temperature_incident_transfers) or "eliminato" (written off by the movement movement_id).
-- quantity is the placement's quantity when it was closed.
CREATE TABLE temperature_incident_lots (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    incident_id        INTEGER NOT NULL REFERENCES temperature_incidents(id),
    lot_id             INTEGER NOT NULL REFERENCES lots(id),
    evaluation_result  TEXT,
    lot_storage_id     INTEGER NOT NULL,
    quantity           REAL NOT NULL,
    movement_id        INTEGER
);
CREATE INDEX idx_temperature_incident_lots_incident ON temperature_incident_lots(incident_id);
CREATE INDEX idx_temperature_incident_lots_lot ON temperature_incident_lots(lot_id);

-- One row per placement a transfer opened: the share of the closed placement that went to
-- storage_unit_id.
CREATE TABLE temperature_incident_transfers (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    incident_lot_id  INTEGER NOT NULL REFERENCES temperature_incident_lots(id),
    lot_storage_id   INTEGER NOT NULL,
    storage_unit_id  INTEGER NOT NULL,
    quantity         REAL NOT NULL
);
CREATE INDEX idx_temperature_incident_transfers_lot ON temperature_incident_transfers(incident_lot_id);
