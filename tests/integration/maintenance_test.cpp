// Maintenance plans and maintenance logs through the dispatcher on a real temporary database:
// checks and their order, targets, stored values, list orders, names of rows that do not exist,
// deletes, logged-out writes, argument refusals and the answers' keys.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Shared setting for the tests below: a logged-in user, one oven and one storage unit. The helpers
// plan and log build payloads that pass the checks as they stand, so a test spells out just the
// fields it is about.
class MaintenanceTest : public DispatcherTest {
 protected:
  // Id returned by login. Tests send it as the responsible user or performer and expect it back in
  // created_by.
  int64_t uid = 0;
  // The base set-up comes first, since login and exec work on what it prepares. The rows get fixed
  // ids because the tests refer to them by number: equipment 5 (F1, Forno) and storage unit 3
  // (FR1, Frigo).
  void SetUp() override {
    DispatcherTest::SetUp();
    uid = login();
    exec("INSERT INTO equipment (id, code, name, equipment_type) VALUES (5, 'F1', 'Forno', 'oven')");
    exec("INSERT INTO storage_units (id, code, name) VALUES (3, 'FR1', 'Frigo')");
  }
  // Lays the given fields over a valid plan. A null value is sent as null, while the text
  // "<absent>" takes the key out of the payload, which is how the missing-field cases are made.
  static Json plan(const Json& fields) {
    return with({{"maintenance_type", "preventive"}, {"interval_days", 30}, {"equipment_id", 5}}, fields);
  }
  // Same scheme as plan, for a log. The default target is equipment 5 and no storage unit, so a
  // case that nulls equipment_id is left without a target.
  static Json log(const Json& fields) {
    return with({{"maintenance_type", "corrective"},
                 {"description", "Cambio guarnizione"},
                 {"performed_at", "2024-05-01"},
                 {"equipment_id", 5}},
                fields);
  }
};

// ----------------------------------------------------------------------------- plans

TEST_F(MaintenanceTest, PlanChecksRunInOrder) {
  const std::string kType = "Tipo di manutenzione non valido";
  const std::string kInterval = "L'intervallo in giorni deve essere maggiore di zero";
  const std::string kTarget = "Il piano deve riferirsi a un'attrezzatura o a un'unità di conservazione";
  struct Case {
    Json fields;
    std::string message;  // "" = accepted
  };
  // Rows that break two rules at once pin the order. A bad type with interval 0 reports the type,
  // and interval 0 without a target reports the interval, so the order is type, interval, target.
  // Types must match exactly: a capital letter or a space on either side is refused. 1 is the
  // smallest interval accepted. A target only has to be non-null, so 0 and -4 pass.
  for (const auto& k : std::vector<Case>{
           {{{"maintenance_type", "bad"}, {"interval_days", 0}}, kType},
           {{{"maintenance_type", "Preventive"}}, kType},
           {{{"maintenance_type", " preventive"}}, kType},
           {{{"maintenance_type", "preventive "}}, kType},
           {{{"interval_days", 0}, {"equipment_id", nullptr}}, kInterval},
           {{{"interval_days", -3}}, kInterval},
           {{{"equipment_id", "<absent>"}}, kTarget},
           {{{"equipment_id", nullptr}, {"storage_unit_id", nullptr}}, kTarget},
           {{{"interval_days", 1}}, ""},
           {{{"equipment_id", nullptr}, {"storage_unit_id", 0}}, ""},  // 0 is a target: nothing is looked up
           {{{"equipment_id", -4}}, ""},
           {{{"storage_unit_id", 3}, {"maintenance_type", "calibration"}}, ""},  // both targets
       }) {
    // The call returns either a value or an error, so one loop can serve accepted and refused rows
    // alike.
    auto r = call("create_maintenance_plan", {{"plan", plan(k.fields)}});
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.fields.dump() << ": " << (r ? "" : r.error().dump());
    } else {
      // ASSERT rather than EXPECT, because the next line reads r.error(), which exists only when
      // the call was refused.
      ASSERT_FALSE(r.has_value()) << k.fields.dump();
      EXPECT_EQ(r.error(), message(k.message)) << k.fields.dump();
    }
  }
  // Each of the five type codes is accepted. These plans are added to those stored by the table
  // above.
  for (auto t : {"preventive", "corrective", "calibration", "verification", "extraordinary"})
    ok("create_maintenance_plan", {{"plan", plan({{"maintenance_type", t}})}});
  // Four accepted rows in the table plus five types make 9. A refused plan that still left a row
  // would raise the count.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM maintenance_plans"), 9);
  // One INSERT audit row per stored plan, and none for the refusals.
  EXPECT_EQ(audits("maintenance_plans", "INSERT"), 9);
}

