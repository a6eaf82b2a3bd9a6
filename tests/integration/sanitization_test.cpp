// Sanitization plans and sanitization logs with their issues through the dispatcher on a real
// temporary database: every check and its order, the single-target rule, issues kept in array
// order and replaced on update, deletes, names of rows that do not exist, argument refusals and
// the answers' keys.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// The tests compare this text whole with the answer's message, accents and capitals included.
// Plans and logs share it, so both kinds of record must refuse a missing target and a double
// target with the same words.
const std::string kTarget =
    "La sanificazione deve riferirsi a ESATTAMENTE UNA destinazione (attrezzatura, unità di conservazione o area).";

// Each test starts with one row of each kind that a plan, a log or an issue can name. The builders
// below give a payload that passes the checks, and a case overrides just the fields it is about,
// so a refusal can be traced to those fields.
class SanitizationTest : public DispatcherTest {
 protected:
  // The logged-in user's id, 0 until SetUp has run. log() sends it as the performer, which is why
  // log() is a member function while plan() and issue() are static.
  int64_t uid = 0;
  void SetUp() override {
    // GoogleTest runs only the most derived SetUp, so the base part has to be called from here.
    // Leaving it out would silently drop the fixture's own preparation.
    DispatcherTest::SetUp();
    uid = login();
    // The ids are written out because the cases name them: equipment 5, storage unit 3, issue type
    // 7. They differ from each other, so an answer that joined the wrong table would find no row
    // and show no name.
    exec("INSERT INTO equipment (id, code, name, equipment_type) VALUES (5, 'F1', 'Forno', 'oven')");
    exec("INSERT INTO storage_units (id, code, name) VALUES (3, 'FR1', 'Frigo')");
    exec("INSERT INTO issue_categories (id, code, name) VALUES (1, 'IG', 'Igiene')");
    exec("INSERT INTO issue_types (id, issue_category_id, code, name) VALUES (7, 1, 'SP', 'Sporco residuo')");
  }
  // The default target is storage unit 3. A case that adds equipment_id therefore has two targets,
  // and one that wants another target or none must first set storage_unit_id to null or take it
  // out with "<absent>".
  static Json plan(const Json& fields = Json::object()) {
    return with({{"id", 0},
                 {"name", "Frigo giornaliero"},
                 {"storage_unit_id", 3},
                 {"sanitization_type", "daily"},
                 {"interval_days", 1},
                 {"active", 1}},
                fields);
  }
  // The type is the issue type stored by SetUp and the text is not blank, so an issue passes until
  // a case spoils one of the two.
  static Json issue(const Json& fields = Json::object()) {
    return with({{"issue_type_id", 7}, {"description", "Residui"}, {"resolved", 0}}, fields);
  }
  // The default target here is equipment 5, not the storage unit that plan() uses, so the cases
  // for two targets add storage_unit_id. The issues array is present but empty, since the field
  // itself is required.
  Json log(const Json& fields = Json::object()) const {
    return with({{"id", 0},
                 {"equipment_id", 5},
                 {"sanitization_type", "daily"},
                 {"performed_by", uid},
                 {"performed_at", "2024-05-01"},
                 {"issues", Json::array()}},
                fields);
  }
  // The answer of a call: the value or the failure.
  Json answer(std::string_view command, Json args) {
    // Value and failure come back as the same type, so one EXPECT_EQ can check either. The result
    // alone does not tell success from refusal: use it where the expected answer makes that plain,
    // such as kNotFound.
    auto r = call(command, std::move(args));
    return r ? *r : r.error();
  }
  // Keeps the order of the array, because order is what its callers check. The log must carry an
  // issues array whose entries have a text description.
  std::vector<std::string> issue_texts(const Json& log) {
    std::vector<std::string> out;
    for (const auto& i : log["issues"]) out.push_back(i["description"]);
    return out;
  }
};

// ----------------------------------------------------------------------------- plans

