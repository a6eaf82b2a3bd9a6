-- The heaviest reads of the data views, in the form the flows run them, with sample arguments
-- taken from the generated kitchen (:food, :lot, :unit, :gtin, :today are replaced by plans.sh).
-- Each read starts with a line "-- view: <name>" and ends with a semicolon.

-- view: available_lots_of_a_food
SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date,
       CAST(SUM(CASE WHEN im.movement_type IN ('incoming','production_output','return','adjustment') THEN im.quantity
                     WHEN im.movement_type IN ('sale','production_input','waste') THEN -im.quantity ELSE 0 END) AS REAL)
         AS quantity_available,
       l.unit_of_measure_id, um.symbol AS um_symbol
FROM lots l
JOIN inventory_movements im ON im.lot_id = l.id
LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id
WHERE l.food_id = :food AND l.status_id = (SELECT id FROM lot_status WHERE code = 'active')
GROUP BY l.id
HAVING quantity_available > 0
ORDER BY l.expiration_date, l.number;

-- view: warehouse_detail_of_a_food
SELECT l.id, l.number, c.id, c.legal_name, im.movement_type, im.quantity, im.movement_date
FROM inventory_movements im
JOIN lots l ON l.id = im.lot_id
JOIN foods f ON f.id = l.food_id
JOIN companies c ON c.id = l.supplier_id
WHERE f.gtin = :gtin AND l.lot_type = 'incoming'
ORDER BY im.movement_date DESC, im.id DESC;

-- view: warehouse_situation_all_foods
SELECT f.id, f.gtin, f.name, f.producer_id, c.legal_name,
       SUM(CASE WHEN im.movement_type IN ('incoming','return','adjustment') THEN im.quantity ELSE 0.00 END),
       SUM(CASE WHEN im.movement_type IN ('sale','production_input','waste') THEN im.quantity ELSE 0.00 END),
       SUM(CASE WHEN im.movement_type IN ('incoming','return','adjustment') THEN im.quantity ELSE -im.quantity END)
FROM inventory_movements im
JOIN lots l ON l.id = im.lot_id
JOIN foods f ON f.id = l.food_id
JOIN companies c ON c.id = f.producer_id
WHERE l.lot_type = 'incoming'
GROUP BY f.id, f.gtin, f.name, f.producer_id, c.legal_name
ORDER BY f.name;

-- view: warehouse_situation_per_lot_first
-- The same rows as warehouse_situation_all_foods: each lot's movements are summed first, in the
-- order of the movement index, so only one row per lot reaches the grouping by food.
SELECT f.id, f.gtin, f.name, f.producer_id, c.legal_name, SUM(m.qin), SUM(m.qout), SUM(m.qavail)
FROM (SELECT lot_id,
             SUM(CASE WHEN movement_type IN ('incoming','return','adjustment') THEN quantity ELSE 0.00 END) AS qin,
             SUM(CASE WHEN movement_type IN ('sale','production_input','waste') THEN quantity ELSE 0.00 END) AS qout,
             SUM(CASE WHEN movement_type IN ('incoming','return','adjustment') THEN quantity ELSE -quantity END) AS qavail
      FROM inventory_movements GROUP BY lot_id) m
JOIN lots l ON l.id = m.lot_id
JOIN foods f ON f.id = l.food_id
JOIN companies c ON c.id = f.producer_id
WHERE l.lot_type = 'incoming'
GROUP BY f.id, f.gtin, f.name, f.producer_id, c.legal_name
ORDER BY f.name;

-- view: placements_of_a_unit
SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin, f.name AS food_name,
       im.unit_of_measure_id, im.quantity AS received_quantity,
       CAST(COALESCE((SELECT CAST(SUM(x.quantity) AS REAL) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL), 0.0) AS REAL)
         AS allocated_quantity,
       ls.id AS lot_storage_id, ls.quantity AS stored_quantity, ls.start_date, ls.end_date,
       su.id AS storage_unit_id, su.code, su.name AS storage_name,
       (SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type
        WHERE sut.storage_id = su.id) AS storage_type,
       su.min_temperature, su.max_temperature
FROM lots l
JOIN foods f ON f.id = l.food_id
JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming'
LEFT JOIN lot_storage ls ON ls.lot_id = l.id AND ls.end_date IS NULL
LEFT JOIN storage_units su ON su.id = ls.storage_unit_id
WHERE l.lot_type = 'incoming' AND su.id = :unit
ORDER BY l.expiration_date, f.name, l.number, su.name;

