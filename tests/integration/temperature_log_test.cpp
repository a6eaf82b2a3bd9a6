// Temperature readings through the dispatcher on a real temporary database: the list joined with
// units, types and recorders, the save, the replacement and the delete, and the refusals.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Runs the reading commands as a user who is already logged in and checks both the answers and the
// rows left behind. SetUp stores that user in uid, which the tests compare with the recorder and
// with the audit rows. Units, types and further users are written straight to the tables by the
// helpers, so only the list, save and delete of readings pass through the dispatcher. Rows must be
// added in a fixed order, because the expected objects hold literal ids.
class TemperatureLogTest : public DispatcherTest {
 protected:
  int64_t uid = 0;
  void SetUp() override {
    // The base set-up has to run first, since login() works on the environment it prepares.
    DispatcherTest::SetUp();
    uid = login();
  }
  // A limit of nullopt is bound as NULL, which the list must keep apart from a real limit of 0.0.
  // The new id is read back by code, so a code may be used once per test.
  int64_t add_unit(const std::string& code, std::optional<double> min, std::optional<double> max, int64_t active = 1) {
    exec("INSERT INTO storage_units (code, name, min_temperature, max_temperature, active) VALUES (?, ?, ?, ?, ?)",
         code, "Frigo " + code, min, max, active);
    return scalar("SELECT id FROM storage_units WHERE code = ?", code);
  }
  int64_t add_type(const std::string& name) {
    exec("INSERT INTO storage_types (name) VALUES (?)", name);
    return scalar("SELECT id FROM storage_types WHERE name = ?", name);
  }
  // The password hash is a mere filler: these users serve as recorders and never log in with a
  // password.
  int64_t add_user(const std::string& nick, const std::string& first, const std::string& last, int64_t active = 1) {
    return users::add_user(
        *db.state->pool,
        {.nick = nick, .active = active, .password_hash = "x", .first_name = first, .last_name = last});
  }
  // Builds a payload without the notes key, so a caller can leave it absent, set it to null or
  // give it a text. An id of 0 asks for a new row, while another id asks for the replacement of
  // that row.
  Json reading(int64_t id, int64_t unit, int64_t by, const std::string& at, double t) {
    return {
        {"id", id}, {"storage_unit_id", unit}, {"recorded_by_user_id", by}, {"recorded_at", at}, {"temperature", t}};
  }
};

