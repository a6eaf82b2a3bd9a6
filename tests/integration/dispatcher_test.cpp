// The dispatcher: its table of 174 commands, name matching, argument reading with its exact
// texts, failure forms, tasks answered in finish order, get_platform and close_db_pool.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/dispatcher_fixture.h"

namespace mirelva::commands {
namespace {

using test::DispatcherTest;

// Builds the plain-string form of a failure, as opposed to the object with a "message" key that
// other commands answer with.
Json as_text(std::string s) { return Json(std::move(s)); }

// Names given here have to be in the table, as the row is used right after the check. The result
// refers to the table's own row, not to a copy.
const CommandRow& row_of(std::string_view name) {
  const CommandRow* r = find_command(name);
  EXPECT_NE(r, nullptr) << name;
  return *r;
}

// ------------------------------------------------------------------------------------ the table
TEST(CommandTable, HoldsEveryCommandOnceWithItsForms) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 174u);
  std::set<std::string_view> names;
  std::map<FailureForm, int> forms;
  std::vector<std::string> optional_keys, immediate, no_state, i18n;
  for (const auto& r : table) {
    // insert() reports false in second when the name is already there, so a repeated command is
    // named in the failure rather than just making a total wrong.
    EXPECT_TRUE(names.insert(r.name).second) << "twice: " << r.name;
    EXPECT_TRUE(std::all_of(r.name.begin(), r.name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        << r.name;
    // Compares addresses: the look-up must lead to this very row, which also fails if another row
    // with the same name is found first.
    EXPECT_EQ(find_command(r.name), &r);
    ++forms[r.form];
    for (std::size_t i = 0; i < r.key_count; ++i) {
      EXPECT_FALSE(r.keys[i].empty());
      // Written as command.key in table order, so the list below fixes which keys may be left out
      // and also the order of the rows that have them.
      if (r.is_optional(i)) optional_keys.push_back(std::string(r.name) + "." + std::string(r.keys[i]));
    }
    if (r.immediate) immediate.emplace_back(r.name);
    if (r.supplied == Supplied::Nothing) no_state.emplace_back(r.name);
    if (r.supplied == Supplied::I18nState) i18n.emplace_back(r.name);
  }
  // The four forms add up to the whole table: 95 + 64 + 14 + 1 = 174. A new command has to raise
  // one of these counts along with the size checked above.
  EXPECT_EQ(forms[FailureForm::Text], 95);
  EXPECT_EQ(forms[FailureForm::Message], 64);
  EXPECT_EQ(forms[FailureForm::Own], 14);
  EXPECT_EQ(forms[FailureForm::Never], 1);
  EXPECT_EQ(optional_keys,
            (std::vector<std::string>{"lan_access_token_create.name", "get_lot_storage.offset", "get_lot_storage.limit",
                                      "get_lot_storage.search", "get_deliveries.offset", "get_deliveries.limit",
                                      "get_qcs.offset", "get_qcs.limit", "get_sales.offset", "get_sales.limit",
                                      "get_temperatures.offset", "get_temperatures.limit",
                                      "update_food_purchase_price.purchasePrice", "lan_server_start.port"}));
  // Whole lists are compared, so giving another command the immediate flag, or changing which
  // state a command is supplied with, fails here until the list is changed on purpose.
  EXPECT_EQ(immediate, std::vector<std::string>{"get_platform"});
  EXPECT_EQ(no_state, (std::vector<std::string>{"get_platform", "lan_qr"}));
  EXPECT_EQ(i18n, (std::vector<std::string>{"get_available_locales", "get_locale", "get_locale_string",
                                            "load_translations", "set_locale"}));
  // A few rows whose keys are easy to get wrong.
  EXPECT_EQ(row_of("get_lot_by_id").keys[0], "storageId");
  EXPECT_EQ(row_of("remove_temperature_incident").key_list().size(), 2u);
  EXPECT_EQ(row_of("update_sale").keys[1], "data");
  EXPECT_EQ(row_of("delete_menu").form, FailureForm::Message);
}

TEST(CommandTable, RegisteredHandlersFitTheirRows) {
  // Printing the collected errors shows every registration that does not fit in one run, instead
  // of only the first.
  auto errors = registration_errors();
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  for (const char* own : {"get_platform", "close_db_pool", "get_configurations", "set_configuration", "get_audit_logs"})
    EXPECT_TRUE(is_dispatchable(own)) << own;
}

// Every row that reads keys refuses {} (and arguments that are no object) naming its first key,
// as a JSON string whatever the row's failure form; a row without a handler yet is checked
// through the table and answers "Command {} not found".
TEST_F(DispatcherTest, EveryCommandRefusesMissingKeysWithItsFirstKey) {
  int checked = 0;
  for (const auto& r : command_table()) {
    if (r.key_count == 0) {
      // An empty result means the arguments are accepted; a refusal is returned as the Json that
      // the caller would receive.
      EXPECT_FALSE(check_arguments(r, Arguments(Json::object()))) << r.name;
      continue;
    }
    // A row whose first key is optional has only optional keys: {} is a whole call.
    if (r.is_optional(0)) {
      // Backs the shortcut taken here: calling with {} is only a whole call if no required key
      // follows the optional first one.
      for (std::size_t i = 1; i < r.key_count; ++i) EXPECT_TRUE(r.is_optional(i)) << r.name << " " << r.keys[i];
      EXPECT_FALSE(check_arguments(r, Arguments(Json::object()))) << r.name;
      continue;
    }
    const Json expected = as_text(fmt::format("command {} missing required key {}", r.name, r.keys[0]));
    // A null, an array, a number or a text has no keys, so each is refused with the same words as
    // an empty object and not with a message about its type.
    for (const Json& args : {Json::object(), Json(nullptr), Json::array({1}), Json(3), Json("x")}) {
      EXPECT_EQ(check_arguments(r, Arguments(args)), expected) << r.name << " " << args.dump();
      // Without a handler the dispatcher answers "not found" before it looks at keys, so such rows
      // are only checked directly against the table.
      if (is_dispatchable(r.name)) {
        EXPECT_EQ(call(r.name, args), std::unexpected(expected)) << r.name;
      }
    }
    EXPECT_EQ(check_arguments(r, Arguments::bytes()),
              as_text(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  r.name, r.keys[0])));
    // With the first key given, the next required one is named.
    if (r.key_count > 1) {
      // Finds the next key that must be there. For lan_access_token_create, with userId given, the
      // optional name is passed over and daysValid is the one reported. If only optional keys
      // remain, there is nothing more to refuse.
      std::size_t next = 1;
      while (next < r.key_count && r.is_optional(next)) ++next;
      if (next < r.key_count) {
        // The value 1 is used whatever type the key wants, because this check asks only whether
        // keys are present; types are judged when the handler's parameters are read.
        Json args = {{std::string(r.keys[0]), 1}};
        EXPECT_EQ(check_arguments(r, Arguments(args)),
                  as_text(fmt::format("command {} missing required key {}", r.name, r.keys[next])))
            << r.name;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 110);  // every row with keys but lan_server_start, whose one key is optional
  for (const auto& r : command_table())
    if (!is_dispatchable(r.name)) {
      EXPECT_EQ(call(r.name), std::unexpected(as_text("Command " + std::string(r.name) + " not found")));
    }
}

TEST_F(DispatcherTest, NamesMatchWholeAndExactly) {
  // Near misses of a real name: other case, blanks or a line break at the ends, one letter more or
  // less, a prefix, a hyphen. None of them may be trimmed or folded into a match.
  for (const char* name :
       {"get_sale", "Get_platform", "GET_PLATFORM", " get_platform", "get_platform ", "get_platforms", "get_platfor",
        "", "get_platform\n", "plugin:get_platform", "get-platform"}) {
    int answers = 0;
    Reply got;
    // A false result does not mean silence: the responder is still called exactly once, and before
    // invoke returns, since its answer is read right afterwards without waiting. A caller must not
    // send a second answer on false.
    bool handled = dispatcher->invoke(name, Arguments(), [&](Reply r) {
      ++answers;
      got = std::move(r);
    });
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(answers, 1) << name;
    EXPECT_EQ(got, std::unexpected(as_text("Command " + std::string(name) + " not found"))) << name;
  }
}

TEST_F(DispatcherTest, GetPlatformAnswersAtOnceWhateverTheArguments) {
  // Includes a bytes payload and a key given twice, both of which are refused by commands that
  // read keys. This command reads none, so nothing in its arguments can make it fail.
  for (Arguments args : {Arguments(), Arguments(Json::object()), Arguments(Json{{"x", 1}}), Arguments(Json::array()),
                         Arguments::bytes(), Arguments::from_text("{\"a\":1,\"a\":2}")}) {
    std::optional<Reply> got;
    std::thread::id answered_on;
    // The responder runs inside invoke on the caller's own thread, unlike that of a command run as
    // a task. A responder that takes a lock its caller already holds would therefore block here.
    EXPECT_TRUE(dispatcher->invoke("get_platform", args, [&](Reply r) {
      got = std::move(r);
      answered_on = std::this_thread::get_id();
    }));
    ASSERT_TRUE(got.has_value());  // answered before invoke returned
    EXPECT_EQ(*got, Reply(Json("linux")));
    EXPECT_EQ(answered_on, std::this_thread::get_id());
  }
}

// ------------------------------------------------------------------------------------ reading
// The typed reading that registered handlers get, on real rows of the table.
struct Seen {
  int runs = 0;
  std::vector<Json> values;
};
// Shared by the handlers below, which are passed as plain function pointers and so cannot capture
// anything. Each test must reset it before a run, or it would read the result of the previous one.
Seen seen;

// Records what it was given instead of doing any work; a name that was not sent is noted as null
// so that it shows up in the comparison.
Reply token_create(Call&, int64_t user_id, std::optional<std::string> name, int64_t days) {
  ++seen.runs;
  seen.values = {Json(user_id), name ? Json(*name) : Json(nullptr), Json(days)};
  return Json(nullptr);
}
Reply server_start(Call&, std::optional<uint16_t> port) {
  ++seen.runs;
  seen.values = {port ? Json(*port) : Json(nullptr)};
  return Json(nullptr);
}

struct SaleItem {
  int64_t lot_id = 0;
  double quantity = 0;
};
// The order of the fields here is the order of the array form: [2,1] is read as lot_id 2 and
// quantity 1. Reordering them changes what such a call means without any error.
MIRELVA_PAYLOAD(SaleItem, lot_id, quantity);
struct SalePayload {
  int64_t customer_id = 0;
  std::string sale_date;
  std::vector<SaleItem> items;
};
MIRELVA_PAYLOAD(SalePayload, customer_id, sale_date, items);

// Encodes the payload it received, so a field lost while reading could be seen in the recorded
// values.
Reply sale_update(Call&, int64_t sale_id, SalePayload data) {
  ++seen.runs;
  seen.values = {Json(sale_id), models::encode(data)};
  return Json(nullptr);
}

// Runs a handler on a real row of the table without registering it. The parameter types after
// Call& are deduced from the function, and each is paired by position with the row's key of the
// same index, so the parameters must follow the order of the keys.
template <class... A>
Reply run_typed(app::App& a, std::string_view command, Reply (*fn)(Call&, A...), const Arguments& args) {
  Call c(a, row_of(command), args);
  return detail::invoke_typed(c, fn, std::index_sequence_for<A...>{});
}

TEST(ArgumentReading, KeysAreReadInOrderWithTheExactTexts) {
  app::App a;
  // The arguments are kept as text because a parsed object could no longer show a key given twice.
  struct Case {
    const char* args;  // JSON text as the page bridge carries it
    std::optional<std::string> error;
    const char* values;  // what the handler got, when it ran
  };
  const char* C = "lan_access_token_create";
  // Keys are read one at a time: {"userId":true} also lacks daysValid, but the wrong type of the
  // first key is what gets reported. The number 18446744073709551615 is 2^64 - 1, a whole number
  // beyond the signed 64-bit range, so it is called an invalid value and not an invalid type. 1.0
  // is refused for an integer even though it has no fraction.
  const Case cases[] = {
      {R"({})", "command lan_access_token_create missing required key userId", ""},
      {R"(null)", "command lan_access_token_create missing required key userId", ""},
      {R"([1,"n",3])", "command lan_access_token_create missing required key userId", ""},
      {R"({"userId":1})", "command lan_access_token_create missing required key daysValid", ""},
      {R"({"user_id":1,"daysValid":3})", "command lan_access_token_create missing required key userId", ""},
      {R"({"UserId":1,"daysValid":3})", "command lan_access_token_create missing required key userId", ""},
      {R"({"userId":"1","daysValid":3})",
       "invalid args `userId` for command `lan_access_token_create`: invalid type: string \"1\", expected i64", ""},
      {R"({"userId":1.0,"daysValid":3})",
       "invalid args `userId` for command `lan_access_token_create`: invalid type: floating point `1.0`, expected i64",
       ""},
      {R"({"userId":true})",
       "invalid args `userId` for command `lan_access_token_create`: invalid type: boolean `true`, expected i64", ""},
      {R"({"userId":null,"daysValid":3})",
       "invalid args `userId` for command `lan_access_token_create`: invalid type: null, expected i64", ""},
      {R"({"userId":1,"name":5,"daysValid":3})",
       "invalid args `name` for command `lan_access_token_create`: invalid type: integer `5`, expected a string", ""},
      {R"({"userId":1,"daysValid":18446744073709551615})",
       "invalid args `daysValid` for command `lan_access_token_create`: invalid value: integer `18446744073709551615`, "
       "expected i64",
       ""},
      // a key given twice in the call is refused when the command reads it, ignored otherwise
      {R"({"userId":1,"userId":2,"daysValid":3})",
       "invalid args `userId` for command `lan_access_token_create`: duplicate field `userId`", ""},
      {R"({"x":1,"x":2,"userId":1,"daysValid":3})", std::nullopt, R"([1,null,3])"},
      // optional key: absent or null is no value; extra keys are ignored
      {R"({"userId":1,"daysValid":3})", std::nullopt, R"([1,null,3])"},
      {R"({"userId":1,"name":null,"daysValid":3,"other":[1,2]})", std::nullopt, R"([1,null,3])"},
      {R"({"daysValid":30,"name":"Tablet","userId":-4})", std::nullopt, R"([-4,"Tablet",30])"},
  };
  for (const auto& c : cases) {
    seen = {};
    auto r = run_typed(a, C, &token_create, Arguments::from_text(c.args));
    if (c.error) {
      EXPECT_EQ(r, std::unexpected(Json(*c.error))) << c.args;
      // The handler must not start when any key is refused, even if the keys before it were read
      // without trouble.
      EXPECT_EQ(seen.runs, 0) << c.args;
    } else {
      EXPECT_EQ(r, Json(nullptr)) << c.args;
      ASSERT_EQ(seen.runs, 1) << c.args;
      // Compares the printed text, so a 3 that had turned into 3.0 on its way would be noticed,
      // whereas comparing numbers would let it pass.
      EXPECT_EQ(Json(seen.values).dump(), c.values) << c.args;
    }
  }
  seen = {};
  EXPECT_EQ(
      run_typed(a, C, &token_create, Arguments::bytes()),
      std::unexpected(Json(
          "command lan_access_token_create expected a value for key userId but the IPC call used a bytes payload")));
  EXPECT_EQ(seen.runs, 0);
}

TEST(ArgumentReading, OptionalKeyMayBeMissingWithNoArgumentsAtAll) {
  app::App a;
  // An empty array and a bare number hold no port, just like {} and null. As the only key may be
  // missing, they start the handler without a value instead of being refused.
  for (const char* args : {"null", "{}", R"({"port":null})", "[]", "7"}) {
    seen = {};
    EXPECT_EQ(run_typed(a, "lan_server_start", &server_start, Arguments::from_text(args)), Json(nullptr)) << args;
    EXPECT_EQ(seen.values, std::vector<Json>{Json(nullptr)}) << args;
  }
  seen = {};
  EXPECT_EQ(run_typed(a, "lan_server_start", &server_start, Arguments::from_text(R"({"port":8443})")), Json(nullptr));
  EXPECT_EQ(seen.values, std::vector<Json>{Json(8443)});
  // 70000 is above 65535, the largest 16-bit value. It has to be refused, since a plain conversion
  // would wrap it to 70000 - 65536 = 4464 and start the server on a port nobody asked for.
  EXPECT_EQ(run_typed(a, "lan_server_start", &server_start, Arguments::from_text(R"({"port":70000})")),
            std::unexpected(Json("invalid args `port` for command `lan_server_start`: invalid value: integer `70000`, "
                                 "expected u16")));
}

TEST(ArgumentReading, PayloadObjectsAreReadStrictly) {
  app::App a;
  struct Case {
    const char* args;
    const char* error;  // "" when the handler runs
  };
  // Errors inside the payload name the innermost field but not its place: a sale item without
  // lot_id is reported under `data` only. With saleId "4" and an empty data object, the first key
  // is the one refused. In the array form the quantity 1 is accepted for a double.
  const Case cases[] = {
      {R"({"saleId":4,"data":{"customer_id":1,"sale_date":"2024-01-01","items":[{"lot_id":2,"quantity":1.5}]}})", ""},
      {R"({"saleId":4,"data":[1,"2024-01-01",[[2,1]]]})", ""},
      {R"({"saleId":4,"data":{"customer_id":1,"items":[]}})",
       "invalid args `data` for command `update_sale`: missing field `sale_date`"},
      {R"({"saleId":4,"data":{"customer_id":1,"sale_date":"d","items":[{"quantity":1}]}})",
       "invalid args `data` for command `update_sale`: missing field `lot_id`"},
      {R"({"saleId":4,"data":{"customer_id":1,"sale_date":"d","items":[{"lot_id":1.5,"quantity":1}]}})",
       "invalid args `data` for command `update_sale`: invalid type: floating point `1.5`, expected i64"},
      {R"({"saleId":4,"data":{"customer_id":1,"sale_date":"d","items":[],"items":[]}})",
       "invalid args `data` for command `update_sale`: duplicate field `items`"},
      {R"({"saleId":4,"data":"x"})",
       "invalid args `data` for command `update_sale`: invalid type: string \"x\", expected struct SalePayload"},
      {R"({"saleId":"4","data":{}})",
       "invalid args `saleId` for command `update_sale`: invalid type: string \"4\", expected i64"},
      {R"({"sale_id":4,"data":{}})", "command update_sale missing required key saleId"},
  };
  for (const auto& c : cases) {
    seen = {};
    auto r = run_typed(a, "update_sale", &sale_update, Arguments::from_text(c.args));
    if (*c.error) {
      EXPECT_EQ(r, std::unexpected(Json(c.error))) << c.args;
      EXPECT_EQ(seen.runs, 0) << c.args;
    } else {
      EXPECT_EQ(r, Json(nullptr)) << c.args;
      EXPECT_EQ(seen.runs, 1) << c.args;
    }
  }
}

TEST(ArgumentReading, RegistrationsThatDoNotFitTheTableAreRefused) {
  // One flag for each parameter, telling whether the handler takes it as optional. The arrays are
  // longer than needed so that they serve calls with different counts.
  const bool opt_none[] = {false, false, false, false};
  const bool opt_first[] = {true, false, false, false};
  EXPECT_EQ(detail::signature_error("login", 2, opt_none), "");
  EXPECT_NE(detail::signature_error("not_a_command", 0, opt_none), "");
  EXPECT_NE(detail::signature_error("login", 1, opt_none), "");
  EXPECT_NE(detail::signature_error("lan_server_start", 1, opt_none), "");  // port must be optional
  EXPECT_EQ(detail::signature_error("lan_server_start", 1, opt_first), "");
  // The count is right here, but a handler that treats a required key as optional is refused as
  // well: the flags must agree with the table in both directions.
  EXPECT_NE(detail::signature_error("login", 2, opt_first), "");
}

TEST(FailureForms, FollowTheRowOfTheCommand) {
  // An App with nothing set up is enough, because turning a result into an answer depends on the
  // command's row and not on any state.
  app::App a;
  Arguments none;
  Call sales(a, row_of("get_sales"), none);
  Call departments(a, row_of("get_departments"), none);
  Call token(a, row_of("lan_server_start"), none);
  // The same error takes two shapes: a bare text for get_sales and an object with "message" for
  // get_departments. Handlers return the error and leave the shape to the row, so changing a row's
  // form changes what its callers receive.
  EXPECT_EQ(sales.fail(AppError::not_found()), std::unexpected(Json("Record non trovato")));
  EXPECT_EQ(departments.fail(AppError::not_found()), std::unexpected(Json{{"message", "Record non trovato"}}));
  EXPECT_EQ(departments.fail(AppError::validation("Nome obbligatorio")),
            std::unexpected(Json{{"message", "Nome obbligatorio"}}));
  EXPECT_EQ(sales.fail("Nessun utente autenticato"), std::unexpected(Json("Nessun utente autenticato")));
  EXPECT_EQ(token.fail("Porta 1 non disponibile: x"), std::unexpected(Json("Porta 1 non disponibile: x")));

  Result<std::vector<int64_t>> ok = std::vector<int64_t>{1, 2};
  EXPECT_EQ(sales.reply(ok), Json::array({1, 2}));
  // A success without a value is answered as null, so the caller still gets an answer.
  Result<void> done;
  EXPECT_EQ(sales.reply(done), Json(nullptr));
  Result<int64_t> failed = std::unexpected(AppError::validation("Quantità non valida"));
  EXPECT_EQ(departments.reply(failed), std::unexpected(Json{{"message", "Quantità non valida"}}));
}

// ------------------------------------------------------------------------------------ running
TEST_F(DispatcherTest, RefusedArgumentsRunNothing) {
  // The key is acceptable and only the value is not. The search for "theme" at the end shows that
  // none of the three refused calls stored anything.
  EXPECT_EQ(call("set_configuration", Json{{"key", "theme"}, {"value", 5}}),
            std::unexpected(as_text("invalid args `value` for command `set_configuration`: invalid type: integer `5`, "
                                    "expected a string")));
  EXPECT_EQ(call("set_configuration", Json{{"key", "theme"}}),
            std::unexpected(as_text("command set_configuration missing required key value")));
  // Goes to the dispatcher with raw text, as the repeated key would be lost in a Json object.
  EXPECT_EQ(dispatcher->call("set_configuration", Arguments::from_text(R"({"key":"theme","key":"x","value":"light"})")),
            std::unexpected(as_text("invalid args `key` for command `set_configuration`: duplicate field `key`")));
  auto rows = call("get_configurations");
  ASSERT_TRUE(rows);
  for (const auto& r : *rows) EXPECT_NE(r["key"], "theme");
}

// A command that needs a login, called without one, is refused before its handler and the refusal
// is logged once, as a warning of the shared state; looking the user up logs nothing by itself.
TEST_F(DispatcherTest, ACallWithoutALoginIsRefusedAndLoggedOnce) {
  // Only the growth of the log is compared, because setting up the test may already have written
  // lines.
  const size_t before = test::log_lines().size();
  EXPECT_EQ(commands::current_user_id(*db.state), std::unexpected(std::string("Nessun utente autenticato")));
  EXPECT_EQ(test::log_lines().size(), before);
  EXPECT_EQ(err("get_label_templates"), test::kNotLogged);
  auto lines = test::log_lines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_TRUE(lines.back().ends_with("[mirelva_lib::state::app_state][WARN] Nessun utente autenticato"))
      << lines.back();
}

TEST_F(DispatcherTest, CommandsRunAsTasksAndAnswerInFinishOrder) {
  // A writer holds the database: set_configuration waits for it on its task while invoke has
  // already returned, and a later read is answered first.
  auto blocker = db.state->pool->begin_immediate();
  ASSERT_TRUE(blocker);
  ASSERT_TRUE(blocker->conn().execute("INSERT OR REPLACE INTO configurations (key, value) VALUES ('x', '1')"));

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> order;
  std::map<std::string, Reply> answers;
  std::set<std::thread::id> threads;
  // The tag is copied into each responder, while the containers are shared by reference and
  // guarded by mu. They are locals of the test, which is why it waits for both answers before it
  // ends.
  auto responder = [&](std::string tag) {
    return [&, tag](Reply r) {
      std::lock_guard lock(mu);
      order.push_back(tag);
      answers[tag] = std::move(r);
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
    };
  };
  // Returns true while the write is still stuck behind the blocker, so invoke cannot have waited
  // for the answer.
  EXPECT_TRUE(dispatcher->invoke("set_configuration", Arguments(Json{{"key", "theme"}, {"value", "light"}}),
                                 responder("write")));
  EXPECT_TRUE(dispatcher->invoke("get_configurations", Arguments(), responder("read")));
  {
    // The block ends before the commit so that mu is free when the write's responder needs it.
    // Inside it, the absence of the write's answer is certain, as the blocker still holds the
    // database.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(4), [&] { return answers.count("read"); }));
    EXPECT_EQ(answers.count("write"), 0u);
  }
  ASSERT_TRUE(blocker->commit());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answers.count("write"); }));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(answers["write"], Json("OK"));
  EXPECT_TRUE(answers["read"].has_value());
  // Neither responder ran on the calling thread, so a caller that is bound to one thread has to
  // pass the answer on by itself.
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST_F(DispatcherTest, ManyCallsOfOneCommandEachGetTheirOwnAnswer) {
  constexpr int kCalls = 40;
  std::promise<void> all;
  std::atomic<int> left{kCalls};
  // Sized in advance: each responder moves its answer into its own slot, and a vector that grew
  // meanwhile would move the slots away from under the others.
  std::vector<Reply> got(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    dispatcher->invoke("set_configuration",
                       Arguments(Json{{"key", "k" + std::to_string(i)}, {"value", std::to_string(i)}}),
                       [&, i](Reply r) {
                         got[i] = std::move(r);
                         // The counter is lowered after the slot is filled, so whichever call
                         // brings it to 0 knows that every answer is in place. Only that one sets
                         // the promise, which may be set just once.
                         if (--left == 0) all.set_value();
                       });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (const auto& r : got) EXPECT_EQ(r, Json("OK"));
  auto rows = call("get_configurations");
  ASSERT_TRUE(rows);
  // Counts only keys that start with k, so other stored settings do not disturb the total. Forty
  // found keys show that no write was lost or replaced another.
  int found = 0;
  for (const auto& r : *rows)
    if (r["key"].get<std::string>().starts_with("k")) ++found;
  EXPECT_EQ(found, kCalls);
}

TEST_F(DispatcherTest, MissingStateRefusesTheCallBeforeTheHandler) {
  // With no state in the application, get_configurations is refused before its handler could use
  // it. get_platform still answers, because its row is marked as needing nothing.
  app::App bare;
  Dispatcher d(bare);
  EXPECT_EQ(d.call("get_configurations", Arguments()),
            std::unexpected(as_text("stato `AppState` non disponibile per il comando `get_configurations`")));
  EXPECT_EQ(d.call("get_platform", Arguments()), Json("linux"));
}

TEST_F(DispatcherTest, CloseDbPoolClosesThePoolForEveryLaterCommand) {
  EXPECT_EQ(call("close_db_pool"), Json("Pool SQLite chiuso correttamente."));
  EXPECT_TRUE(db.state->pool->is_closed());
  EXPECT_EQ(call("get_configurations"),
            std::unexpected(as_text("Si è verificato un errore di lettura nella base di dati")));
  // A write after closing gets the same text about reading as a query does, so the message does
  // not tell which kind of command met the closed pool.
  EXPECT_EQ(call("set_configuration", Json{{"key", "a"}, {"value", "b"}}),
            std::unexpected(as_text("Si è verificato un errore di lettura nella base di dati")));
  // Closing again is answered like the first time, so a caller may repeat it without handling an
  // error.
  EXPECT_EQ(call("close_db_pool"), Json("Pool SQLite chiuso correttamente."));
}

}  // namespace
}  // namespace mirelva::commands