TEST_F(MaintenanceTest, PlanAnswersNamesAndOrder) {
  EXPECT_EQ(ok("get_maintenance_plans"), Json::array());
  // Sets both targets and a responsible user so that each joined name has something to show. It
  // also sends id 99 and active 0, which a create must not take over.
  Json both = ok("create_maintenance_plan", {{"plan", plan({{"storage_unit_id", 3},
                                                            {"responsible_user_id", uid},
                                                            {"description", " a "},
                                                            {"notes", ""},
                                                            {"id", 99},
                                                            {"active", 0}})}});
  // Compared as an ordered list, so a key that is added, dropped, renamed or moved fails here.
  EXPECT_EQ(keys(both),
            (std::vector<std::string>{"id", "equipment_id", "equipment_code", "equipment_name", "storage_unit_id",
                                      "storage_name", "maintenance_type", "interval_days", "description",
                                      "responsible_user_id", "responsible_name", "notes", "active", "created_at"}));
  EXPECT_EQ(both["id"], 1) << "an id in the payload is ignored";
  // A new plan starts active even though the payload said 0.
  EXPECT_EQ(both["active"], 1);
  EXPECT_EQ(both["equipment_code"], "F1");
  EXPECT_EQ(both["equipment_name"], "Forno");
  EXPECT_EQ(both["storage_name"], "Frigo");
  EXPECT_EQ(both["responsible_name"], "Mario Rossi");
  // Free text is kept as received: the spaces around the description stay, and empty notes remain
  // an empty string instead of turning into null.
  EXPECT_EQ(both["description"], " a ");
  EXPECT_EQ(both["notes"], "");
  // The query has no WHERE, so it must run while the table holds just this one plan.
  EXPECT_EQ(scalar("SELECT created_by FROM maintenance_plans"), uid);

  // None of these three ids has a row. The plan is stored all the same, and the names looked up
  // through them come back as null. It becomes plan 2.
  Json ghost = ok("create_maintenance_plan", {{"plan", plan({{"equipment_id", 404},
                                                             {"storage_unit_id", 405},
                                                             {"responsible_user_id", 406},
                                                             {"maintenance_type", "verification"}})}});
  for (auto k : {"equipment_code", "equipment_name", "storage_name", "responsible_name"})
    EXPECT_TRUE(ghost[k].is_null()) << k;
  // These three become plans 3, 4 and 5, created out of alphabetical order so that the list order
  // cannot simply follow the ids.
  ok("create_maintenance_plan", {{"plan", plan({{"maintenance_type", "corrective"}})}});
  ok("create_maintenance_plan", {{"plan", plan({{"maintenance_type", "calibration"}})}});
  ok("create_maintenance_plan", {{"plan", plan({{"maintenance_type", "extraordinary"}})}});
  ok("delete_maintenance_plan", {{"planId", 2}});  // verification, now deleted

  // The list is read logged out on purpose, since reading needs no session.
  logout();
  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& p : ok("get_maintenance_plans")) order.emplace_back(p["id"], p["maintenance_type"]);
  // Sorted by type text, the active plans come out as 4, 3, 5, 1. Plan 2 is still listed after its
  // deletion, because deleting a plan only switches it off.
  EXPECT_EQ(order,
            (std::vector<std::pair<int64_t, std::string>>{
                {4, "calibration"}, {3, "corrective"}, {5, "extraordinary"}, {1, "preventive"}, {2, "verification"}}))
      << "active plans by type code, deleted ones last";
}

