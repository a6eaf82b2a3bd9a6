// The storage-type, storage-unit and placement routes of the LAN API over real HTTPS on
// loopback: a happy path and the refusals of each route group.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

// Sends requests with the token of user uid, compares status, content type and body, then uses
// scalar to read the database and confirm what was really stored. Rows these tests need but don't
// create through a route are put in with exec. Row ids are counted on to come out as 1, 2 and so
// on in insertion order, so moving or adding a request shifts the ids that later steps name. The
// refusals fall into groups: 400 for an unusable path id, 415 for the content type, 422 for JSON
// that doesn't fit the record, and 500 with a message for a broken rule or an absent row.
struct StorageLanTest : TokenLanTest {
  StorageLanTest() : TokenLanTest("storage-token") {}
};

TEST_F(StorageLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  // Several bodies are broken JSON and several ids aren't numbers, so a handler that read its
  // input before the token would give itself away with a different refusal.
  const std::vector<RouteCall> cases = {
      {"GET", "/api/storage-types", ""},
      {"POST", "/api/storage-types", "{not json"},
      {"PUT", "/api/storage-types/abc", "{}"},
      {"DELETE", "/api/storage-types/abc", ""},
      {"GET", "/api/storage-units", ""},
      {"POST", "/api/storage-units", "[1"},
      {"PUT", "/api/storage-units/abc", "{}"},
      {"DELETE", "/api/storage-units/x", ""},
      {"GET", "/api/lot-storage", ""},
      {"POST", "/api/lot-storage", "{}"},
      {"GET", "/api/lot-storage/by-storage/x", ""},
  };
  expect_token_first(cases);
}

TEST_F(StorageLanTest, StorageTypeRoutes) {
  // The name is sent with a space on both sides and must come back trimmed.
  auto created = send("POST", "/api/storage-types", R"({"name": " Refrigerato "})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  EXPECT_EQ(json::parse(created.body), (json{{"id", 1}, {"name", "Refrigerato"}}));
  // Takes id 2; the rename, duplicate and linked-type steps below all rely on it.
  send("POST", "/api/storage-types", R"({"name": "Congelato"})");
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'storage_types' AND user_id = " + std::to_string(uid)),
      2)
      << "the token's owner acts";

  // The update record's id is read, the path names the type changed.
  auto put = send("PUT", "/api/storage-types/1", R"({"id": 2, "name": "Positivo"})");
  EXPECT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body), (json{{"id", 1}, {"name", "Positivo"}}));
  // Type 2 keeps its name although the body above said id 2. It is also listed before type 1, so
  // the list isn't in id order.
  EXPECT_EQ(json::parse(get("/api/storage-types").body),
            json::parse(R"([{"id":2,"name":"Congelato"},{"id":1,"name":"Positivo"}])"));

  // The id is required in the body even though the path already names the row.
  auto no_id = send("PUT", "/api/storage-types/1", R"({"name": "Altro"})");
  EXPECT_EQ(no_id.status, 422);
  EXPECT_NE(no_id.body.find("missing field `id`"), std::string::npos) << no_id.body;
  EXPECT_EQ(send("PUT", "/api/storage-types/abc", R"({"id": 1, "name": "x"})").status, 400);
  EXPECT_EQ(send("POST", "/api/storage-types", R"({"name": "x"})", "text/plain").status, 415);
  auto dup = send("POST", "/api/storage-types", R"({"name": "Congelato"})");
  EXPECT_EQ(dup.status, 500);
  EXPECT_EQ(dup.body, "Validation error: Tipologia già esistente. Scegli un nome diverso.");
  // The name is unused, so the absent row 9 is the only ground for refusal.
  auto missing = send("PUT", "/api/storage-types/9", R"({"id": 9, "name": "Libero"})");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Record not found");

  // Links unit 1 to type 2 only: type 2 can no longer be deleted, while type 1 still can.
  exec("INSERT INTO storage_units (code, name) VALUES ('FR1', 'Frigo')");
  exec("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (1, 2)");
  auto linked = del("/api/storage-types/2");
  EXPECT_EQ(linked.status, 500);
  EXPECT_EQ(
      linked.body,
      "Validation error: Impossibile eliminare: la tipologia è associata a uno o più dispositivi di conservazione.");
  auto gone = del("/api/storage-types/1");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Tipologia eliminata");
  EXPECT_EQ(del("/api/storage-types/1").body, "Record not found");
}

