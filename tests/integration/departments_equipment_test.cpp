// Departments and equipment through the dispatcher on a real temporary database: checks and
// their order, trimming and character counts, codes kept by deleted rows, soft deletes, the
// answers' keys, logged-out writes, argument refusals and two creates racing for one code.
#include <atomic>
#include <thread>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The refusal is kept as a whole error object and compared with the complete answer, so an extra
// key or a changed word fails a test just as a wrong code does.
const Json kDeptTaken = {{"message", "Codice reparto già in uso. Scegli un codice diverso."}};
const Json kEqTaken = {{"message", "Codice attrezzatura già in uso. Scegli un codice diverso."}};

// Each test starts with a logged-in user. The add helpers go through the commands rather than
// plain SQL, so every row they make also writes an audit row; a test that compares audit totals
// must take its starting count after using them.
class AssetsTest : public DispatcherTest {
 protected:
  // Kept from the first login so that a test can still compare created_by with it after a second
  // user has logged in or after logout.
  int64_t uid = 0;
  void SetUp() override {
    DispatcherTest::SetUp();
    uid = login();
  }
  // Keys in extra are merged last, so they can add to the payload or replace code and name. A key
  // that is not given stays out altogether, which lets the tests tell an absent description from a
  // null one.
  Json department(const std::string& code, const std::string& name, Json extra = Json::object()) {
    Json d = {{"code", code}, {"name", name}};
    d.update(extra);
    return d;
  }
  int64_t add_department(const std::string& code, const std::string& name) {
    return ok("create_department", {{"department", department(code, name)}})["id"];
  }
  // The type is set to "oven" before extra is merged, so a test that cares about it passes its own
  // equipment_type and that one wins.
  static Json item(const std::string& code, const std::string& name, Json extra = Json::object()) {
    Json e = {{"code", code}, {"name", name}, {"equipment_type", "oven"}};
    e.update(extra);
    return e;
  }
  int64_t add_item(const std::string& code, const std::string& name, Json extra = Json::object()) {
    return ok("create_equipment", {{"equipment", item(code, name, std::move(extra))}})["id"];
  }
  // Keeps the order of the answer, so comparing the result with a vector checks the sorting of a
  // list as well as its contents.
  std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["name"]);
    return out;
  }
};

// ----------------------------------------------------------------------------- departments

TEST_F(AssetsTest, DepartmentChecksRunInOrderOnTrimmedTextCountingCharacters) {
  struct Case {
    std::string code, name;
    std::string message;  // "" = accepted
  };
  const std::string kCode = "Il codice del reparto deve essere di almeno 2 caratteri";
  const std::string kName = "La denominazione del reparto deve essere di almeno 2 caratteri";
  // All rows run against one database, so the accepted ones need different codes; otherwise a
  // later row would meet the taken-code refusal instead of the length check it is there for.
  for (const auto& k : std::vector<Case>{
           {"A", "B", kCode},                      // both short: the code is judged first
           {" A ", "Cucina", kCode},               // one letter between blanks
           {"AB", "C", kName},                     // a good code, a short name
           {"\u00e8", "Cucina", kCode},            // one accented letter is two bytes, one character
           {"\u00e8\u00e0", "\u00e8\u00e0", ""},   // two accented letters pass
           {"\u2003CU\u00a0\t", " Cucina\n", ""},  // Unicode blanks are trimmed
           {"\ufeffX", "Sala", ""},                // U+FEFF is no white space: it counts and stays
       }) {
    auto r = call("create_department", {{"department", department(k.code, k.name)}});
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.code << " / " << k.name << ": " << (r ? "" : r.error().dump());
    } else {
      // This has to stop the test, because the next line reads error(), which an accepted answer
      // does not have.
      ASSERT_FALSE(r.has_value()) << k.code;
      EXPECT_EQ(r.error(), message(k.message)) << k.code << " / " << k.name;
    }
  }
  // Three of the seven rows are accepted. An equal number of rows and audit entries shows that the
  // four refusals left no trace in either table.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM departments"), 3);
  EXPECT_EQ(audits("departments", "INSERT"), 3);
  // Reads the table itself: the blanks are gone from the stored text too, not just ignored while
  // counting characters.
  EXPECT_EQ(text("SELECT code || '|' || name FROM departments WHERE code = 'CU'"), "CU|Cucina");
  // The code passes the minimum of two only because the invisible U+FEFF is counted: with it
  // trimmed, "X" alone would be one character and refused.
  EXPECT_EQ(text("SELECT code FROM departments WHERE name = 'Sala'"), "\ufeffX");
}