TEST_F(MaintenanceTest, PlanUpdatesAndDeletes) {
  ok("create_maintenance_plan", {{"plan", plan({})}});
  // An update sends the whole plan, and active is a required field there, unlike on create. It is
  // filled with 1 unless the case sets it, so that payloads do not fail on a missing field.
  auto upd = [](int64_t id, Json fields) {
    Json p = plan(std::move(fields));
    p["id"] = id;
    if (!p.contains("active")) p["active"] = 1;
    return Json{{"plan", p}};
  };
  EXPECT_EQ(err("update_maintenance_plan", upd(77, {})), kNotFound);
  EXPECT_EQ(err("update_maintenance_plan", upd(77, {{"interval_days", 0}})),
            message("L'intervallo in giorni deve essere maggiore di zero"))
      << "the checks come before the look-up";
  // Neither the unknown id nor the refused interval leaves an audit row.
  EXPECT_EQ(audits("maintenance_plans", "UPDATE"), 0);

  // Moves the plan from equipment 5 to storage unit 3 and switches it off in one call. The
  // explicit null clears the old target.
  Json off = ok("update_maintenance_plan", upd(1, {{"active", 0}, {"storage_unit_id", 3}, {"equipment_id", nullptr}}));
  EXPECT_EQ(off["active"], 0);
  EXPECT_TRUE(off["equipment_id"].is_null());
  EXPECT_EQ(off["storage_name"], "Frigo");
  // An update can bring an inactive plan back.
  EXPECT_EQ(ok("update_maintenance_plan", upd(1, {{"active", 1}}))["active"], 1);
  EXPECT_EQ(scalar("SELECT created_by FROM maintenance_plans WHERE id = 1"), uid);
  // Two successful updates, two audit rows.
  EXPECT_EQ(audits("maintenance_plans", "UPDATE"), 2);

  EXPECT_EQ(ok("delete_maintenance_plan", {{"planId", 1}}), Json(nullptr));
  // Deleting a plan that is already inactive succeeds again and is audited again, hence the count
  // of 2 below. Logs behave differently: their second delete is refused.
  EXPECT_EQ(ok("delete_maintenance_plan", {{"planId", 1}}), Json(nullptr));
  EXPECT_EQ(audits("maintenance_plans", "DELETE"), 2);
  // The row itself stays, with active at 0.
  EXPECT_EQ(scalar("SELECT active FROM maintenance_plans WHERE id = 1"), 0);
  // Counts audit rows without a table filter, so a refused delete may not add one for any table.
  const int64_t before = audits();
  EXPECT_EQ(err("delete_maintenance_plan", {{"planId", 2}}), kNotFound);
  EXPECT_EQ(audits(), before);
}

// ----------------------------------------------------------------------------- logs

TEST_F(MaintenanceTest, LogChecksRunInOrder) {
  const std::string kType = "Tipo di manutenzione non valido";
  const std::string kDescription = "Inserisci una descrizione della manutenzione";
  const std::string kDate = "Inserisci la data di esecuzione";
  const std::string kTarget = "La manutenzione deve riferirsi a un'attrezzatura o a un'unità di conservazione";
  struct Case {
    Json fields;
    std::string message;
  };
  // The doubly wrong rows give the order type, description, date, target. Blank means whitespace
  // only, and a non-breaking space with a tab counts as blank too. The date is checked for being
  // blank, and two spaces are refused like an empty string. Equipment 0 is accepted as a target,
  // as with plans.
  for (const auto& k : std::vector<Case>{
           {{{"maintenance_type", "Corrective"}, {"description", " "}}, kType},
           {{{"maintenance_type", "corrective "}}, kType},
           {{{"description", "\u00a0\t"}, {"performed_at", ""}}, kDescription},
           {{{"performed_at", "  "}, {"equipment_id", nullptr}}, kDate},
           {{{"equipment_id", nullptr}}, kTarget},
           {{{"equipment_id", "<absent>"}, {"storage_unit_id", nullptr}}, kTarget},
           {{{"equipment_id", 0}}, ""},
           {{{"storage_unit_id", 3}}, ""},
       }) {
    auto r = call("create_maintenance_log", {{"log", log(k.fields)}});
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.fields.dump() << ": " << (r ? "" : r.error().dump());
    } else {
      ASSERT_FALSE(r.has_value()) << k.fields.dump();
      EXPECT_EQ(r.error(), message(k.message)) << k.fields.dump();
    }
  }
  // Just the last two rows of the table are accepted.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM maintenance_logs"), 2);
}