TEST_F(SanitizationTest, PlanChecksRunInOrder) {
  struct Case {
    Json fields;
    std::string message;  // "" = accepted
  };
  const std::string kType = "Tipo di sanificazione non valido";
  const std::string kName = "Indica un nome per il piano di sanificazione";
  const std::string kInterval = "L'intervallo in giorni deve essere maggiore di zero";
  // The rows that break two rules prove the order. A wrong type with a blank name answers the
  // type, a blank name with interval 0 the name, interval 0 with two ids the interval: so type,
  // name, interval, then target. Types match exactly ("Daily" and "daily " are refused), and the
  // ideographic space U+3000 counts as blank.
  for (const auto& k : std::vector<Case>{
           {{{"sanitization_type", "hourly"}, {"name", " "}}, kType},
           {{{"sanitization_type", "Daily"}}, kType},
           {{{"sanitization_type", "daily "}}, kType},
           {{{"name", "\u3000"}, {"interval_days", 0}}, kName},
           {{{"interval_days", 0}, {"equipment_id", 5}}, kInterval},
           {{{"interval_days", -1}}, kInterval},
           {{{"equipment_id", 5}}, kTarget},                                            // two ids
           {{{"storage_unit_id", nullptr}}, kTarget},                                   // none
           {{{"storage_unit_id", "<absent>"}, {"area", "  "}}, kTarget},                // only a blank area
           {{{"area", "Sala"}}, kTarget},                                               // an id and an area
           {{{"storage_unit_id", 0}}, ""},                                              // 0 is not looked up
           {{{"storage_unit_id", nullptr}, {"equipment_id", 5}, {"area", "   "}}, ""},  // blank area: no target
           {{{"storage_unit_id", nullptr}, {"area", " Sala "}}, ""},
       }) {
    auto r = call("create_sanitization_plan", {{"plan", plan(k.fields)}});
    // The failure text reads r.error() only when there is no value, since asking a successful
    // result for its error is not allowed.
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.fields.dump() << ": " << (r ? "" : r.error().dump());
    } else {
      // An ASSERT, not an EXPECT: the next line reads the error, which exists only on a refusal.
      // An unexpected success therefore ends the test here.
      ASSERT_FALSE(r.has_value()) << k.fields.dump();
      EXPECT_EQ(r.error(), message(k.message)) << k.fields.dump();
    }
  }
  // Just one row can match. Two refused cases also sent equipment 5, so a second row, or another
  // area, would mean that a refusal had stored something.
  EXPECT_EQ(text("SELECT area FROM sanitization_plans WHERE equipment_id = 5"), "   ")
      << "a blank area beside an id is stored as received";
  // The types other than "daily", which the accepted cases above have already covered. Each has to
  // be accepted as spelled.
  for (auto t : {"weekly", "monthly", "deep_cleaning", "shift_change", "extraordinary"})
    ok("create_sanitization_plan", {{"plan", plan({{"sanitization_type", t}})}});
  // Three accepted cases plus these five types make 8. The ten refused cases left no row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_plans"), 8);
}

