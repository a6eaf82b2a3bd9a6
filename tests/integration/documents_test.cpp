// Documents and document categories through the dispatcher on a real temporary database: the
// writes with their checks and audit rows, the register list and the reference options.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/document_category_service.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

namespace fs = std::filesystem;

// Sends the document and category commands by name through the dispatcher and checks the JSON
// answers, the stored rows, the audit rows and the log lines. A user is logged in before each
// test, because document writes are refused without one; category commands and reads also work
// after a logout. The helpers build on one another: doc makes a complete payload, create and
// update send it, and a test passes only the fields it is about. The tests count on a database
// that starts empty of documents, categories and audit rows, so literal ids and totals are
// compared directly.
class DocumentsTest : public DispatcherTest {
 protected:
  // The logged-in user's id, expected in created_by, updated_by and the audit rows, and also used
  // as the author of rows inserted by SQL.
  int64_t uid = 0;
  fs::path files;
  // The base set-up has to run first, since the login works on the application it prepares.
  void SetUp() override {
    DispatcherTest::SetUp();
    uid = login();
    files = db.dir.path() / "files";
    fs::create_directories(files);
  }
  // Binary mode keeps the byte count exact, so "12345" measures 5. The stream is a temporary that
  // closes at the end of its statement, so the bytes are written before the path is handed out.
  std::string file(const std::string& name, const std::string& bytes) {
    std::ofstream(files / name, std::ios::binary) << bytes;
    return (files / name).string();
  }
  // Works with or without a login and returns the new id taken from the answered row.
  int64_t add_category(const std::string& code, const std::string& name = "Categoria") {
    return ok("create_document_category", {{"category", {{"code", code}, {"name", name}}}})["id"];
  }
  // Keys in extra replace the defaults. Size and MIME type are left out and the file name is
  // empty, so the service has to work them out unless a test sends them.
  static Json doc(Json extra = Json::object()) {
    // Category 1 has no row unless a test adds one, and documents are accepted all the same. The
    // path names a file that is not expected to exist.
    Json d = {{"category_id", 1}, {"title", "Analisi acqua"}, {"file_name", ""}, {"file_path", "/nessuno/a.pdf"}};
    d.update(extra);
    return d;
  }
  Json create(Json extra = Json::object()) { return ok("create_document", {{"document", doc(std::move(extra))}}); }
  // An update sends the whole document, not a patch: whatever the caller leaves out goes back to
  // the defaults of doc. After a rename, a plain update(id) therefore stores "Analisi acqua"
  // again. The active key is always included because the command refuses a document without it.
  Json update(int64_t id, Json extra = Json::object()) {
    Json d = doc({{"id", id}, {"active", 1}});
    d.update(extra);
    return ok("update_document", {{"document", d}});
  }
};

// ------------------------------------------------------------------------------ documents

TEST_F(DocumentsTest, CreateTrimsResolvesAndAnswersTheStoredRow) {
  // The upper-case extension checks that the MIME type is found regardless of case, and the five
  // bytes give the expected size.
  const std::string pdf = file("Analisi.PDF", "12345");
  // The title is wrapped in a no-break space, a plain space and a tab, so trimming has to know
  // Unicode blanks. The unknown reference table is stored as sent, and the unknown key is ignored
  // instead of refused.
  Json a = create({{"title", "\u00a0 Analisi acqua\t"},
                   {"file_path", "  " + pdf + "\n"},
                   {"description", " note "},
                   {"issue_date", "2025-01-02"},
                   {"reference_table", "tabella_ignota"},
                   {"reference_id", 7},
                   {"sconosciuto", true}});
  EXPECT_EQ(a["title"], "Analisi acqua");
  EXPECT_EQ(a["file_path"], pdf);
  EXPECT_EQ(a["file_name"], "Analisi.PDF");
  EXPECT_EQ(a["mime_type"], "application/pdf");
  EXPECT_EQ(a["file_size"], 5);
  EXPECT_EQ(a["file_exists"], true);
  // Only the title and the path lose their outer blanks here; the description is stored with them.
  EXPECT_EQ(a["description"], " note ");
  EXPECT_EQ(a["reference_table"], "tabella_ignota");
  EXPECT_EQ(a["active"], 1);
  EXPECT_TRUE(a["document_code"].is_null());
  // Category 1 has no row, so the name is null while the write still succeeds.
  EXPECT_TRUE(a["category_name"].is_null());
  EXPECT_TRUE(a["reference_label"].is_null());
  // The keys are compared in the order the answer holds them, so a field that is added, renamed or
  // moved fails the test.
  std::vector<std::string> keys;
  for (auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "document_code", "category_id", "category_name", "title",
                                            "description", "file_name", "file_path", "file_size", "mime_type",
                                            "issue_date", "expiry_date", "issuer_name", "reference_table",
                                            "reference_id", "reference_label", "file_exists", "active", "created_at"}));
  // The author is not part of the answer, so it is read from the table.
  EXPECT_EQ(scalar("SELECT created_by FROM documents WHERE id = ?", int64_t(a["id"])), uid);
  EXPECT_EQ(audits("documents", "INSERT"), 1);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE record_id = ?", int64_t(a["id"])), uid);
  // The local-time text the table fills in.
  EXPECT_EQ(a["created_at"].get<std::string>().size(), 19u);
}