-- view: placements_of_a_unit_on_its_placements
-- The same rows as placements_of_a_unit: su.id = :unit already requires ls.storage_unit_id = :unit;
-- saying so lets the planner start from the unit's open placements.
SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin, f.name AS food_name,
       im.unit_of_measure_id, im.quantity AS received_quantity,
       CAST(COALESCE((SELECT CAST(SUM(x.quantity) AS REAL) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL), 0.0) AS REAL)
         AS allocated_quantity,
       ls.id AS lot_storage_id, ls.quantity AS stored_quantity, ls.start_date, ls.end_date,
       su.id AS storage_unit_id, su.code, su.name AS storage_name,
       (SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type
        WHERE sut.storage_id = su.id) AS storage_type,
       su.min_temperature, su.max_temperature
FROM lots l
JOIN foods f ON f.id = l.food_id
JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming'
LEFT JOIN lot_storage ls ON ls.lot_id = l.id AND ls.end_date IS NULL
LEFT JOIN storage_units su ON su.id = ls.storage_unit_id
WHERE l.lot_type = 'incoming' AND su.id = :unit AND ls.storage_unit_id = :unit
ORDER BY l.expiration_date, f.name, l.number, su.name;

-- view: production_history
SELECT pb.id AS batch_id, pb.batch_code, pb.output_lot_id, l.number AS output_lot_number, pb.production_date,
       f.id AS food_id, f.name AS food_name, f.gtin AS food_gtin, im.quantity AS output_quantity,
       l.expiration_date AS output_expiration_date, um.symbol AS um_symbol, pb.notes, pb.created_at
FROM production_batches pb
JOIN lots l ON l.id = pb.output_lot_id
JOIN foods f ON f.id = l.food_id
LEFT JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'production_output'
LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id
ORDER BY pb.created_at DESC;

-- view: production_ingredients_of_a_batch
SELECT pbi.id, pbi.production_batch_id, pbi.source_lot_id, l.number AS lot_number, f.id AS food_id, f.name AS food_name,
       pbi.quantity, pbi.unit_of_measure_id, um.symbol AS um_symbol
FROM production_batch_ingredients pbi
JOIN lots l ON l.id = pbi.source_lot_id
JOIN foods f ON f.id = l.food_id
LEFT JOIN units_of_measure um ON um.id = pbi.unit_of_measure_id
WHERE pbi.production_batch_id = (SELECT MAX(production_batch_id) FROM production_batch_ingredients)
ORDER BY f.name;

-- view: production_warehouse_lots_of_a_food
SELECT l.id, l.number, l.expiration_date,
       ROUND(COALESCE((SELECT SUM(CASE WHEN m.movement_type IN ('incoming','production_output','return','adjustment') THEN m.quantity
                                       WHEN m.movement_type IN ('sale','production_input','waste') THEN -m.quantity ELSE 0.0 END)
                       FROM inventory_movements m WHERE m.lot_id = l.id), 0.0), 2) AS available,
       um.symbol, EXISTS (SELECT 1 FROM recall_lots rl WHERE rl.lot_id = l.id) AS recalled, l.status_id, ls.code
FROM lots l
LEFT JOIN units_of_measure um ON um.id = l.unit_of_measure_id
LEFT JOIN lot_status ls ON ls.id = l.status_id
WHERE l.food_id = :internal_food AND l.lot_type = 'internal'
ORDER BY l.expiration_date, l.number;

-- view: descendants_of_a_lot
WITH RECURSIVE descr(lot_id, depth) AS (
  SELECT :lot, 0
  UNION
  SELECT pb.output_lot_id, d.depth + 1
  FROM descr d
  JOIN production_batch_ingredients pbi ON pbi.source_lot_id = d.lot_id
  JOIN production_batches pb ON pb.id = pbi.production_batch_id
  UNION
  SELECT lc.parent_lot_id, d.depth + 1
  FROM descr d JOIN lot_components lc ON lc.component_lot_id = d.lot_id
)
SELECT lot_id, MIN(depth) AS depth FROM descr GROUP BY lot_id ORDER BY depth, lot_id;