TEST_F(SanitizationTest, PlanAnswersAndOrder) {
  // With no plans the answer is an empty array and not null, so a page can loop over it without a
  // special case.
  EXPECT_EQ(ok("get_sanitization_plans"), Json::array());
  // The id 44 and active 0 are sent to be ignored, and the spaces around the name to be kept. The
  // answer is checked for all three below.
  Json made = ok("create_sanitization_plan",
                 {{"plan", plan({{"id", 44}, {"active", 0}, {"name", " Frigo "}, {"responsible_user_id", uid}})}});
  // Two vectors are compared, so this fixes the order of the keys as well as their names. A column
  // added to the answer, or moved, fails here.
  EXPECT_EQ(keys(made),
            (std::vector<std::string>{"id", "name", "storage_unit_id", "storage_name", "equipment_id", "equipment_name",
                                      "area", "sanitization_type", "interval_days", "responsible_user_id",
                                      "responsible_name", "notes", "active", "created_at"}));
  EXPECT_EQ(made["id"], 1) << "create ignores the payload's id";
  EXPECT_EQ(made["active"], 1) << "and its active";
  EXPECT_EQ(made["name"], " Frigo ") << "the name is stored as received";
  EXPECT_EQ(made["storage_name"], "Frigo");
  EXPECT_EQ(made["responsible_name"], "Mario Rossi");
  // The payload has no created_by: the column is filled from the session's user. The query has no
  // WHERE because this is still the only plan.
  EXPECT_EQ(scalar("SELECT created_by FROM sanitization_plans"), uid);
  // Ids that name no row are stored and not refused. The plan then has a target as far as the
  // single-target rule goes, though equipment 404 does not exist.
  Json ghost = ok("create_sanitization_plan", {{"plan", plan({{"storage_unit_id", nullptr},
                                                              {"equipment_id", 404},
                                                              {"responsible_user_id", 405},
                                                              {"name", "b"},
                                                              {"sanitization_type", "weekly"}})}});
  for (auto k : {"storage_name", "equipment_name", "responsible_name"}) EXPECT_TRUE(ghost[k].is_null()) << k;
  // Together with "b" these give two weekly plans, created as b then a, and one deep_cleaning plan
  // created last. Neither creation order nor name alone yields the order expected below.
  ok("create_sanitization_plan", {{"plan", plan({{"name", "a"}, {"sanitization_type", "weekly"}})}});
  ok("create_sanitization_plan", {{"plan", plan({{"name", "z"}, {"sanitization_type", "deep_cleaning"}})}});
  // Deleting leaves the row in place and makes it inactive, so it still appears in the list. "
  // Frigo " is a daily plan and "daily" sorts before "deep_cleaning": only its inactive state can
  // send it to the end.
  ok("delete_sanitization_plan", {{"planId", 1}});

  // The list is read without a session from here on, which also shows that reading plans asks for
  // no login.
  logout();
  std::vector<std::string> names;
  for (const auto& p : ok("get_sanitization_plans")) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "b", " Frigo "})) << "active by type and name, deleted last";
}

TEST_F(SanitizationTest, PlanUpdatesAndDeletes) {
  ok("create_sanitization_plan", {{"plan", plan()}});
  // The payload is valid, so the refusal can only come from the id: no plan 9 exists.
  EXPECT_EQ(answer("update_sanitization_plan", {{"plan", plan({{"id", 9}})}}), kNotFound);
  // The same missing id with an empty name answers the name's message. The fields are checked
  // before the row is looked up.
  EXPECT_EQ(answer("update_sanitization_plan", {{"plan", plan({{"id", 9}, {"name", ""}})}}),
            message("Indica un nome per il piano di sanificazione"));
  // Neither refusal above may leave an audit row behind.
  EXPECT_EQ(audits("sanitization_plans", "UPDATE"), 0);
  // An update takes active from the payload, where create ignores it. That is how a plan can be
  // switched off here and on again in the next step.
  EXPECT_EQ(ok("update_sanitization_plan", {{"plan", plan({{"id", 1}, {"active", 0}})}})["active"], 0);
  Json back = ok("update_sanitization_plan", {{"plan", plan({{"id", 1}, {"active", 1}, {"interval_days", 7}})}});
  EXPECT_EQ(back["active"], 1);
  EXPECT_EQ(back["interval_days"], 7);
  EXPECT_EQ(ok("delete_sanitization_plan", {{"planId", 1}}), Json(nullptr));
  // The second delete succeeds too, because the first kept the row. Both are audited, hence the 2
  // below. Log deletes differ: there the row goes and a repeat is not found.
  EXPECT_EQ(ok("delete_sanitization_plan", {{"planId", 1}}), Json(nullptr));
  EXPECT_EQ(audits("sanitization_plans", "DELETE"), 2);
  // Counts the audit rows of the whole database, so a refused delete that wrote one under another
  // table or action would show as well.
  const int64_t before = audits();
  EXPECT_EQ(answer("delete_sanitization_plan", {{"planId", 2}}), kNotFound);
  EXPECT_EQ(audits(), before);
}

// ----------------------------------------------------------------------------- logs