TEST_F(StorageLanTest, StorageUnitRoutes) {
  exec("INSERT INTO storage_types (name) VALUES ('Refrigerato'), ('Congelato')");
  // The created_by of 999 must be ignored; the stored value is the token's owner.
  auto created = send("POST", "/api/storage-units",
                      R"({"code": "FR1", "name": "Frigo uno", "storage_types": [2, 1], "created_by": 999})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kText);
  EXPECT_EQ(created.body, "Dispositivo inserito correttamente");
  EXPECT_EQ(scalar("SELECT created_by FROM storage_units"), uid);

  auto list = get("/api/storage-units");
  EXPECT_EQ(list.header("content-type"), kJson);
  json units = json::parse(list.body);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0]["min_temperature"].is_null()) << "a unit without temperatures lists null";
  EXPECT_EQ(units[0]["storage_types"], json::parse(R"([{"id":2,"name":"Congelato"},{"id":1,"name":"Refrigerato"}])"));

  // Id 0 in the path inserts instead of updating, hence the insert message. The new unit gets id 2
  // and holds code FR2 for the steps below.
  EXPECT_EQ(send("PUT", "/api/storage-units/0", R"({"code": "FR2", "name": "Frigo due", "storage_types": [1]})").body,
            "Dispositivo inserito correttamente");
  auto upd =
      send("PUT", "/api/storage-units/1",
           R"({"code": "FR1", "name": "Frigo", "min_temperature": 0, "max_temperature": 4, "storage_types": [1]})");
  EXPECT_EQ(upd.body, "Dispositivo aggiornato correttamente");
  // An update replaces the type links rather than adding to them: unit 1 had types 2 and 1, and
  // now has one link.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_unit_type WHERE storage_id = 1"), 1);

  // Leaving out storage_types passes the body reader and is refused by the rule behind it, so the
  // answer is 500 and not the 422 that a missing code gets.
  auto no_types = send("POST", "/api/storage-units", R"({"code": "FR3", "name": "Frigo tre"})");
  EXPECT_EQ(no_types.status, 500);
  EXPECT_EQ(no_types.body, "Validation error: Seleziona almeno una tipologia di storage");
  auto taken = send("POST", "/api/storage-units", R"({"code": "FR2", "name": "Frigo", "storage_types": [1]})");
  EXPECT_EQ(taken.body, "Validation error: Codice già in uso. Scegli un codice diverso.");
  EXPECT_EQ(send("POST", "/api/storage-units", R"({"name": "Frigo"})").status, 422);
  EXPECT_EQ(send("PUT", "/api/storage-units/1.5", R"({"code": "FR1", "name": "Frigo"})").status, 400);

  // One temperature reading is enough to make unit 1 count as in use.
  exec(
      "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
      "VALUES (1, 1, '2024-01-01 08:00:00', 3)");
  auto in_use = del("/api/storage-units/1");
  EXPECT_EQ(in_use.status, 500);
  EXPECT_EQ(in_use.body, "Validation error: Unità di conservazione in uso: impossibile eliminarla");
  // Unit 2 was saved with a type but has no reading, and a type alone doesn't block deletion.
  auto deleted = del("/api/storage-units/2");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "Dispositivo eliminato correttamente");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storage_units"), 1);
}

TEST_F(StorageLanTest, PlacementRoutes) {
  exec("INSERT INTO storage_types (name) VALUES ('Refrigerato')");
  exec("INSERT INTO storage_units (code, name) VALUES ('FR1', 'Frigo')");
  exec("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (1, 1)");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Kg', 'kg', 'weight')");
  exec("INSERT INTO foods (gtin, name) VALUES ('800', 'Farina')");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
      "VALUES ('u', 1, 'L1', 1, 'incoming', 1, " +
      std::to_string(uid) + ")");
  // The 10 received here is the ceiling for what can be placed from lot 1.
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) VALUES (1, 'incoming', 10, 1, '2024-01-01', " +
      std::to_string(uid) + ")");

  // An empty list succeeds with the usual message; the row count of 2 further down shows it placed
  // nothing.
  EXPECT_EQ(send("POST", "/api/lot-storage", "[]").body, "Lotto allocato correttamente.");
  // A placement may be an object or an array of values in field order. Both forms are mixed in one
  // request.
  auto placed = send("POST", "/api/lot-storage",
                     R"([{"id": 0, "lot_id": 1, "storage_unit_id": 1, "quantity": 4, "start_date": ""},
                         [0, 1, 1, 2.5, "", null]])");
  EXPECT_EQ(placed.status, 200) << placed.body;
  EXPECT_EQ(placed.header("content-type"), kText);
  EXPECT_EQ(placed.body, "Lotto allocato correttamente.");

  json rows = json::parse(get("/api/lot-storage").body);
  ASSERT_EQ(rows.size(), 2u);
  // The figures belong to the lot, not the row: 4 + 2.5 = 6.5 placed, and 10 - 6.5 = 3.5 left.
  EXPECT_EQ(rows[0]["allocated_quantity"], 6.5);
  EXPECT_EQ(rows[0]["quantity_to_allocate"], 3.5);
  EXPECT_EQ(rows[0]["storage_type"], "Refrigerato");
  EXPECT_EQ(json::parse(get("/api/lot-storage/by-storage/1").body).size(), 2u);
  // A unit that doesn't exist gives an empty list, not an error.
  EXPECT_EQ(get("/api/lot-storage/by-storage/2").body, "[]");

  // The message compares 11 with 10, so the 6.5 already placed isn't added to the new quantity.
  auto too_much = send("POST", "/api/lot-storage",
                       R"([{"id": 0, "lot_id": 1, "storage_unit_id": 1, "quantity": 11, "start_date": ""}])");
  EXPECT_EQ(too_much.status, 500);
  EXPECT_EQ(too_much.body, "Validation error: Il lotto L1: la quantità allocata (11) supera la quantità ricevuta (10)");
  // The refused request left the open placements at 6.5, which scalar reads as the whole number 6.
  EXPECT_EQ(scalar("SELECT SUM(quantity) FROM lot_storage WHERE end_date IS NULL"), 6);
  auto object = send("POST", "/api/lot-storage", R"({"id": 0, "lot_id": 1})");
  EXPECT_EQ(object.status, 422);
  // 1.0 is refused for an integer field even though its value is whole.
  auto integral = send("POST", "/api/lot-storage",
                       R"([{"id": 0, "lot_id": 1.0, "storage_unit_id": 1, "quantity": 1, "start_date": ""}])");
  EXPECT_EQ(integral.status, 422);
  EXPECT_EQ(get("/api/lot-storage/by-storage/abc").status, 400);
}

}  // namespace