TEST_F(MaintenanceTest, LogStoredValuesAndAnswers) {
  EXPECT_EQ(ok("get_maintenance_logs"), Json::array());
  // Sends id 50, which is ignored as for plans, and padding around both description and date,
  // which are treated differently.
  Json made = ok("create_maintenance_log", {{"log", log({{"description", "  Cambio guarnizione \n"},
                                                         {"performed_at", " 2024-05-01 "},
                                                         {"storage_unit_id", 3},
                                                         {"performed_by", uid},
                                                         {"cost", 12},
                                                         {"parts_replaced", ""},
                                                         {"id", 50}})}});
  EXPECT_EQ(keys(made), (std::vector<std::string>{"id", "equipment_id", "equipment_code", "equipment_name",
                                                  "storage_unit_id", "storage_name", "maintenance_type", "description",
                                                  "performed_by", "performed_by_name", "performed_at", "scheduled_date",
                                                  "next_due_date", "cost", "parts_replaced", "notes", "created_at"}));
  EXPECT_EQ(made["id"], 1);
  EXPECT_EQ(made["description"], "Cambio guarnizione") << "the description is stored trimmed";
  EXPECT_EQ(made["performed_at"], " 2024-05-01 ") << "the date is stored as received";
  EXPECT_EQ(made["equipment_code"], "F1");
  EXPECT_EQ(made["storage_name"], "Frigo");
  EXPECT_EQ(made["performed_by_name"], "Mario Rossi");
  // An empty string sent by the caller stays an empty string, while optional fields left out of
  // the payload, such as the two dates below, come back as null.
  EXPECT_EQ(made["parts_replaced"], "");
  EXPECT_TRUE(made["scheduled_date"].is_null());
  EXPECT_TRUE(made["next_due_date"].is_null());
  // Looks at the raw answer text because a comparison of parsed numbers can treat 12 and 12.0 as
  // equal. The comma in the searched text marks the end of the number.
  auto text_of = dispatcher->answer("get_maintenance_logs");
  ASSERT_TRUE(text_of.has_value());
  EXPECT_NE(text_of->text.find("\"cost\":12.0,"), std::string::npos) << "an integer cost is kept as a real";
  EXPECT_EQ(text("SELECT typeof(cost) FROM maintenance_logs"), "real");
  EXPECT_EQ(scalar("SELECT created_by FROM maintenance_logs"), uid);

  // Equipment 404 and user 405 do not exist, so their names are null; storage unit and cost are
  // null because they were not sent. The due date "domani" shows that this field is not checked
  // for being a date.
  Json ghost = ok("create_maintenance_log", {{"log", log({{"equipment_id", 404},
                                                          {"performed_by", 405},
                                                          {"scheduled_date", "2024-04-01"},
                                                          {"next_due_date", "domani"}})}});
  for (auto k : {"equipment_code", "equipment_name", "storage_name", "performed_by_name", "cost"})
    EXPECT_TRUE(ghost[k].is_null()) << k;
  EXPECT_EQ(ghost["scheduled_date"], "2024-04-01");
  EXPECT_EQ(ghost["next_due_date"], "domani");
}