TEST_F(SanitizationTest, LogChecksRunInOrder) {
  const std::string kType = "Tipo di sanificazione non valido";
  const std::string kPerformer = "Indica chi ha eseguito la sanificazione";
  const std::string kDate = "Indica la data di esecuzione";
  const std::string kOutcome = "Esito di verifica non valido";
  // This message and the next are the two halves of one rule: an outcome needs a verification date
  // that is not blank, and a verifier or such a date needs an outcome. The verifier is never
  // demanded.
  const std::string kVerifiedAt = "Per registrare un esito di verifica indica anche data della verifica.";
  const std::string kNoOutcome = "Se la sanificazione è stata verificata indica anche l'esito (conforme/non conforme).";
  const std::string kIssueText = "Ogni problema deve avere una descrizione";
  const std::string kIssueType = "Indica il tipo di problema";
  struct Case {
    Json fields;
    std::string message;  // "" = accepted
  };
  // Rows with two faults fix the order: type before performer, performer before date, date before
  // target, target before outcome. An empty outcome is a wrong one, while null counts as absent
  // and leads to the message that asks for it. The accepted rows show that "ieri" passes as a date
  // and that verifier 404 need not exist.
  for (const auto& k : std::vector<Case>{
           {{{"sanitization_type", "x"}, {"performed_by", 0}}, kType},
           {{{"performed_by", 0}, {"performed_at", " "}}, kPerformer},
           {{{"performed_by", -2}}, kPerformer},
           {{{"performed_at", "\t"}, {"storage_unit_id", 3}}, kDate},
           {{{"storage_unit_id", 3}, {"outcome", "ok"}}, kTarget},
           {{{"equipment_id", nullptr}}, kTarget},
           {{{"equipment_id", nullptr}, {"area", " "}}, kTarget},
           {{{"outcome", "Conforme"}, {"verified_at", "2024-05-02"}}, kOutcome},
           {{{"outcome", "conforme "}, {"verified_at", "2024-05-02"}}, kOutcome},
           {{{"outcome", ""}, {"verified_at", "2024-05-02"}}, kOutcome},
           {{{"outcome", "non_conforme"}}, kVerifiedAt},
           {{{"outcome", "non_conforme"}, {"verified_at", "  "}}, kVerifiedAt},
           {{{"verified_by", 3}}, kNoOutcome},
           {{{"outcome", nullptr}, {"verified_at", "2024-05-02"}}, kNoOutcome},
           {{{"issues", {issue({{"description", " "}}), issue({{"issue_type_id", 0}})}}}, kIssueText},
           {{{"issues", {issue(), issue({{"issue_type_id", 0}})}}}, kIssueType},
           {{{"issues", {issue({{"issue_type_id", -1}, {"description", "x"}})}}}, kIssueType},
           // accepted
           {{{"outcome", "non_conforme"}, {"verified_at", "2024-05-02"}}, ""},  // no verifier needed
           {{{"verified_at", "  "}}, ""},                                       // a blank date alone passes
           {{{"equipment_id", nullptr}, {"storage_unit_id", 0}}, ""},
           {{{"area", "   "}}, ""},  // blank area beside an id
           {{{"outcome", "conforme"}, {"verified_at", "ieri"}, {"verified_by", 404}}, ""},
       }) {
    auto r = call("create_sanitization_log", {{"log", log(k.fields)}});
    if (k.message.empty()) {
      EXPECT_TRUE(r.has_value()) << k.fields.dump() << ": " << (r ? "" : r.error().dump());
    } else {
      // Stops the test on an unexpected success, before the error that would not be there is read.
      ASSERT_FALSE(r.has_value()) << k.fields.dump();
      EXPECT_EQ(r.error(), message(k.message)) << k.fields.dump();
    }
  }
  // One row for each of the five accepted cases. The two counts after it show that a blank
  // verification date and a blank area are stored as received, not turned into NULL.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_logs"), 5);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_logs WHERE verified_at = '  '"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_logs WHERE area = '   '"), 1);
}