TEST_F(TemperatureLogTest, ListJoinsUnitsTypesAndRecordersWithTheirFallbacks) {
  // With no readings the answer is an empty array, not an error.
  EXPECT_EQ(ok("get_temperatures"), Json::array());
  int64_t fridge = add_unit("FR1", 0.0, 4.0);
  // This unit is switched off and has neither limits nor types. Its code and name must still be
  // listed, with null limits and "?" for the type.
  int64_t bare = add_unit("FR2", std::nullopt, std::nullopt, /*active=*/0);
  // "B frigo" is created and linked before "A cella", yet the list must say "A cella, B frigo".
  // The order therefore comes from the names and not from the order of insertion.
  int64_t b = add_type("B frigo"), a = add_type("A cella");
  exec("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (?, ?), (?, ?)", fridge, b, fridge, a);
  // An empty last name leaves the joining blank in place, so the recorder is listed as "Anna ".
  int64_t anna = add_user("anna", "Anna", "");
  // The row of this user exists but is inactive, and the list shows "?" just as it does for the
  // unknown recorder 4242.
  int64_t gone = add_user("gino", "Gino", "Verdi", /*active=*/0);

  // The position of a case fixes the id its reading gets: the first is saved as 1, the last as 4.
  // Moving or inserting a case means changing the ids in the expected objects and the index list
  // further down.
  struct Case {
    int64_t unit, by;
    std::string at;
    std::optional<std::string> notes_sent;  // nullopt: the key is absent
    bool notes_null = false;
    std::string expect;  // the listed object
  };
  // Each reading is saved through the command; the list answers newest first as text, where a
  // blank between date and time sorts before a capital T.
  std::vector<Case> cases = {
      {fridge, anna, "2024-05-01T08:30", "porta aperta", false,
       R"({"id":1,"storage_unit_id":1,"storage_code":"FR1","storage_name":"Frigo FR1","storage_type":"A cella, B frigo",
           "storage_min_temperature":0.0,"storage_max_temperature":4.0,"recorded_by_user_id":2,
           "recorded_by_user_name":"Anna ","recorded_at":"2024-05-01T08:30","temperature":3.5,"notes":"porta aperta"})"},
      {bare, gone, "2024-05-01 09:00", std::nullopt, false,
       R"({"id":2,"storage_unit_id":2,"storage_code":"FR2","storage_name":"Frigo FR2","storage_type":"?",
           "storage_min_temperature":null,"storage_max_temperature":null,"recorded_by_user_id":3,
           "recorded_by_user_name":"?","recorded_at":"2024-05-01 09:00","temperature":3.5,"notes":null})"},
      {999, uid, "2024-05-02T07:00", std::nullopt, true,
       R"({"id":3,"storage_unit_id":999,"storage_code":"?","storage_name":"?","storage_type":"?",
           "storage_min_temperature":null,"storage_max_temperature":null,"recorded_by_user_id":1,
           "recorded_by_user_name":"Mario Rossi","recorded_at":"2024-05-02T07:00","temperature":3.5,"notes":null})"},
      {fridge, 4242, "2024-04-30T23:59", "", false,
       R"({"id":4,"storage_unit_id":1,"storage_code":"FR1","storage_name":"Frigo FR1","storage_type":"A cella, B frigo",
           "storage_min_temperature":0.0,"storage_max_temperature":4.0,"recorded_by_user_id":4242,
           "recorded_by_user_name":"?","recorded_at":"2024-04-30T23:59","temperature":3.5,"notes":""})"},
  };
  // Every save sends id 0 and is accepted, even for unit 999 and user 4242, which do not exist.
  // The fallbacks in the list depend on such rows being storable.
  for (const auto& k : cases) {
    Json data = reading(0, k.unit, k.by, k.at, 3.5);
    if (k.notes_sent) data["notes"] = *k.notes_sent;
    if (k.notes_null) data["notes"] = nullptr;
    EXPECT_EQ(ok("insert_temperature", {{"data", data}}), Json("Dati salvati correttamente"));
  }
  // The two NULLs come from the second case, where the key is absent, and the third, where it is
  // null. The empty text of the fourth stays an empty text.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE notes IS NULL"), 2);
  EXPECT_EQ(text("SELECT notes FROM temperature_logs WHERE id = 4"), std::optional<std::string>(""));

  // The raw answer text is compared instead of parsed JSON, so key order and number format count
  // too.
  auto r = dispatcher->answer("get_temperatures");
  ASSERT_TRUE(r.has_value());
  std::string expected = "[";
  // By the clock, 09:00 on 1 May is later than 08:30, but its blank puts it below the T form,
  // hence index 0 before index 1. Parsing and dumping each expected object drops the line breaks
  // of the raw string. The size test puts a comma before each object but the first.
  for (int i : {2, 0, 1, 3}) expected += (expected.size() > 1 ? "," : "") + Json::parse(cases[i].expect).dump();
  expected += "]";
  EXPECT_EQ(r->text, expected) << "keys in order, newest first as text";
}