TEST_F(AssetsTest, DepartmentAnswersAndStoredValues) {
  EXPECT_EQ(ok("get_departments"), Json::array());
  Json made = ok("create_department", {{"department", department(" CU ", " Cucina ", {{"description", "  calda "}})}});
  // The keys are compared as a vector, so their order is part of what is checked, not only their
  // presence.
  EXPECT_EQ(keys(made), (std::vector<std::string>{"id", "code", "name", "description", "active", "created_at"}));
  EXPECT_EQ(made["id"], 1);
  EXPECT_EQ(made["code"], "CU");
  EXPECT_EQ(made["name"], "Cucina");
  EXPECT_EQ(made["description"], "  calda ") << "the description is stored as received";
  EXPECT_EQ(made["active"], 1);
  EXPECT_FALSE(made["created_at"].get<std::string>().empty());
  EXPECT_EQ(scalar("SELECT created_by FROM departments WHERE id = 1"), uid);

  // Three forms of description follow: an empty text stays an empty text, while an explicit null
  // and an absent key both end as null.
  EXPECT_EQ(ok("create_department", {{"department", department("SA", "Sala", {{"description", ""}})}})["description"],
            "");
  EXPECT_TRUE(ok("create_department",
                 {{"department", department("MA", "Magazzino", {{"description", nullptr}})}})["description"]
                  .is_null());
  EXPECT_TRUE(ok("create_department", {{"department", department("BA", "bar")}})["description"].is_null());
  // SQLite's quote() gives the word NULL for a null and a pair of quotes for an empty text, so the
  // two cannot be mixed up when read as text.
  EXPECT_EQ(text("SELECT quote(description) FROM departments WHERE code = 'BA'"), "NULL");
  EXPECT_EQ(audits("departments", "INSERT"), 4);
  // Ids run from 1 in order of creation (CU, SA, MA, BA), so record 4 is the department "bar" and
  // its audit row must name the logged-in user.
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE record_id = 4"), uid);

  // Byte order: capitals before small letters; deleted departments stay in the full list.
  EXPECT_EQ(ok("delete_department", {{"departmentId", 3}}), Json(nullptr));
  // Id 3 is Magazzino, just deleted, and it is still listed here. "bar" comes last because a small
  // b (0x62) sorts after a capital S (0x53); an order that ignores case would put it first.
  EXPECT_EQ(names(ok("get_departments")), (std::vector<std::string>{"Cucina", "Magazzino", "Sala", "bar"}));
  EXPECT_EQ(names(ok("get_departments_active")), (std::vector<std::string>{"Cucina", "Sala", "bar"}));
  // Set by SQL, so the value 2 is there whatever the commands accept. A filter written as "not 0"
  // would still list Sala; the expected list drops it.
  exec("UPDATE departments SET active = 2 WHERE code = 'SA'");
  EXPECT_EQ(names(ok("get_departments_active")), (std::vector<std::string>{"Cucina", "bar"}))
      << "only active = 1 is active";
  logout();
  // The full list still holds all four rows. The active one holds Cucina and bar, since Magazzino
  // is deleted and Sala has active = 2.
  EXPECT_EQ(ok("get_departments").size(), 4u) << "lists need no login";
  EXPECT_EQ(ok("get_departments_active").size(), 2u);
}