TEST_F(SanitizationTest, LogAnswersWithIssuesInArrayOrder) {
  EXPECT_EQ(ok("get_sanitization_logs"), Json::array());
  // Written straight to the table to have a plan with a known id. It is weekly and names an area,
  // while the log below is daily and on equipment 5: the log is accepted, so its type and target
  // are not compared with the plan's.
  exec(
      "INSERT INTO sanitization_plans (id, name, sanitization_type, interval_days, area) "
      "VALUES (2, 'Piano forni', 'weekly', 7, 'Forni')");
  // "Secondo" is sent before "Primo" so that an order by text would give the wrong list. The ids
  // 33 and 900 are there to be ignored, and resolved 5 to show that the field is not limited to 0
  // and 1.
  Json made = ok("create_sanitization_log", {{"log", log({{"id", 33},
                                                          {"sanitization_plan_id", 2},
                                                          {"products_used", ""},
                                                          {"notes", " n "},
                                                          {"issues",
                                                           {issue({{"description", "Secondo"}, {"id", 900}}),
                                                            issue({{"description", "Primo"},
                                                                   {"resolved", 5},
                                                                   {"resolved_by", uid},
                                                                   {"resolved_at", "2024-05-02"},
                                                                   {"corrective_action", "Ripulito"}})}}})}});
  EXPECT_EQ(keys(made), (std::vector<std::string>{"id",
                                                  "sanitization_plan_id",
                                                  "plan_name",
                                                  "storage_unit_id",
                                                  "storage_name",
                                                  "equipment_id",
                                                  "equipment_name",
                                                  "area",
                                                  "sanitization_type",
                                                  "performed_by",
                                                  "performed_by_name",
                                                  "performed_at",
                                                  "verified_by",
                                                  "verified_by_name",
                                                  "verified_at",
                                                  "outcome",
                                                  "products_used",
                                                  "notes",
                                                  "next_due_date",
                                                  "created_at",
                                                  "issues"}));
  EXPECT_EQ(made["id"], 1) << "create ignores the payload's id";
  EXPECT_EQ(made["plan_name"], "Piano forni");
  EXPECT_EQ(made["equipment_name"], "Forno");
  EXPECT_EQ(made["performed_by_name"], "Mario Rossi");
  EXPECT_EQ(made["products_used"], "");
  EXPECT_EQ(made["notes"], " n ");
  EXPECT_EQ(issue_texts(made), (std::vector<std::string>{"Secondo", "Primo"}));
  // A reference into made, so made must stay unchanged while it is in use.
  const Json& first = made["issues"][0];
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "sanitization_log_id", "issue_type_id", "issue_type_name",
                                                   "description", "corrective_action", "resolved", "resolved_by",
                                                   "resolved_by_name", "resolved_at"}));
  EXPECT_EQ(first["id"], 1) << "an issue id sent by the page is not used";
  EXPECT_EQ(first["sanitization_log_id"], 1);
  EXPECT_EQ(first["issue_type_name"], "Sporco residuo");
  // This issue was sent without a resolver, so the name is null, just as for a resolver id that
  // names nobody.
  EXPECT_TRUE(first["resolved_by_name"].is_null());
  EXPECT_EQ(made["issues"][1]["resolved"], 5) << "any integer is stored";
  EXPECT_EQ(made["issues"][1]["resolved_by_name"], "Mario Rossi");
  // Writing a log with two issues gives one audit row, for the log. The issues get none of their
  // own.
  EXPECT_EQ(audits("sanitization_logs", "INSERT"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs WHERE table_name = 'sanitization_issues'"), 0);

  // Rows that do not exist: names null, the performer's name empty.
  Json ghost = ok("create_sanitization_log",
                  {{"log", log({{"sanitization_plan_id", 404},
                                {"equipment_id", 405},
                                {"performed_by", 406},
                                {"outcome", "conforme"},
                                {"verified_by", 407},
                                {"verified_at", "2024-05-03"},
                                {"issues", {issue({{"issue_type_id", 408}, {"resolved_by", 409}})}}})}});
  for (auto k : {"plan_name", "equipment_name", "storage_name", "verified_by_name"})
    EXPECT_TRUE(ghost[k].is_null()) << k;
  // The one name that is an empty string and not null when its user is missing. A reader of the
  // answer can count on text here and must allow null for the other names.
  EXPECT_EQ(ghost["performed_by_name"], "");
  EXPECT_TRUE(ghost["issues"][0]["issue_type_name"].is_null());
  EXPECT_TRUE(ghost["issues"][0]["resolved_by_name"].is_null());

  // The two answers are equal as a whole, issues included. Anything that create reported but did
  // not store would fail here.
  EXPECT_EQ(ok("get_sanitization_log_by_id", {{"logId", 1}}), made);
  // Created last but dated earliest, so it can only end up last in the list if the date decides
  // before the id.
  Json none = ok("create_sanitization_log", {{"log", log({{"performed_at", "2023-01-01"}})}});
  EXPECT_EQ(none["issues"], Json::array());
  logout();
  Json list = ok("get_sanitization_logs");
  // Guards the indexing below: with fewer rows the test stops here.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], ghost) << "equal dates: the higher id first";
  EXPECT_EQ(list[1], made);
  EXPECT_EQ(list[2], none);
}

// The dates are compared as text, newest first, without being read as dates. "31/01/2024" begins
// with 3 and so comes before any "2024-..." value, although it is an earlier day than the others.
// The two equal dates fall back to the higher id, giving 3, 2, 4, 1.
TEST_F(SanitizationTest, LogListOrderFollowsTheStoredText) {
  for (auto when : {"2024-05-01", "2024-12-01", "31/01/2024", "2024-05-01"})
    ok("create_sanitization_log", {{"log", log({{"performed_at", when}})}});
  std::vector<int64_t> ids;
  for (const auto& l : ok("get_sanitization_logs")) ids.push_back(l["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 2, 4, 1}));
}

TEST_F(SanitizationTest, UpdatesReplaceTheIssuesAndDeletesTakeThemAlong) {
  // Log 1 gets issues 1 and 2, and log 2 below gets issue 3. The second log is there to show that
  // replacing the first one's issues leaves others alone.
  ok("create_sanitization_log",
     {{"log", log({{"issues", {issue({{"description", "A"}}), issue({{"description", "B"}})}}})}});
  ok("create_sanitization_log", {{"log", log({{"issues", {issue({{"description", "Altro"}})}}})}});

  Json sent = ok("get_sanitization_log_by_id", {{"logId", 1}});
  // The issues go back just as they were read, with their ids and joined names. The extra keys do
  // no harm, and the old ids are not used again.
  Json again = log({{"id", 1}, {"issues", sent["issues"]}, {"notes", "rivisto"}});
  Json updated = ok("update_sanitization_log", {{"log", again}});
  EXPECT_EQ(issue_texts(updated), (std::vector<std::string>{"A", "B"}));
  // Issues 1 and 2 are removed and 3 belongs to the other log, so the new rows are 4 and 5.
  // Whoever keeps an issue id across an update of its log holds an id that no longer exists.
  EXPECT_EQ(updated["issues"][0]["id"], 4) << "the issues sent back are new rows";
  EXPECT_EQ(updated["issues"][1]["id"], 5);
  EXPECT_EQ(updated["notes"], "rivisto");
  // Two for log 1 and one for log 2. A count of 5 would mean that the old rows had stayed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 3);

  Json reordered =
      ok("update_sanitization_log",
         {{"log", log({{"id", 1}, {"issues", {issue({{"description", "C"}}), issue({{"description", "A"}})}}})}});
  EXPECT_EQ(issue_texts(reordered), (std::vector<std::string>{"C", "A"}));
  // An empty array removes the log's issues. It does not mean "leave them as they are".
  Json emptied = ok("update_sanitization_log", {{"log", log({{"id", 1}})}});
  EXPECT_EQ(emptied["issues"], Json::array());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues WHERE sanitization_log_id = 1"), 0);
  EXPECT_EQ(audits("sanitization_logs", "UPDATE"), 3);

  // A failing update changes nothing: neither the log nor its issues.
  EXPECT_EQ(answer("update_sanitization_log", {{"log", log({{"id", 2}, {"issues", {issue({{"issue_type_id", 0}})}}})}}),
            message("Indica il tipo di problema"));
  // The issue is valid, so only the missing log can refuse this. The counts below show that the
  // issue was not stored without its log.
  EXPECT_EQ(answer("update_sanitization_log", {{"log", log({{"id", 99}, {"issues", {issue()}}})}}), kNotFound);
  // The one left is "Altro" of log 2, which the refused update with issue type 0 has not removed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues WHERE sanitization_log_id = 99"), 0);

  // Deleting a log removes its issues with it.
  EXPECT_EQ(ok("delete_sanitization_log", {{"logId", 2}}), Json(nullptr));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_logs WHERE id = 2"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 0) << "no orphan issues";
  const int64_t before = audits();
  EXPECT_EQ(answer("delete_sanitization_log", {{"logId", 2}}), kNotFound);
  EXPECT_EQ(audits(), before);
  EXPECT_EQ(answer("get_sanitization_log_by_id", {{"logId", 2}}), kNotFound);
  EXPECT_FALSE(logged("Errore database")) << "a missing log is no database failure";

  // Ids are never given again: a new log and its issues cannot take the deleted ones' ids.
  Json fresh = ok("create_sanitization_log", {{"log", log({{"issues", {issue()}}})}});
  // Logs 1 and 2 have been used, so the next is 3. For issues, 1 to 3 came from the two creates, 4
  // and 5 from the first update, 6 and 7 from the reordering, so the next is 8, although the table
  // is empty by now.
  EXPECT_EQ(fresh["id"], 3);
  EXPECT_EQ(fresh["issues"][0]["id"], 8);
}

// ----------------------------------------------------------------------------- the command frame

TEST_F(SanitizationTest, LoggedOutWritesAndArgumentRefusals) {
  // Row 1 of each kind exists before the logout, so the updates and deletes of id 1 below are
  // refused for the missing session and not for a missing row.
  ok("create_sanitization_plan", {{"plan", plan()}});
  ok("create_sanitization_log", {{"log", log({{"issues", {issue()}}})}});
  const int64_t before = audits();
  logout();
  struct Case {
    std::string command;
    Json args;
    Json answer;
  };
  // The builders give complete payloads, so a missing field has to be erased. Required means
  // present: create ignores the values of id and active, yet refuses a plan without them.
  Json no_id = plan();
  no_id.erase("id");
  Json no_active = plan();
  no_active.erase("active");
  Json no_issues = log();
  no_issues.erase("issues");
  Json log_no_id = log();
  log_no_id.erase("id");
  // All rows run without a session, yet those with malformed arguments answer the argument error
  // and not kNotLogged: arguments are read before the session is checked. Numbers are not
  // converted either, so 1.5 is not rounded and true is not taken as 1.
  for (const auto& k : std::vector<Case>{
           {"create_sanitization_plan", {{"plan", plan()}}, kNotLogged},
           {"update_sanitization_plan", {{"plan", plan({{"id", 1}})}}, kNotLogged},
           {"delete_sanitization_plan", {{"planId", 1}}, kNotLogged},
           {"create_sanitization_log", {{"log", log()}}, kNotLogged},
           {"update_sanitization_log", {{"log", log({{"id", 1}})}}, kNotLogged},
           {"delete_sanitization_log", {{"logId", 1}}, kNotLogged},
           {"create_sanitization_plan",
            {{"plan", no_id}},
            "invalid args `plan` for command `create_sanitization_plan`: missing field `id`"},
           {"create_sanitization_plan",
            {{"plan", no_active}},
            "invalid args `plan` for command `create_sanitization_plan`: missing field `active`"},
           {"create_sanitization_plan",
            {{"plan", plan({{"interval_days", 1.5}})}},
            "invalid args `plan` for command `create_sanitization_plan`: invalid type: floating point "
            "`1.5`, expected i64"},
           {"create_sanitization_log",
            {{"log", no_issues}},
            "invalid args `log` for command `create_sanitization_log`: missing field `issues`"},
           {"create_sanitization_log",
            {{"log", log_no_id}},
            "invalid args `log` for command `create_sanitization_log`: missing field `id`"},
           {"create_sanitization_log",
            {{"log", log({{"issues", {issue({{"resolved", true}})}}})}},
            "invalid args `log` for command `create_sanitization_log`: invalid type: boolean "
            "`true`, expected i64"},
           {"get_sanitization_log_by_id", Json::object(),
            "command get_sanitization_log_by_id missing required key logId"},
       }) {
    auto r = call(k.command, k.args);
    ASSERT_FALSE(r.has_value()) << k.command;
    EXPECT_EQ(r.error(), k.answer) << k.command << " " << k.args.dump();
  }
  // No refusal above wrote an audit row. The counts that follow confirm that plan 1 and log 1 with
  // its issue are still there.
  EXPECT_EQ(audits(), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sanitization_issues"), 1);
  EXPECT_EQ(ok("get_sanitization_plans").size(), 1u) << "reads need no login";
  EXPECT_EQ(ok("get_sanitization_log_by_id", {{"logId", 1}})["issues"].size(), 1u);
}

}  // namespace
}  // namespace mirelva::test