TEST_F(MaintenanceTest, LogListOrderUpdatesAndHardDeletes) {
  // Creates logs 1 to 4. Logs 2 and 3 share the date 2024-05-01 to exercise the tie-break, and log
  // 4 has the oldest date though it was created last, so the expected order is 3, 2, 1, 4.
  for (auto when : {"2024-04-30", "2024-05-01", "2024-05-01", "2023-12-31"})
    ok("create_maintenance_log", {{"log", log({{"performed_at", when}})}});
  std::vector<int64_t> ids;
  for (const auto& l : ok("get_maintenance_logs")) ids.push_back(l["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 2, 1, 4})) << "latest first, equal dates the higher id first";

  auto upd = [](int64_t id, Json fields) {
    Json l = log(std::move(fields));
    l["id"] = id;
    return Json{{"log", l}};
  };
  // An update trims the description just as a create does.
  Json changed =
      ok("update_maintenance_log", upd(1, {{"description", " Taratura "}, {"maintenance_type", "calibration"}}));
  EXPECT_EQ(changed["description"], "Taratura");
  EXPECT_EQ(changed["maintenance_type"], "calibration");
  EXPECT_EQ(err("update_maintenance_log", upd(99, {})), kNotFound);
  // Log 99 does not exist, yet the answer is about the description: the field checks run before
  // the look-up.
  EXPECT_EQ(err("update_maintenance_log", upd(99, {{"description", ""}})),
            message("Inserisci una descrizione della manutenzione"));
  // Of the three updates only the one on log 1 succeeded, so only that one is audited.
  EXPECT_EQ(audits("maintenance_logs", "UPDATE"), 1);

  EXPECT_EQ(ok("delete_maintenance_log", {{"logId", 4}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM maintenance_logs WHERE id = 4"), 0) << "removed for good";
  const int64_t before = audits();
  // The row is gone, so a second delete finds nothing, and it adds no audit row.
  EXPECT_EQ(err("delete_maintenance_log", {{"logId", 4}}), kNotFound);
  EXPECT_EQ(audits(), before);

  // The highest id, once deleted, is not handed out again: its audit rows describe it alone.
  Json fresh = ok("create_maintenance_log", {{"log", log({})}});
  // Logs 1 to 3 remain, so numbering from the highest existing id would give 4 again. The answer
  // must be 5.
  EXPECT_EQ(fresh["id"], 5);
  // If id 4 were handed out again, the new log's INSERT would make this 3.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'maintenance_logs' AND record_id = 4"), 2)
      << "the INSERT and the DELETE of the deleted log";
}

// ----------------------------------------------------------------------------- the command frame

TEST_F(MaintenanceTest, LoggedOutWritesAndArgumentRefusals) {
  // Plan 1 and log 1 must exist before logout, so that the updates and deletes below are refused
  // for the missing login and not for an unknown id.
  ok("create_maintenance_plan", {{"plan", plan({})}});
  ok("create_maintenance_log", {{"log", log({})}});
  const int64_t before = audits();
  logout();
  struct Case {
    std::string command;
    Json args;
    Json answer;
  };
  // Complete update payloads, with id and active present where required, so that argument parsing
  // passes and the login check is reached.
  Json upd_plan = plan({{"id", 1}, {"active", 1}});
  Json upd_log = log({{"id", 1}});
  // The first six rows have well-formed arguments and get the login refusal. The rest are
  // malformed and get the argument error although nobody is logged in, so arguments are parsed
  // before the session is checked. A field missing inside plan or log is worded differently from a
  // missing top-level key such as logId.
  for (const auto& k : std::vector<Case>{
           {"create_maintenance_plan", {{"plan", plan({})}}, kNotLogged},
           {"update_maintenance_plan", {{"plan", upd_plan}}, kNotLogged},
           {"delete_maintenance_plan", {{"planId", 1}}, kNotLogged},
           {"create_maintenance_log", {{"log", log({})}}, kNotLogged},
           {"update_maintenance_log", {{"log", upd_log}}, kNotLogged},
           {"delete_maintenance_log", {{"logId", 1}}, kNotLogged},
           {"create_maintenance_plan",
            {{"plan", plan({{"interval_days", 1.5}})}},
            "invalid args `plan` for command `create_maintenance_plan`: invalid type: floating point "
            "`1.5`, expected i64"},
           {"create_maintenance_plan",
            {{"plan", plan({{"maintenance_type", nullptr}})}},
            "invalid args `plan` for command `create_maintenance_plan`: invalid type: null, expected "
            "a string"},
           {"create_maintenance_plan",
            {{"plan", plan({{"interval_days", "<absent>"}})}},
            "invalid args `plan` for command `create_maintenance_plan`: missing field `interval_days`"},
           {"update_maintenance_plan",
            {{"plan", plan({{"id", 1}})}},
            "invalid args `plan` for command `update_maintenance_plan`: missing field `active`"},
           {"create_maintenance_log",
            {{"log", log({{"equipment_id", 1.5}})}},
            "invalid args `log` for command `create_maintenance_log`: invalid type: floating point "
            "`1.5`, expected i64"},
           {"create_maintenance_log",
            {{"log", log({{"performed_at", "<absent>"}})}},
            "invalid args `log` for command `create_maintenance_log`: missing field `performed_at`"},
           {"update_maintenance_log",
            {{"log", log({})}},
            "invalid args `log` for command `update_maintenance_log`: missing field `id`"},
           {"delete_maintenance_log", Json::object(), "command delete_maintenance_log missing required key logId"},
       }) {
    auto r = call(k.command, k.args);
    ASSERT_FALSE(r.has_value()) << k.command;
    EXPECT_EQ(r.error(), k.answer) << k.command << " " << k.args.dump();
  }
  // None of the refusals, of either kind, may write an audit row.
  EXPECT_EQ(audits(), before);
  EXPECT_EQ(ok("get_maintenance_plans").size(), 1u) << "lists need no login";
  // Still one log: a create that slipped through would make it 2, a delete 0.
  EXPECT_EQ(ok("get_maintenance_logs").size(), 1u);
}

}  // namespace
}  // namespace mirelva::test