TEST_F(AssetsTest, DepartmentCodesStayTakenAndUpdatesFollowTheirId) {
  int64_t cu = add_department("CU", "Cucina");
  int64_t sa = add_department("SA", "Sala");
  ASSERT_EQ(ok("delete_department", {{"departmentId", sa}}), Json(nullptr));
  EXPECT_EQ(err("create_department", {{"department", department(" SA ", "Sala nuova")}}), kDeptTaken)
      << "a deleted department keeps its code";

  // The name is built from the code, so "Reparto SA" in an answer proves that the update wrote the
  // name and did not just flip active.
  auto upd = [&](int64_t id, const std::string& code, int64_t active) {
    return Json{{"department", {{"id", id}, {"code", code}, {"name", "Reparto " + code}, {"active", active}}}};
  };
  struct Case {
    int64_t id;
    std::string code;
    Json expected;  // null = accepted
  };
  // The accepted update is one among refused ones, so the audit count after the loop must be
  // exactly 1. The pair with id 99 fixes the order of the checks: with "NEW" the missing row is
  // reported, with "CU" the taken code wins.
  for (const auto& k : std::vector<Case>{
           {cu, "SA", kDeptTaken},  // another department's code, deleted or not
           {99, "NEW", kNotFound},  // no row, free code
           {99, "CU", kDeptTaken},  // no row, taken code: the look-up comes first
           {cu, "CU", nullptr},     // its own code
       }) {
    auto r = call("update_department", upd(k.id, k.code, 1));
    if (k.expected.is_null()) {
      EXPECT_TRUE(r.has_value()) << k.code;
    } else {
      ASSERT_FALSE(r.has_value()) << k.id << " " << k.code;
      EXPECT_EQ(r.error(), k.expected) << k.id << " " << k.code;
    }
  }
  EXPECT_EQ(audits("departments", "UPDATE"), 1) << "refused updates write no audit row";

  // active is stored as given: 0 takes it out of the active list, 1 brings a deleted one back.
  EXPECT_EQ(ok("update_department", upd(cu, "CU", 0))["active"], 0);
  // sa was deleted at the start of the test, and an update with active 1 is enough to bring it
  // back. Its created_by must survive the update, which is checked below.
  Json back = ok("update_department", upd(sa, "SA", 1));
  EXPECT_EQ(back["active"], 1);
  EXPECT_EQ(back["name"], "Reparto SA");
  EXPECT_EQ(names(ok("get_departments_active")), (std::vector<std::string>{"Reparto SA"}));
  EXPECT_EQ(scalar("SELECT created_by FROM departments WHERE id = ?", sa), uid);

  // Delete: repeatable, audited each time; a missing id is refused without an audit row.
  EXPECT_EQ(ok("delete_department", {{"departmentId", cu}}), Json(nullptr));
  EXPECT_EQ(ok("delete_department", {{"departmentId", cu}}), Json(nullptr));
  // cu was already inactive through the update above, yet both deletes are audited. The record_id
  // condition keeps the earlier delete of sa out of the count.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'departments' AND operation = 'DELETE' "
                   "AND record_id = ?",
                   cu),
            2);
  // Taken right before the refused delete, so the comparison covers audit rows of every table and
  // operation, not just deletes of departments.
  const int64_t before = audits();
  EXPECT_EQ(err("delete_department", {{"departmentId", 404}}), kNotFound);
  EXPECT_EQ(audits(), before);
}

// ----------------------------------------------------------------------------- equipment