-- view: ancestors_of_a_lot
WITH RECURSIVE anc(lot_id, depth) AS (
  SELECT :internal_lot, 0
  UNION
  SELECT pbi.source_lot_id, a.depth + 1
  FROM anc a
  JOIN production_batches pb ON pb.output_lot_id = a.lot_id
  JOIN production_batch_ingredients pbi ON pbi.production_batch_id = pb.id
  UNION
  SELECT lc.component_lot_id, a.depth + 1
  FROM anc a JOIN lot_components lc ON lc.parent_lot_id = a.lot_id
)
SELECT lot_id, MIN(depth) FROM anc GROUP BY lot_id ORDER BY 2, 1;

-- view: forward_trace_sales_of_a_lot
SELECT c.legal_name, s.document_number, s.sale_date, si.quantity
FROM sale_items si
JOIN sales s ON s.id = si.sale_id
LEFT JOIN companies c ON c.id = s.customer_id
WHERE si.lot_id = :internal_lot
ORDER BY s.sale_date DESC, si.id DESC;

-- view: recall_customers
SELECT s.customer_id, c.legal_name, c.email, c.phone, SUM(si.quantity)
FROM recall_lots rl
JOIN sale_items si ON si.lot_id = rl.lot_id
JOIN sales s ON s.id = si.sale_id
JOIN companies c ON c.id = s.customer_id
WHERE rl.recall_id = (SELECT MAX(id) FROM recalls)
GROUP BY s.customer_id;

-- view: readings_of_a_unit_in_a_month
SELECT id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes
FROM temperature_logs
WHERE storage_unit_id = :unit AND recorded_at >= '2025-11-01' AND recorded_at < '2025-12-01'
ORDER BY recorded_at;

-- view: incident_list
SELECT ti.id, ti.detected_at, ti.resolved_at, ti.storage_unit_id, su.code, su.name, ti.detected_temperature,
       ti.description, ti.corrective_action, u.id, u.first_name, u.last_name, il.id, il.lot_id, l.number, f.name,
       uom.symbol, il.evaluation_result, il.quantity, tr.id, tr.quantity, sd.name, sd.code
FROM temperature_incidents ti
LEFT JOIN storage_units su ON su.id = ti.storage_unit_id
LEFT JOIN users u ON u.id = ti.responsible_user_id
LEFT JOIN temperature_incident_lots il ON il.incident_id = ti.id
LEFT JOIN lots l ON l.id = il.lot_id
LEFT JOIN foods f ON f.id = l.food_id
LEFT JOIN units_of_measure uom ON uom.id = l.unit_of_measure_id
LEFT JOIN temperature_incident_transfers tr ON tr.incident_lot_id = il.id
LEFT JOIN storage_units sd ON sd.id = tr.storage_unit_id
ORDER BY ti.detected_at DESC, ti.id DESC, l.number, il.id, tr.id;

-- view: documents_of_a_lot
SELECT * FROM documents WHERE reference_table = 'lots' AND reference_id = :lot AND active = 1;

-- view: dashboard_stock_summary
SELECT COUNT(*) AS lots, CAST(COALESCE(SUM(avail), 0) AS REAL) AS qty FROM (
  SELECT SUM(CASE WHEN movement_type IN ('incoming','production_output') THEN quantity ELSE 0 END)
       - SUM(CASE WHEN movement_type IN ('sale','waste','production_input','return') THEN quantity ELSE 0 END) AS avail
  FROM inventory_movements GROUP BY lot_id) WHERE avail > 0;

-- view: dashboard_lots_needing_action
SELECT COUNT(*) FROM lots l JOIN lot_status s ON s.id = l.status_id WHERE s.code NOT IN ('active','expired');

-- view: dashboard_lots_needing_action_by_status
-- The same count with the statuses chosen first: a lookup of the few lots in those statuses.
SELECT COUNT(*) FROM lots l
WHERE l.status_id IN (SELECT id FROM lot_status WHERE code NOT IN ('active','expired'));

-- view: dashboard_lots_close_to_expiry
SELECT COUNT(*) FROM lots
WHERE status_id = (SELECT id FROM lot_status WHERE code = 'active')
  AND expiration_date IS NOT NULL AND expiration_date <> '' AND expiration_date BETWEEN :today AND date(:today, '+21 days');

-- view: dashboard_lots_awaiting_storage
SELECT COUNT(DISTINCT l.id) FROM lots l
JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming'
WHERE l.lot_type = 'incoming'
  AND im.quantity > COALESCE((SELECT SUM(ls.quantity) FROM lot_storage ls WHERE ls.lot_id = l.id AND ls.end_date IS NULL), 0.0);