// The first case has both a blank title and an empty path and must get the title message, which
// fixes the order of the checks. The path message differs between create and update, and the
// blanks include Unicode ones such as U+3000.
TEST_F(DocumentsTest, ValidationComesInOrderAndWritesNothing) {
  struct Case {
    std::string command, title, path, text;
  };
  // This create leaves the single audit row counted at the end; the refused commands must add
  // none.
  int64_t id = create()["id"];
  for (const auto& k : std::vector<Case>{
           {"create_document", " \u3000 ", "", "Inserisci un titolo per il documento"},
           {"create_document", "Ok", " \t", "Seleziona il file da caricare"},
           {"update_document", "", "", "Inserisci un titolo per il documento"},
           {"update_document", "Ok", "\u2003", "Seleziona il file"},
       }) {
    Json d = doc({{"title", k.title}, {"file_path", k.path}});
    // Without these two keys the argument check would answer first and the title and path checks
    // would not be reached.
    if (k.command == "update_document") d.update({{"id", id}, {"active", 1}});
    EXPECT_EQ(err(k.command, {{"document", d}}), message(k.text)) << k.command << " " << k.title;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 1);
  EXPECT_EQ(text("SELECT title FROM documents"), "Analisi acqua");
}

// The name is settled first: a sent name that is not blank is kept as it is, otherwise the last
// component of the path is used, and "document" when there is none. The MIME type then comes from
// that name and not from the path, so /x/scan.pdf sent as "scan" is application/octet-stream.
TEST_F(DocumentsTest, NameAndMimeTypeFollowTheResolvedName) {
  struct Case {
    std::string path, sent_name;
    std::string name, mime;
  };
  // The blank after ".JPG " stays part of the extension, so no image type is found. A trailing
  // slash or "/." is skipped when the path gives the name: "/x/y.xlsx/." yields "y.xlsx". The
  // paths "/" and "/x/.." yield no usable name.
  for (const auto& k : std::vector<Case>{
           {"/Users/utente/Analisi.PDF", " ", "Analisi.PDF", "application/pdf"},
           {"/x/scan.pdf", "scan", "scan", "application/octet-stream"},
           {"/x/scan.pdf", " scan.JPG ", " scan.JPG ", "application/octet-stream"},  // kept with its blanks
           {"/x/scan.pdf", "FOTO.JPEG", "FOTO.JPEG", "image/jpeg"},
           {"/", "", "document", "application/octet-stream"},
           {"/x/..", "", "document", "application/octet-stream"},
           {"/Users/utente/Archivio/", "", "Archivio", "application/octet-stream"},
           {"/x/y.xlsx/.", "", "y.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
       }) {
    Json a = create({{"file_path", k.path}, {"file_name", k.sent_name}});
    EXPECT_EQ(a["file_name"], k.name) << k.path << " / " << k.sent_name;
    EXPECT_EQ(a["mime_type"], k.mime) << k.path << " / " << k.sent_name;
  }
  // A MIME type that is sent is stored as sent, even empty.
  EXPECT_EQ(create({{"mime_type", ""}})["mime_type"], "");
  // The default path ends in .pdf, so this value shows that a sent type wins over the derived one.
  EXPECT_EQ(create({{"mime_type", "x/y"}})["mime_type"], "x/y");
}

// A sent size is stored without a look at the file; otherwise the file is measured, and the size
// is null when there is no regular file. The existence flag is worked out separately, so a wrong
// size can stand beside a correct flag.
TEST_F(DocumentsTest, SizeIsGivenOrMeasuredFromARegularFile) {
  const std::string f = file("a.txt", "abc");
  fs::create_directory(files / "cartella");
  // Links are followed: this one gives the size of its target, 3, and counts as existing.
  fs::create_symlink(f, files / "link");
  // The target is never created, so this link dangles and must count as a missing file.
  fs::create_symlink(files / "sparito", files / "rotto");
  struct Case {
    std::string path;
    // A null sent_size means the key is left out of the payload, while a null size is the value
    // expected in the answer.
    Json sent_size;
    Json size;
    bool exists;
  };
  for (const auto& k : std::vector<Case>{
           {f, nullptr, 3, true},
           {(files / "cartella").string(), nullptr, nullptr, false},
           {(files / "manca.txt").string(), nullptr, nullptr, false},
           {(files / "link").string(), nullptr, 3, true},
           {(files / "rotto").string(), nullptr, nullptr, false},
           {(files / "manca.txt").string(), -4, -4, false},  // a sent size is stored as sent
           {f, 999, 999, true},
       }) {
    // The size key is added only when the case has one, so the measuring cases run with the key
    // absent and not with an explicit null.
    Json extra = {{"file_path", k.path}};
    if (!k.sent_size.is_null()) extra["file_size"] = k.sent_size;
    Json a = create(extra);
    EXPECT_EQ(a["file_size"], k.size) << k.path;
    EXPECT_EQ(a["file_exists"], k.exists) << k.path;
  }
}

TEST_F(DocumentsTest, UpdateWritesActiveAsSentAndDeleteIsSoft) {
  int64_t id = create()["id"];
  // Setting active to 0 through an update hides the document just as a delete does. Category 5 has
  // no row and is accepted.
  Json u = update(id, {{"title", " Nuovo "}, {"active", 0}, {"category_id", 5}});
  EXPECT_EQ(u["title"], "Nuovo");
  EXPECT_EQ(u["active"], 0);
  EXPECT_EQ(u["category_id"], 5);
  EXPECT_EQ(ok("get_documents"), Json::array());
  EXPECT_EQ(update(id)["active"], 1) << "an update with active 1 restores";
  EXPECT_EQ(scalar("SELECT updated_by FROM documents WHERE id = ?", id), uid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE updated_at IS NOT NULL"), 1);
  // Both updates above are audited, the one that deactivates and the one that restores.
  EXPECT_EQ(audits("documents", "UPDATE"), 2);

  EXPECT_EQ(ok("delete_document", {{"documentId", id}}), Json(nullptr));
  EXPECT_EQ(ok("delete_document", {{"documentId", id}}), Json(nullptr)) << "a second delete succeeds too";
  // The second delete changes nothing visible in the document but still adds its own audit row.
  EXPECT_EQ(audits("documents", "DELETE"), 2);
  EXPECT_EQ(scalar("SELECT active FROM documents WHERE id = ?", id), 0);
  // A deleted document is still updated by id.
  EXPECT_EQ(update(id, {{"active", 0}})["id"], id);

  EXPECT_EQ(err("delete_document", {{"documentId", 99}}), message("Record non trovato"));
  // The payload is complete, so the refusal can only come from the missing row.
  Json d = doc({{"id", 99}, {"active", 1}});
  EXPECT_EQ(err("update_document", {{"document", d}}), message("Record non trovato"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE record_id = 99"), 0);
  // An update of an unknown id must not insert a document.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
}

// Each write and its audit row must stand or fall together. With audit inserts refused, the
// create, update and delete must leave the documents table as it was.
TEST_F(DocumentsTest, AFailedWriteLeavesNothing) {
  int64_t id = create()["id"];
  // The trigger is added after the first create, which needs its audit row to succeed and gives
  // the later commands a row to work on.
  exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'audit rifiutato'); END");
  // The caller gets this fixed text for any of the three writes; the cause goes to the log,
  // checked at the end.
  const Json db_error = message("Si è verificato un errore di lettura nella base di dati");
  EXPECT_EQ(err("create_document", {{"document", doc({{"title", "Secondo"}})}}), db_error);
  EXPECT_EQ(err("update_document", {{"document", doc({{"id", id}, {"active", 1}, {"title", "Cambiato"}})}}), db_error);
  EXPECT_EQ(err("delete_document", {{"documentId", id}}), db_error);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
  EXPECT_EQ(text("SELECT title FROM documents"), "Analisi acqua");
  EXPECT_EQ(scalar("SELECT active FROM documents"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 1);
  EXPECT_TRUE(logged("Errore database: "));
}

TEST_F(DocumentsTest, WritesNeedTheLoggedInUserAndArgumentsAreCheckedFirst) {
  // Created while still logged in, so that the update and the delete below name a row that exists
  // and can fail only for want of a user.
  int64_t id = create()["id"];
  logout();
  EXPECT_EQ(err("create_document", {{"document", doc()}}), message("Nessun utente autenticato"));
  EXPECT_EQ(err("update_document", {{"document", doc({{"id", id}, {"active", 1}})}}),
            message("Nessun utente autenticato"));
  EXPECT_EQ(err("delete_document", {{"documentId", id}}), message("Nessun utente autenticato"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
  EXPECT_EQ(scalar("SELECT active FROM documents"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 1);
  // Reads need nobody.
  EXPECT_EQ(ok("get_documents").size(), 1u);

  // The argument refusals come before the user check, as plain texts.
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Each broken payload differs from a valid one in a single field, so the expected text can refer
  // to that field alone.
  Json no_path = doc();
  no_path.erase("file_path");
  Json fraction = doc();
  fraction["category_id"] = 1.5;
  // The user is still logged out here. A check of the user made first would answer "Nessun utente
  // autenticato" to every one of these cases, so the argument texts prove the order.
  for (const auto& k : std::vector<Case>{
           {"create_document", Json::object(), "command create_document missing required key document"},
           {"create_document",
            {{"document", no_path}},
            "invalid args `document` for command `create_document`: missing field `file_path`"},
           {"create_document",
            {{"document", fraction}},
            "invalid args `document` for command `create_document`: invalid type: floating point `1.5`, expected "
            "i64"},
           {"update_document",
            {{"document", doc({{"id", id}})}},
            "invalid args `document` for command `update_document`: missing field `active`"},
           {"delete_document",
            {{"documentId", "1"}},
            "invalid args `documentId` for command `delete_document`: invalid type: string \"1\", expected i64"},
       }) {
    // These refusals are bare JSON strings, whereas the service's refusals are compared through
    // message().
    EXPECT_EQ(err(k.command, k.args), Json(k.text)) << k.command;
  }
}

// ------------------------------------------------------------------------------ the register list

TEST_F(DocumentsTest, ListShowsActiveDocumentsNewestFirstWithCategoryNames) {
  int64_t cert = add_category("CE", "Certificati");
  int64_t old = add_category("VE", "Vecchia");
  ok("delete_document_category", {{"categoryId", old}});  // deactivated: its name still shows
  // A real file for document A, removed at the end of the test to see the flag change.
  const std::string present = file("c.pdf", "x");
  int64_t a = create({{"category_id", cert}, {"title", "A"}, {"file_path", present}})["id"];
  int64_t b = create({{"category_id", old}, {"title", "B"}})["id"];
  // Category 77 has no row: the document must still be listed, with a null name, so the look-up of
  // the name may not drop it.
  int64_t c = create({{"category_id", 77}, {"title", "C"}})["id"];
  int64_t d = create({{"title", "D"}})["id"];
  int64_t gone = create({{"title", "Eliminato"}})["id"];
  ok("delete_document", {{"documentId", gone}});
  // The command accepts only an integer category, so the NULL has to be written by SQL.
  exec("UPDATE documents SET category_id = NULL WHERE id = ?", d);
  // Create would trim the added blank, so it is put in by SQL. The stored path then names no file,
  // although the trimmed one would.
  exec("UPDATE documents SET file_path = ? WHERE id = ?", present + " ", c);
  // The id becomes the day: document 1 gets 2025-01-01 and document 4 gets 2025-01-04. Rows
  // created within the same second would otherwise tie and leave newest-first without a fixed
  // result.
  exec("UPDATE documents SET created_at = '2025-01-0' || id || ' 10:00:00'");

  Json list = ok("get_documents");
  // Five documents were created and one deleted; the expected order is D, C, B, A.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], d);
  EXPECT_EQ(list[3]["id"], a);
  EXPECT_EQ(list[3]["category_name"], "Certificati");
  EXPECT_EQ(list[3]["file_exists"], true);
  EXPECT_EQ(list[2]["id"], b);
  EXPECT_EQ(list[2]["category_name"], "Vecchia");
  EXPECT_EQ(list[1]["id"], c);
  EXPECT_TRUE(list[1]["category_name"].is_null());
  EXPECT_EQ(list[1]["file_exists"], false) << "the path is tested as stored";
  EXPECT_TRUE(list[0]["category_name"].is_null());
  EXPECT_EQ(list[0]["category_id"], 0) << "NULL reads as 0";
  for (const auto& e : list) EXPECT_TRUE(e["reference_label"].is_null());

  // The file is tested anew at every call.
  fs::remove(present);
  // Index 3 is still document A, whose file has just been removed while its row is unchanged.
  EXPECT_EQ(ok("get_documents")[3]["file_exists"], false);
}

TEST_F(DocumentsTest, ListFailureIsTheDatabaseMessage) {
  create();
  // The byte ff is not valid UTF-8, so the title cannot be read as text. One such row fails the
  // whole list instead of being skipped.
  exec("UPDATE documents SET title = CAST(x'ff' AS TEXT)");
  EXPECT_EQ(err("get_documents"), message("Si è verificato un errore di lettura nella base di dati"));
  // The log line keeps the kind of error that the Italian message hides.
  EXPECT_TRUE(logged("Failed to retrieve documents: Database("));
}

// ------------------------------------------------------------------------------ reference options

TEST_F(DocumentsTest, ReferenceOptionsFollowTheirFiltersAndLabels) {
  // With nothing to offer, the three keys are still there as empty arrays. Comparing the dump
  // fixes their order too.
  EXPECT_EQ(ok("get_document_reference_options").dump(), R"({"ncs":[],"lots":[],"temperature_incidents":[]})");
  // The user id as text, joined into the SQL below wherever a row needs an author or inspector.
  const std::string u = std::to_string(uid);
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Caseificio')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
      "VALUES ('8001', 'Mozzarella', 1, 1, 1, 'IT'), ('8002', 'Burrata', 1, 1, 1, 'IT')");
  // Lots: active ones offered, by number; any other status left out.
  for (auto [number, food, status] : std::vector<std::tuple<std::string, int, int>>{
           {"L20250101120000", 1, 1}, {"L2", 2, 1}, {"L3", 1, 3}, {"L4", 1, 2}, {"L5", 1, 4}, {"L6", 1, 5}})
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, "
        "created_by) VALUES (?, 1, ?, ?, 'incoming', 1, ?, " +
            u + ")",
        "u" + number, number, food, status);
  // Non-conformities: only results with an issue type, by protocol number then id.
  exec("INSERT INTO issue_categories (code, name) VALUES ('T', 'Temperatura')");
  exec("INSERT INTO issue_types (issue_category_id, code, name) VALUES (1, 'T1', 'Alta')");
  exec(
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
      "VALUES ('DDT 1', '2025-01-02', 1, '2025-01-02')");
  // The first control gets the higher protocol number, so sorting by protocol and sorting by id
  // give different results.
  exec(
      "INSERT INTO delivery_controls (delivery_document_id, protocol_number, inspector_user_id, inspection_date) "
      "VALUES (1, 'P-12', " +
      u + ", 'd'), (1, 'P-01', " + u + ", 'd')");
  // The rows get ids 1 to 4 in this order. Row 2 has no issue type and must be left out, row 3 has
  // no description, and row 4 belongs to P-01.
  for (auto [control, type, description] : std::vector<std::tuple<int, Json, Json>>{
           {1, 1, "Fuori temperatura"}, {1, nullptr, "Senza tipo"}, {1, 1, nullptr}, {2, 1, "Prima"}}) {
    // An empty optional is bound as NULL, which is how the missing type and the missing
    // description reach the table.
    exec(
        "INSERT INTO delivery_control_issues (delivery_control_id, lot_id, issue_type_id, controlled_quantity, "
        "accepted_quantity, rejected_quantity, outcome, description, created_by) VALUES (?, 1, ?, 1, 1, 0, 'x', ?, " +
            u + ")",
        control, type.is_null() ? std::optional<int64_t>() : std::optional<int64_t>(type.get<int64_t>()),
        description.is_null() ? std::optional<std::string>() : std::optional<std::string>(description));
  }
  // Incidents: open while resolved_at is NULL or empty, newest first.
  exec(
      "INSERT INTO temperature_incidents (storage_unit_id, responsible_user_id, detected_at, resolved_at, "
      "detected_temperature, description) VALUES (1, 1, '2025-01-01 08:00', NULL, 9, 'Vecchia'), (1, 1, '2025-02-01 "
      "08:00', '', 9, 'Nuova'), "
      "(1, 1, '2025-03-01 08:00', '2025-03-02', 9, 'Chiusa')");

  Json o = ok("get_document_reference_options");
  // Numbers are compared as text, so "L2" comes before "L20250101120000", of which it is the
  // beginning. The lots with status 2 to 5 are absent.
  EXPECT_EQ(o["lots"].dump(), R"([{"id":2,"reference_table":"lots","label":"Burrata - L2"},)"
                              R"({"id":1,"reference_table":"lots","label":"Mozzarella - L20250101120000"}])");
  // P-01 comes first although its row has the highest id; the two rows of P-12 follow by id, 1
  // then 3. A NULL description leaves just the protocol and a trailing blank.
  EXPECT_EQ(o["ncs"].dump(),
            R"([{"id":4,"reference_table":"delivery_control_issues","label":"[P-01] Prima"},)"
            R"({"id":1,"reference_table":"delivery_control_issues","label":"[P-12] Fuori temperatura"},)"
            R"({"id":3,"reference_table":"delivery_control_issues","label":"[P-12] "}])");
  // Incident 2, detected in February, comes before incident 1 of January. Incident 3 has a
  // resolution date and is left out.
  EXPECT_EQ(o["temperature_incidents"].dump(),
            R"([{"id":2,"reference_table":"temperature_incidents","label":"Nuova"},)"
            R"({"id":1,"reference_table":"temperature_incidents","label":"Vecchia"}])");
}

// A document referring to a lot names the lot in the list whatever the lot's status; other
// references, and a lot that is not there, stay without a label.
TEST_F(DocumentsTest, ListLabelsALotReferenceWhateverTheLotsStatus) {
  const std::string u = std::to_string(uid);
  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Caseificio')");
  exec(
      "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country) "
      "VALUES ('8001', 'Mozzarella', 1, 1, 1, 'IT')");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, "
      "created_by) VALUES ('u8', 1, 'L-8', 1, 'incoming', 1, 1, " +
      u + ")");
  create({{"title", "Lotto"}, {"reference_table", "lots"}, {"reference_id", 1}});
  // Create does not check that the referenced row exists, so lot 99 is accepted and shows only as
  // a null label.
  create({{"title", "Lotto mancante"}, {"reference_table", "lots"}, {"reference_id", 99}});
  create({{"title", "Anomalia"}, {"reference_table", "temperature_incidents"}, {"reference_id", 1}});
  // Asks for a new list at each call, so a status changed between two calls is taken into account.
  auto label_of = [&](const std::string& title) {
    for (const auto& d : ok("get_documents"))
      if (d["title"] == title) return d["reference_label"];
    // A text and not null, so that a title missing from the list fails the null checks below
    // instead of passing them.
    return Json("no such document");
  };
  for (const char* status : {"active", "blocked", "recalled", "expired"}) {
    // The status is found by its code, which keeps the test free of the numeric ids.
    exec("UPDATE lots SET status_id = (SELECT id FROM lot_status WHERE code = ?) WHERE id = 1", std::string(status));
    EXPECT_EQ(label_of("Lotto"), "Mozzarella - L-8") << status;
  }
  EXPECT_TRUE(label_of("Lotto mancante").is_null());
  EXPECT_TRUE(label_of("Anomalia").is_null());
}

// ------------------------------------------------------------------------------ categories

TEST_F(DocumentsTest, CategoriesAreCheckedTrimmedAndCountedInCharacters) {
  logout();  // categories need nobody
  Json c = ok("create_document_category",
              {{"category", {{"code", " CE\u00a0"}, {"name", "\tCertificati "}, {"description", " libera "}}}});
  // Code and name are trimmed and the description is not. A category sent without active and sort
  // order gets 1 and 0.
  EXPECT_EQ(c.dump(),
            R"({"id":1,"code":"CE","name":"Certificati","description":" libera ","active":1,"sort_order":0})");
  struct Case {
    Json category;
    std::string text;
  };
  // Length is counted after trimming and in characters: "è" takes two bytes in UTF-8 but is one
  // character, so it is too short. " CE " is trimmed before the look-up and therefore clashes with
  // the stored "CE".
  for (const auto& k : std::vector<Case>{
           {{{"code", " A "}, {"name", "B"}}, "Il codice della categoria deve essere di almeno 2 caratteri"},
           {{{"code", "\u00e8"}, {"name", "Nome"}}, "Il codice della categoria deve essere di almeno 2 caratteri"},
           {{{"code", "AB"}, {"name", " \u00e8 "}},
            "La denominazione della categoria deve essere di almeno 2 caratteri"},
           {{{"code", " CE "}, {"name", "Altro"}}, "Codice categoria già in uso. Scegli un codice diverso."},
       })
    EXPECT_EQ(err("create_document_category", {{"category", k.category}}), message(k.text)) << k.category.dump();
  // Two accented letters are two characters.
  EXPECT_EQ(
      ok("create_document_category",
         {{"category", {{"code", "\u00e8\u00e0"}, {"name", "\u00f2\u00f9"}, {"description", ""}, {"sort_order", -3}}}})
          .dump(),
      R"({"id":2,"code":"èà","name":"òù","description":"","active":1,"sort_order":-3})");
  // A deleted category keeps its code.
  ok("delete_document_category", {{"categoryId", 1}});
  EXPECT_EQ(err("create_document_category", {{"category", {{"code", "CE"}, {"name", "Nuova"}}}}),
            message("Codice categoria già in uso. Scegli un codice diverso."));
  // Just the two accepted categories are there; the refused ones left no row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_categories"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0) << "categories write no audit row";
}

TEST_F(DocumentsTest, CategoryUpdateKeepsItsOwnCodeAndChecksTheCodeFirst) {
  // Two categories, of which B is deactivated next, so that its code can be tried while it is
  // inactive.
  int64_t a = add_category("AA", "Alfa"), b = add_category("BB", "Beta");
  ok("delete_document_category", {{"categoryId", b}});
  // Returns the raw result instead of going through ok or err, so one helper serves both outcomes:
  // the value is read with * and the refusal with error(). The name is always sent with blanks
  // around it.
  auto upd = [&](int64_t id, const std::string& code, int64_t active, Json extra = Json::object()) {
    Json c = {{"id", id}, {"code", code}, {"name", " Alfa due "}, {"active", active}};
    c.update(extra);
    return call("update_document_category", {{"category", c}});
  };
  // Sending the category's own code is no clash. The description was not sent and is stored as
  // null, since an update replaces the whole row.
  EXPECT_EQ(*upd(a, "AA", 1, {{"sort_order", 4}}),
            Json::parse(R"({"id":1,"code":"AA","name":"Alfa due","description":null,"active":1,"sort_order":4})"));
  EXPECT_EQ(upd(a, "BB", 1).error(), message("Codice categoria già in uso. Scegli un codice diverso."))
      << "the code of an inactive category";
  EXPECT_EQ(upd(99, "BB", 1).error(), message("Codice categoria già in uso. Scegli un codice diverso."))
      << "the code is checked before the row is looked for";
  // With a free code the check passes, and the missing row is what gets reported.
  EXPECT_EQ(upd(99, "ZZ", 1).error(), message("Record non trovato"));
  EXPECT_EQ((*upd(b, "BB", 1))["active"], 1) << "an update with active 1 restores";
  EXPECT_EQ((*upd(a, "AA", 0))["active"], 0) << "active 0 without the delete check";
  // The value of active is stored as sent and not reduced to 0 or 1.
  EXPECT_EQ((*upd(a, "AA", 7))["active"], 7);
  EXPECT_EQ((*upd(a, "AA", 1))["sort_order"], 0) << "no sort order stores 0";
}

TEST_F(DocumentsTest, CategoryDeleteIsRefusedWhileAnyDocumentNamesIt) {
  int64_t a = add_category("AA", "Alfa"), b = add_category("BB", "Beta");
  // Category A gets one document, deleted on the next line; category B gets none and can therefore
  // be removed.
  int64_t d = create({{"category_id", a}})["id"];
  ok("delete_document", {{"documentId", d}});
  EXPECT_EQ(err("delete_document_category", {{"categoryId", a}}),
            message("Impossibile eliminare: la categoria è associata a uno o più documenti."))
      << "an inactive document counts";
  // The refused delete must leave the category active.
  EXPECT_EQ(scalar("SELECT active FROM document_categories WHERE id = ?", a), 1);
  EXPECT_EQ(ok("delete_document_category", {{"categoryId", b}}), Json(nullptr));
  EXPECT_EQ(ok("delete_document_category", {{"categoryId", b}}), Json(nullptr)) << "twice";
  EXPECT_EQ(err("delete_document_category", {{"categoryId", 99}}), message("Record non trovato"));
  EXPECT_EQ(err("delete_document_category", {{"categoryId", "2"}}),
            Json("invalid args `categoryId` for command `delete_document_category`: invalid type: string \"2\", "
                 "expected i64"));
  EXPECT_EQ(err("delete_document_category", {{"categoryId", 2.5}}),
            Json("invalid args `categoryId` for command `delete_document_category`: invalid type: floating point "
                 "`2.5`, expected i64"));
  EXPECT_EQ(err("create_document_category", {{"category", "x"}}),
            Json("invalid args `category` for command `create_document_category`: invalid type: string \"x\", "
                 "expected struct CreateDocumentCategory"));

  // Lists: all by sort order then name, or the active ones.
  add_category("CC", "Aaa");
  // The name order alone would put "Aaa" before "Alfa"; the sort order -1 moves AA to the front.
  // The update also needs the other fields, as it replaces the row.
  ok("update_document_category",
     {{"category", {{"id", a}, {"code", "AA"}, {"name", "Alfa"}, {"active", 1}, {"sort_order", -1}}}});
  std::vector<std::string> all, active;
  for (auto& c : ok("get_document_categories")) all.push_back(c["code"]);
  for (auto& c : ok("get_document_categories_active")) active.push_back(c["code"]);
  // AA leads with -1. CC and BB share sort order 0 and follow by name, "Aaa" before "Beta".
  EXPECT_EQ(all, (std::vector<std::string>{"AA", "CC", "BB"}));
  // BB was deactivated by the deletes above, so only the full list shows it.
  EXPECT_EQ(active, (std::vector<std::string>{"AA", "CC"}));
}

TEST_F(DocumentsTest, TwoCreatesOfOneCodeAtOnceGiveOneCategory) {
  constexpr int kWriters = 6;
  // Several rounds, each with a new code, give the threads more chances to overlap between the
  // look-up and the insert.
  for (int round = 0; round < 5; ++round) {
    const std::string code = "R" + std::to_string(round);
    // A starting gate: each thread adds one and then waits until the count reaches kWriters, so
    // the calls begin as close together as possible.
    std::atomic<int> go{0};
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<commands::Value> results(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&, i] {
        go.fetch_add(1);
        while (go.load() < kWriters) std::this_thread::yield();
        results[i] = call("create_document_category", {{"category", {{"code", code}, {"name", "Gara"}}}});
      });
    // All threads must have ended before the results are read, and before go and results go out of
    // scope.
    for (auto& t : writers) t.join();
    int won = 0;
    // Each loser must get the duplicate-code message; a database error caused by the simultaneous
    // writes would fail the test.
    for (const auto& r : results) {
      if (r)
        ++won;
      else
        EXPECT_EQ(r.error(), message("Codice categoria già in uso. Scegli un codice diverso."));
    }
    EXPECT_EQ(won, 1) << code;
  }
  // Five rounds with one winner each.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_categories"), 5);
}

TEST_F(DocumentsTest, AWriterSlippingPastTheLookUpMeetsTheUniqueIndex) {
  // Another writer's row appears between the look-up and the insert: the index refuses the
  // insert, the answer is the Italian message and the whole write is undone.
  exec(
      "CREATE TRIGGER other_writer BEFORE INSERT ON document_categories WHEN NEW.name <> 'altro' BEGIN "
      "INSERT INTO document_categories (code, name) VALUES (NEW.code, 'altro'); END");
  // The look-up finds no "XY", then the trigger adds it just ahead of the insert. Its WHEN
  // condition leaves out rows named 'altro', so the trigger does not act on its own row.
  EXPECT_EQ(err("create_document_category", {{"category", {{"code", "XY"}, {"name", "Mia"}}}}),
            message("Codice categoria già in uso. Scegli un codice diverso."));
  // The row added by the trigger is gone as well, which shows that the whole statement was undone
  // and not only the refused insert.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_categories"), 0);
}

}  // namespace
}  // namespace mirelva::test