TEST_F(AssetsTest, EquipmentChecksRunInOrder) {
  struct Case {
    std::string code, name, type;
    std::string message;  // "" = accepted
  };
  const std::string kCode = "Il codice dell'attrezzatura deve essere di almeno 2 caratteri";
  const std::string kName = "La denominazione dell'attrezzatura deve essere di almeno 2 caratteri";
  const std::string kType = "Tipo attrezzatura non valido";
  // Rows with several faults show the order code, name, type: "A", "B", "blender" is wrong in all
  // three and gets the code message. The type is matched as it stands, so "Oven" and "oven " are
  // refused, although code and name are trimmed. F1 can recur because none of those rows is
  // stored.
  for (const auto& k : std::vector<Case>{
           {"A", "B", "blender", kCode},
           {"A  ", "Forno", "oven", kCode},
           {"\u00f2", "Forno", "oven", kCode},
           {"F1", "B", "blender", kName},
           {"F1", "Forno", "Oven", kType},
           {"F1", "Forno", "oven ", kType},
           {"F1", "Forno", "", kType},
           {"\u00f2\u00e8", "Forno", "oven", ""},
           {"  F2 ", " Forno due ", "packaging", ""},
       }) {
    auto r = call("create_equipment", {{"equipment", item(k.code, k.name, {{"equipment_type", k.type}})}});
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.code << ": " << (r ? "" : r.error().dump());
    } else {
      ASSERT_FALSE(r.has_value()) << k.code << "/" << k.type;
      EXPECT_EQ(r.error(), message(k.message)) << k.code << "/" << k.name << "/" << k.type;
    }
  }
  // These eight types and "packaging" from the table above are all accepted. The type goes into
  // the code to keep codes apart, while the name "Voce" is shared, which shows that names may
  // repeat. With the two rows accepted before, the table holds 2 + 8 = 10.
  for (auto t : {"oven", "mixer", "slicer", "grinder", "cooker", "fryer", "scale", "other"})
    add_item(std::string("T-") + t, "Voce", {{"equipment_type", t}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM equipment"), 10);
  EXPECT_EQ(text("SELECT code || '|' || name FROM equipment WHERE equipment_type = 'packaging'"), "F2|Forno due");
}

TEST_F(AssetsTest, EquipmentAnswersCarryTheirDepartmentName) {
  EXPECT_EQ(ok("get_equipment"), Json::array());
  int64_t cu = add_department("CU", "Cucina");
  // Only code and name are trimmed and checked for length. The model keeps its blanks, and a
  // purchase date that is no date and a negative interval are stored and returned as given; a new
  // check on these fields would change what callers get.
  Json made = ok("create_equipment", {{"equipment", item("F1", "Forno",
                                                         {{"department_id", cu},
                                                          {"brand", ""},
                                                          {"model", " M 1 "},
                                                          {"purchase_date", "ieri"},
                                                          {"maintenance_interval_days", -5}})}});
  EXPECT_EQ(keys(made),
            (std::vector<std::string>{"id", "code", "name", "equipment_type", "department_id", "department_name",
                                      "brand", "model", "serial_number", "location", "purchase_date",
                                      "maintenance_interval_days", "notes", "active", "created_at"}));
  EXPECT_EQ(made["department_name"], "Cucina");
  EXPECT_EQ(made["brand"], "") << "an empty text stays empty";
  EXPECT_EQ(made["model"], " M 1 ");
  EXPECT_EQ(made["purchase_date"], "ieri");
  EXPECT_EQ(made["maintenance_interval_days"], -5);
  EXPECT_TRUE(made["serial_number"].is_null());
  EXPECT_EQ(made["active"], 1);
  EXPECT_EQ(scalar("SELECT created_by FROM equipment"), uid);
  // A create sets created_by but leaves updated_at null until the first update. The query needs no
  // condition because this is still the only item.
  EXPECT_EQ(text("SELECT quote(updated_at) FROM equipment"), "NULL");

  // Department 77 does not exist, and the create is accepted all the same. The department's name
  // therefore has to be looked up in a way that keeps items without a match; an inner join would
  // drop this one from the list below.
  Json orphan = ok("create_equipment", {{"equipment", item("A2", "Abbattitore", {{"department_id", 77}})}});
  EXPECT_EQ(orphan["department_id"], 77);
  EXPECT_TRUE(orphan["department_name"].is_null()) << "an id naming no department";
  Json none = ok("create_equipment", {{"equipment", item("B3", "bilancia", {{"equipment_type", "scale"}})}});
  EXPECT_TRUE(none["department_id"].is_null());
  EXPECT_TRUE(none["department_name"].is_null());

  ok("delete_equipment", {{"equipmentId", orphan["id"]}});
  logout();
  Json list = ok("get_equipment");
  EXPECT_EQ(names(list), (std::vector<std::string>{"Abbattitore", "Forno", "bilancia"}))
      << "deleted items among the others, by name in byte order";
  EXPECT_EQ(list[0]["active"], 0);
  // The row in the list must equal the answer of the create in every key, department_name
  // included, so both have to be built the same way.
  EXPECT_EQ(list[1], made);
}

TEST_F(AssetsTest, EquipmentUpdatesStampAndDeletesRepeat) {
  int64_t f1 = add_item("F1", "Forno");
  int64_t f2 = add_item("F2", "Friggitrice", {{"equipment_type", "fryer"}});
  ASSERT_EQ(ok("delete_equipment", {{"equipmentId", f2}}), Json(nullptr));
  EXPECT_EQ(err("create_equipment", {{"equipment", item("F2", "Altro")}}), kEqTaken);

  // item() supplies the type "oven", so the update of f2 further down also sends a new type for
  // what was created as a fryer. The notes and the new name are there to be found again in the
  // answer.
  auto upd = [&](int64_t id, const std::string& code, int64_t active) {
    Json e = item(code, "Forno grande", {{"id", id}, {"active", active}, {"notes", "revisionato"}});
    return Json{{"equipment", e}};
  };
  // F2 belongs to a deleted item and still counts as taken. The two calls with id 99 show that the
  // code is looked up before the row: a free code gives not found, a taken one gives the code
  // message.
  EXPECT_EQ(err("update_equipment", upd(f1, "F2", 1)), kEqTaken);
  EXPECT_EQ(err("update_equipment", upd(99, "F9", 1)), kNotFound);
  EXPECT_EQ(err("update_equipment", upd(99, "F1", 1)), kEqTaken);
  EXPECT_EQ(audits("equipment", "UPDATE"), 0);

  // A second user makes the update, since with one user updated_by and created_by would be equal
  // and a mix-up of the two columns would go unseen.
  int64_t other = login("admin", "luigi");
  Json changed = ok("update_equipment", upd(f1, "F1", 0));
  EXPECT_EQ(changed["name"], "Forno grande");
  EXPECT_EQ(changed["notes"], "revisionato");
  EXPECT_EQ(changed["active"], 0);
  EXPECT_EQ(scalar("SELECT updated_by FROM equipment WHERE id = ?", f1), other);
  EXPECT_EQ(scalar("SELECT created_by FROM equipment WHERE id = ?", f1), uid);
  // Both limits are worked out by SQLite, so the test does not depend on the time zone of the
  // process. Comparing texts works because datetime() writes year first with fixed widths, which
  // sorts in order of time.
  EXPECT_EQ(scalar("SELECT updated_at >= datetime('now', '-1 minute') AND updated_at <= datetime('now') "
                   "FROM equipment WHERE id = ?",
                   f1),
            1)
      << "stamped with the database's current time";
  EXPECT_EQ(ok("update_equipment", upd(f2, "F2", 1))["active"], 1) << "an update brings a deleted item back";

  // The marker 'x' can only survive if the deletes do not touch the column. A real time would
  // prove less, as a new stamp within the same second would look the same.
  exec("UPDATE equipment SET updated_at = 'x' WHERE id = ?", f2);
  EXPECT_EQ(ok("delete_equipment", {{"equipmentId", f2}}), Json(nullptr));
  EXPECT_EQ(ok("delete_equipment", {{"equipmentId", f2}}), Json(nullptr));
  EXPECT_EQ(text("SELECT updated_at FROM equipment WHERE id = ?", f2), "x") << "a delete leaves the stamp";
  // One delete near the start of the test and two just above make three, even though the item was
  // brought back by an update in between.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'equipment' AND operation = 'DELETE' AND "
                   "record_id = ?",
                   f2),
            3);
  const int64_t before = audits();
  EXPECT_EQ(err("delete_equipment", {{"equipmentId", 12345}}), kNotFound);
  EXPECT_EQ(audits(), before);
}