TEST_F(TemperatureLogTest, SaveReplaceAndDeleteActAsTheLoggedInUser) {
  int64_t other = add_user("anna", "Anna", "Bianchi");
  EXPECT_EQ(ok("insert_temperature", {{"data", reading(0, 1, other, "2024-05-01T08:30", 4)}}),
            Json("Dati salvati correttamente"));
  // The payload names another user as recorder, so a mix-up between recorder and acting user would
  // show here.
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "INSERT", .user = uid, .record = 1}), 1)
      << "the logged-in user acts, not the recorder";

  // A replacement rewrites every column, the recorder and the moment included.
  Json repl = reading(1, 7, uid, "2024-05-02 10:00", -18.25);
  repl["notes"] = "nuova";
  EXPECT_EQ(ok("insert_temperature", {{"data", repl}}), Json("Dati aggiornati correttamente"));
  // The count is 1 only if all the named columns changed together. The value -18.25 has an exact
  // binary form, so comparing it for equality is sound.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE id = 1 AND storage_unit_id = 7 AND "
                   "recorded_by_user_id = ? AND recorded_at = '2024-05-02 10:00' AND temperature = -18.25 AND "
                   "notes = 'nuova'",
                   uid),
            1);
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "UPDATE", .user = uid, .record = 1}), 1);

  // A missing id (negative ones too) writes nothing, not even an audit row.
  for (int64_t missing : {2, -1}) {
    // Only 0 means a new row: -1 is looked up like any other id and is not taken for an insert.
    EXPECT_EQ(err("insert_temperature", {{"data", reading(missing, 1, uid, "x", 1)}}), Json("Record non trovato"));
    EXPECT_EQ(err("remove_temperature", {{"id", missing}}), Json("Record non trovato"));
  }
  // The log names the error kind, while the caller gets the Italian text.
  EXPECT_TRUE(logged("Failed to insert_temperature: NotFound"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 1);
  // The two rows are the INSERT and the UPDATE from above; the four refused calls added none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'temperature_logs'"), 2);

  // Without a login nothing is saved or deleted.
  logout();
  EXPECT_EQ(err("insert_temperature", {{"data", reading(0, 1, other, "x", 1)}}), Json("Nessun utente autenticato"));
  // Reading 1 still exists at this point, so the refusal stems from the missing login and not from
  // a missing record.
  EXPECT_EQ(err("remove_temperature", {{"id", 1}}), Json("Nessun utente autenticato"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 1);
  // The same user comes back, because the audit row of the delete is checked against uid.
  users::log_in_as(*db.state, uid);

  EXPECT_EQ(ok("remove_temperature", {{"id", 1}}), Json("Dati eliminati correttamente"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 0);
  EXPECT_EQ(audits({.table = "temperature_logs", .op = "DELETE", .user = uid, .record = 1}), 1);
  // INSERT, UPDATE and DELETE make three.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'temperature_logs' AND record_id = 1"), 3)
      << "the audit rows of a deleted reading stay";

  // The id of a deleted reading is never given again.
  EXPECT_EQ(ok("insert_temperature", {{"data", reading(0, 1, uid, "2024-05-03T08:00", 2)}}),
            Json("Dati salvati correttamente"));
  // The table was empty before this save, so numbering by highest id plus one would have given 1
  // again. The new reading would then share its record_id with the audit rows of the deleted one.
  EXPECT_EQ(scalar("SELECT MAX(id) FROM temperature_logs"), 2);
}

TEST_F(TemperatureLogTest, ArgumentsAndPayloadsAreRefusedWithTheirTexts) {
  struct Case {
    std::string command, args, message;
  };
  // The arguments are kept as raw text because a parsed object could not hold the key id twice. A
  // key absent at the top level gives the "missing required key" text, while a fault inside a
  // value gives "invalid args" with the name of the argument. Texts are not converted: "4" is no
  // temperature and "1" is no id.
  std::vector<Case> cases = {
      {"insert_temperature", R"({})", "command insert_temperature missing required key data"},
      {"insert_temperature",
       R"({"data": {"storage_unit_id": 1, "recorded_by_user_id": 1, "recorded_at": "x", "temperature": 1}})",
       "invalid args `data` for command `insert_temperature`: missing field `id`"},
      {"insert_temperature",
       R"({"data": {"id": 0, "id": 0, "storage_unit_id": 1, "recorded_by_user_id": 1, "recorded_at": "x", "temperature": 1}})",
       "invalid args `data` for command `insert_temperature`: duplicate field `id`"},
      {"insert_temperature",
       R"({"data": {"id": 0, "storage_unit_id": 1, "recorded_by_user_id": 1, "recorded_at": "x", "temperature": "4"}})",
       "invalid args `data` for command `insert_temperature`: invalid type: string \"4\", expected f64"},
      {"insert_temperature", R"({"data": [0, 1, 1, "x"]})",
       "invalid args `data` for command `insert_temperature`: invalid length 4, expected struct TemperatureLogFromFE "
       "with 6 elements"},
      {"insert_temperature", R"({"data": "x"})",
       "invalid args `data` for command `insert_temperature`: invalid type: string \"x\", expected struct "
       "TemperatureLogFromFE"},
      {"remove_temperature", R"({})", "command remove_temperature missing required key id"},
      {"remove_temperature", R"({"id": "1"})",
       "invalid args `id` for command `remove_temperature`: invalid type: string \"1\", expected i64"},
  };
  for (const auto& k : cases) {
    auto r = call_text(k.command, k.args);
    // The assertion stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(r.has_value()) << k.args;
    EXPECT_EQ(r.error(), Json(k.message)) << k.args;
  }
  // Checked before the valid save below, so a refused payload that was written anyway would be
  // noticed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs"), 0);

  // The six values as an array, in declaration order; a whole temperature is a number too.
  EXPECT_EQ(ok("insert_temperature", {{"data", Json::parse(R"([0, 1, 1, "2024-05-01T08:30", 4, null])")}}),
            Json("Dati salvati correttamente"));
  // The 4 sent without a decimal point matches 4.0 in the table, and the null in sixth place is
  // stored as NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM temperature_logs WHERE temperature = 4.0 AND notes IS NULL"), 1);
}

}  // namespace
}  // namespace mirelva::test