-- view: dashboard_sales_by_month
SELECT strftime('%Y-%m', sale_date) AS label, COUNT(*) AS value FROM sales
WHERE sale_date IS NOT NULL AND sale_date <> '' AND sale_date >= date(:today, '-11 months') GROUP BY label ORDER BY label;

-- view: dashboard_expiring_documents
SELECT COALESCE(SUM(CASE WHEN expiry_date < :today THEN 1 ELSE 0 END), 0),
       COALESCE(SUM(CASE WHEN expiry_date >= :today AND expiry_date <= date(:today, '+30 days') THEN 1 ELSE 0 END), 0)
FROM documents WHERE active = 1 AND expiry_date IS NOT NULL AND expiry_date <> '';

-- view: dashboard_stock_by_category
SELECT COALESCE(NULLIF(fc.name, ''), 'Altro') AS label, CAST(SUM(a.avail) AS REAL) AS value
FROM (SELECT lot_id,
             SUM(CASE WHEN movement_type IN ('incoming','production_output') THEN quantity ELSE 0 END)
           - SUM(CASE WHEN movement_type IN ('sale','waste','production_input','return') THEN quantity ELSE 0 END) AS avail
      FROM inventory_movements GROUP BY lot_id HAVING avail > 0) a
JOIN lots l ON l.id = a.lot_id
JOIN foods f ON f.id = l.food_id
LEFT JOIN food_categories fc ON fc.id = f.category_id
GROUP BY fc.id ORDER BY value DESC;

-- view: dashboard_temperature_compliance
SELECT COALESCE(SUM(CASE WHEN t.temperature BETWEEN s.min_temperature AND s.max_temperature THEN 1 ELSE 0 END), 0) AS in_range,
       COALESCE(SUM(CASE WHEN t.temperature < s.min_temperature OR t.temperature > s.max_temperature THEN 1 ELSE 0 END), 0) AS out_of_range
FROM temperature_logs t JOIN storage_units s ON s.id = t.storage_unit_id
WHERE t.recorded_at >= date(:today, '-11 months') AND t.recorded_at <> '';

-- view: document_list
SELECT id, document_code, category_id, title, description, file_name, file_path, file_size, mime_type, issue_date,
       expiry_date, issuer_name, reference_table, reference_id, active, created_at, created_by
FROM documents d WHERE d.active = 1 ORDER BY d.created_at DESC;

-- view: document_reference_nc_options
SELECT dci.id AS id, COALESCE(dci.description, '') AS description, dc.protocol_number AS protocol_number
FROM delivery_control_issues dci JOIN delivery_controls dc ON dc.id = dci.delivery_control_id
WHERE dci.issue_type_id IS NOT NULL ORDER BY dc.protocol_number, dci.id;

-- view: document_reference_lot_options
SELECT l.id, l.number AS lot_number, f.name AS food_name
FROM lots l JOIN foods f ON f.id = l.food_id JOIN lot_status ls ON ls.id = l.status_id AND ls.code = 'active'
ORDER BY l.number;

-- view: all_temperature_readings
SELECT id, storage_unit_id, recorded_by_user_id, recorded_at, temperature, notes
FROM temperature_logs ORDER BY recorded_at DESC;

-- view: all_lots_with_placements
SELECT l.id AS lot_id, l.number AS lot_number, l.expiration_date, l.food_id, l.supplier_id, f.gtin, f.name AS food_name,
       im.unit_of_measure_id, im.quantity AS received_quantity,
       COALESCE((SELECT SUM(x.quantity) FROM lot_storage x WHERE x.lot_id = l.id AND x.end_date IS NULL), 0.0) AS allocated_quantity,
       ls.id AS lot_storage_id, ls.quantity AS stored_quantity, ls.start_date, ls.end_date,
       su.id AS storage_unit_id, su.code, su.name AS storage_name,
       (SELECT GROUP_CONCAT(st.name, ', ') FROM storage_unit_type sut JOIN storage_types st ON st.id = sut.storage_type
        WHERE sut.storage_id = su.id) AS storage_type,
       su.min_temperature, su.max_temperature
FROM lots l
JOIN foods f ON f.id = l.food_id
JOIN inventory_movements im ON im.lot_id = l.id AND im.movement_type = 'incoming'
LEFT JOIN lot_storage ls ON ls.lot_id = l.id AND ls.end_date IS NULL
LEFT JOIN storage_units su ON su.id = ls.storage_unit_id
WHERE l.lot_type = 'incoming'
ORDER BY l.expiration_date, f.name, l.number, su.name;