// ----------------------------------------------------------------------------- the command frame

TEST_F(AssetsTest, LoggedOutWritesChangeNothing) {
  int64_t cu = add_department("CU", "Cucina");
  int64_t f1 = add_item("F1", "Forno");
  // Counted after the two helpers, whose creates write audit rows of their own.
  const int64_t before = audits();
  logout();
  struct Case {
    std::string command;
    Json args;
  };
  // The arguments would be accepted from a logged-in user: codes are free, ids exist and texts are
  // long enough. That leaves the missing login as the only reason to refuse.
  for (const auto& k : std::vector<Case>{
           {"create_department", {{"department", department("SA", "Sala")}}},
           {"update_department", {{"department", {{"id", cu}, {"code", "XX"}, {"name", "Xx"}, {"active", 0}}}}},
           {"delete_department", {{"departmentId", cu}}},
           {"create_equipment", {{"equipment", item("F2", "Forno")}}},
           {"update_equipment", {{"equipment", item("F9", "Forno", {{"id", f1}, {"active", 0}})}}},
           {"delete_equipment", {{"equipmentId", f1}}},
       })
    EXPECT_EQ(err(k.command, k.args), kNotLogged) << k.command;
  EXPECT_EQ(audits(), before);
  // Looks for the old code and active = 1 together, so one query catches both a rename by the
  // update and a deactivation by the update or the delete.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM departments WHERE active = 1 AND code = 'CU'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM equipment WHERE active = 1 AND code = 'F1'"), 1);
}

