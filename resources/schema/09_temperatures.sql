-- Temperature monitoring: readings of storage units, incidents and the placements they closed.
--
-- Foreign keys, table by table (the rule is in 04_lots.sql):
-- * temperature_logs: no key on storage_unit_id or recorded_by_user_id. The save stores both as
--   sent without looking them up, and the list shows readings of units that no longer exist
--   and of recorders who are not (or no longer) active users.
-- * temperature_incidents: no key on storage_unit_id (units are deleted while incidents stay) nor
--   on responsible_user_id (the operator named by the payload, not looked up).
-- * temperature_incident_lots: incident and lot declared; the incident deletion removes its lot
--   rows before the incident. The incident is tied to the placements and movements it changed
--   only by the text of detected_at (end_date, start_date and movement_date equal to it).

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
    responsible_user_id   INTEGER,
    created_at            TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_temperature_incidents_detected ON temperature_incidents(detected_at);
CREATE INDEX idx_temperature_incidents_unit ON temperature_incidents(storage_unit_id);
CREATE INDEX idx_temperature_incidents_resolved ON temperature_incidents(resolved_at);

CREATE TABLE temperature_incident_lots (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    incident_id        INTEGER NOT NULL REFERENCES temperature_incidents(id),
    lot_id             INTEGER NOT NULL REFERENCES lots(id),
    evaluation_result  TEXT
);
CREATE INDEX idx_temperature_incident_lots_incident ON temperature_incident_lots(incident_id);
CREATE INDEX idx_temperature_incident_lots_lot ON temperature_incident_lots(lot_id);