TEST_F(AssetsTest, ArgumentsAreReadBeforeTheLoginAndTheChecks) {
  logout();  // a refused argument answers before the login is asked for
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // Several payloads carry a second fault to show that reading comes first: "A" and "B" are too
  // short for a department, but the answer speaks of the boolean or the missing id. In the array
  // form fields are matched by position, so four elements for five fields are refused by their
  // number.
  for (const auto& k : std::vector<Case>{
           {"create_department", Json::object(), "command create_department missing required key department"},
           {"create_department",
            {{"department", {{"name", "Sala"}}}},
            "invalid args `department` for command `create_department`: missing field `code`"},
           {"update_department",
            {{"department", {{"id", 1}, {"code", "A"}, {"name", "B"}, {"active", true}}}},
            "invalid args `department` for command `update_department`: invalid type: boolean `true`, expected i64"},
           {"update_department",
            {{"department", {{"code", "A"}, {"name", "B"}, {"active", 1}}}},
            "invalid args `department` for command `update_department`: missing field `id`"},
           {"update_department",
            {{"department", Json::array({1, "AB", "Sala", nullptr})}},
            "invalid args `department` for command `update_department`: invalid length 4, expected struct "
            "UpdateDepartment with 5 elements"},
           {"delete_department",
            {{"departmentId", "1"}},
            "invalid args `departmentId` for command `delete_department`: invalid type: string \"1\", expected i64"},
           {"create_equipment",
            {{"equipment", item("F1", "Forno", {{"department_id", 1.5}})}},
            "invalid args `equipment` for command `create_equipment`: invalid type: floating point "
            "`1.5`, expected i64"},
           {"create_equipment",
            {{"equipment", {{"code", "F1"}, {"name", "Forno"}}}},
            "invalid args `equipment` for command `create_equipment`: missing field `equipment_type`"},
           {"update_equipment",
            {{"equipment", item("F1", "Forno", {{"id", 1}})}},
            "invalid args `equipment` for command `update_equipment`: missing field `active`"},
           {"create_equipment",
            {{"equipment", 7}},
            "invalid args `equipment` for command `create_equipment`: invalid type: integer `7`, expected struct "
            "CreateEquipment"},
       }) {
    auto r = call(k.command, k.args);
    ASSERT_FALSE(r.has_value()) << k.command;
    // The refusal is a bare JSON string, although the checks of these same commands answer with an
    // object holding "message". A caller has to cope with both forms.
    EXPECT_EQ(r.error(), Json(k.text)) << k.command << " " << k.args.dump();
  }
  // The array form of a payload is read like the object.
  users::log_in_as(*db.state, uid);
  Json d = ok("create_department", {{"department", Json::array({"CU", "Cucina", nullptr})}});
  EXPECT_EQ(d["code"], "CU");
}

TEST_F(AssetsTest, TwoCreatesRacingForOneCodeGiveOneRowAndTheCodeMessage) {
  // Even rounds race for a department and odd ones for an item, four of each. The round number
  // gives a fresh code every time, so no round meets the rows of an earlier one.
  for (int round = 0; round < 8; ++round) {
    const std::string code = "R" + std::to_string(round);
    // A small barrier: each thread counts itself in and waits until both are there, which brings
    // the two calls as close together as possible. Without it the first could finish before the
    // second starts, and nothing would be raced.
    std::atomic<int> ready{0};
    // Each thread writes only its own slot and the slots are read after both joins, so they need
    // no lock.
    Json results[2];
    auto race = [&](int i, const char* command, Json args) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      auto r = call(command, std::move(args));
      results[i] = r ? *r : r.error();
    };
    const bool dept = round % 2 == 0;
    const char* command = dept ? "create_department" : "create_equipment";
    auto args = [&](int i) {
      return dept ? Json{{"department", department(code, "Nome " + std::to_string(i))}}
                  : Json{{"equipment", item(code, "Nome " + std::to_string(i))}};
    };
    std::thread a(race, 0, command, args(0)), b(race, 1, command, args(1));
    a.join();
    b.join();
    const Json& taken = dept ? kDeptTaken : kEqTaken;
    // The winner's answer is the new row and cannot equal the refusal, so the sum is 1 when
    // exactly one call lost. Together with the row count below, this rules out both winning and
    // both losing.
    const int losers = (results[0] == taken) + (results[1] == taken);
    EXPECT_EQ(losers, 1) << results[0].dump() << " " << results[1].dump();
    EXPECT_EQ(scalar(dept ? "SELECT COUNT(*) FROM departments WHERE code = ?"
                          : "SELECT COUNT(*) FROM equipment "
                            "WHERE code = ?",
                     code),
              1);
  }
  // The unique index alone would also leave one row, but the loser would then fail with a database
  // error. The look-up and the insert must therefore exclude other writers as one step; otherwise
  // both calls could find the code free.
  EXPECT_FALSE(logged("Errore database")) << "the loser meets the code check, not the index";
}

TEST_F(AssetsTest, TheUniqueIndexBacksTheCodeCheck) {
  add_department("CU", "Cucina");
  add_item("F1", "Forno");
  // The inserts go straight to a pooled connection and pass by the look-up in the commands, so
  // only the database itself can refuse them. Name and type are acceptable, which leaves the
  // repeated code as the clash.
  auto c = db.state->pool->acquire();
  EXPECT_FALSE((*c)->execute("INSERT INTO departments (code, name) VALUES ('CU', 'Altro')").has_value());
  EXPECT_FALSE(
      (*c)->execute("INSERT INTO equipment (code, name, equipment_type) VALUES ('F1', 'x', 'oven')").has_value());
}

}  // namespace
}  // namespace mirelva::test
