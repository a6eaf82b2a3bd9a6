// get_configurations / set_configuration through the dispatcher on a fresh database.
#include <gtest/gtest.h>

#include "services/configuration_service.h"
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

using commands::Json;
namespace repo = services::configuration_service;

// Runs get_configurations and set_configuration against a real database and checks the exact JSON
// they answer, what a write replaces and how bad input or a lost table is reported. Writes go
// through the command, the configuration service or raw SQL, depending on the column values a test
// needs. The row helper reads the whole list back and picks out one key, so checks on a single row
// also pass through the read command.
class ConfigurationCommands : public DispatcherTest {
 protected:
  // The row of a key as get_configurations answers it (null when absent).
  Json row(const std::string& key) {
    auto rows = call("get_configurations");
    EXPECT_TRUE(rows);
    // EXPECT does not stop the helper, so a failed read has to leave here before rows is
    // dereferenced.
    if (!rows) return nullptr;
    for (const auto& r : *rows)
      if (r["key"] == key) return r;
    return nullptr;
  }
};

TEST_F(ConfigurationCommands, EmptyTableAnswersAnEmptyArray) {
  // Emptying the table first keeps the result independent of any rows a fresh database starts
  // with.
  exec("DELETE FROM configurations");
  EXPECT_EQ(call("get_configurations"), Json::array());
}

TEST_F(ConfigurationCommands, RowsAnswerTheirFourTextsInOrder) {
  exec("DELETE FROM configurations");
  // The value 'dark' under the type 'integer' shows that the read does not check or convert a
  // value by its data_type.
  exec(
      "INSERT INTO configurations (key, value, data_type, updated_at) VALUES ('theme', 'dark', 'integer', '2024-01-02 "
      "03:04:05')");
  exec("INSERT INTO configurations (key, value, data_type, updated_at) VALUES ('nulls', NULL, NULL, NULL)");
  // The number 12 must come back as the text "12", and the omitted updated_at as an empty text,
  // like the explicit NULL above.
  exec("INSERT INTO configurations (key, value, data_type) VALUES ('number', 12, 'integer')");
  auto rows = call("get_configurations");
  ASSERT_TRUE(rows);
  // Comparing the dumped text fixes the field order and the row order as well: theme, nulls,
  // number is the order of insertion, not of the keys.
  EXPECT_EQ(rows->dump(), R"([{"key":"theme","value":"dark","data_type":"integer","updated_at":"2024-01-02 03:04:05"},)"
                          R"({"key":"nulls","value":"","data_type":"","updated_at":""},)"
                          R"({"key":"number","value":"12","data_type":"integer","updated_at":""}])");
}

TEST_F(ConfigurationCommands, SetAddsThenReplacesTheWholeRow) {
  EXPECT_EQ(call("set_configuration", Json{{"key", "lan_server_autostart"}, {"value", "1"}}), Json("OK"));
  EXPECT_EQ(row("lan_server_autostart"),
            (Json{{"key", "lan_server_autostart"}, {"value", "1"}, {"data_type", "integer"}, {"updated_at", ""}}));

  // A row written by the locale writer carries "string" and a time; set_configuration replaces
  // both: the type becomes "integer" and the time goes back to the column default.
  ASSERT_TRUE(repo::save_string_configuration(*db.state->pool, "mirelva_language_desktop", "en"));
  // The state before the write is checked first; otherwise the later "integer" and empty time
  // would not prove that anything was replaced.
  auto before = row("mirelva_language_desktop");
  EXPECT_EQ(before["data_type"], "string");
  EXPECT_NE(before["updated_at"], "");
  EXPECT_EQ(call("set_configuration", Json{{"key", "mirelva_language_desktop"}, {"value", "it"}}), Json("OK"));
  EXPECT_EQ(row("mirelva_language_desktop"),
            (Json{{"key", "mirelva_language_desktop"}, {"value", "it"}, {"data_type", "integer"}, {"updated_at", ""}}));
}

TEST_F(ConfigurationCommands, AnyKeyAndAnyValueAreStoredUnchanged) {
  for (const char* key :
       {"gs1_prefix", " spaced key ", "chiave_che_nessuno_legge", "", "'; DROP TABLE configurations; --"}) {
    // Five keys with six values give 30 writes, each value replacing the previous one of its key.
    // " 1" and "01" would change if values were trimmed or parsed as numbers.
    for (const char* value : {"", " 1", "01", "true", "àèìòù €", "x\ny"}) {
      ASSERT_EQ(call("set_configuration", Json{{"key", key}, {"value", value}}), Json("OK")) << key;
      EXPECT_EQ(row(key)["value"], value) << key;
    }
  }
  // The table still answers rows after a key holding a DROP TABLE statement, so that key was
  // stored as plain text.
  EXPECT_FALSE(call("get_configurations")->empty());
}

TEST_F(ConfigurationCommands, ValueOfAnotherTypeWritesNothing) {
  exec("DELETE FROM configurations");
  // One value of each JSON type other than string: number, null, boolean, array and object.
  for (Json value : {Json(5), Json(nullptr), Json(true), Json::array({"a"}), Json{{"v", "a"}}}) {
    auto r = call("set_configuration", Json{{"key", "theme"}, {"value", value}});
    ASSERT_FALSE(r) << value.dump();
    // Only the start of the message is compared, since what follows depends on the type that was
    // passed.
    EXPECT_TRUE(r.error().get<std::string>().starts_with(
        "invalid args `value` for command `set_configuration`: invalid type: "))
        << r.error().dump();
  }
  // The table was emptied at the start, so any row here would come from a rejected call.
  EXPECT_EQ(call("get_configurations"), Json::array());
}

TEST_F(ConfigurationCommands, DatabaseFailuresAnswerTheUserMessageAndLogTwice) {
  exec("DROP TABLE configurations");
  const Json db_message("Si è verificato un errore di lettura nella base di dati");
  EXPECT_EQ(call("get_configurations"), std::unexpected(db_message));
  EXPECT_EQ(call("set_configuration", Json{{"key", "a"}, {"value", "b"}}), std::unexpected(db_message));
  auto lines = log_lines();
  std::vector<std::string> relevant;
  for (const auto& l : lines)
    if (l.find("Errore database") != std::string::npos || l.find("Failed to") != std::string::npos)
      relevant.push_back(l);
  // Two failed calls with two lines each make four: the general database error first, then the
  // command's own line. The test stops on another count, because the checks below index into the
  // list.
  ASSERT_EQ(relevant.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_NE(relevant[0].find("[mirelva_lib::errors][ERROR] Errore database: "), std::string::npos) << relevant[0];
  EXPECT_NE(relevant[1].find(
                "[mirelva_lib::commands::configuration_commands][ERROR] Failed to load configurations: Database("),
            std::string::npos)
      << relevant[1];
  // Index 3 is the second line of the second call, so it must name the set and not the load.
  EXPECT_NE(relevant[3].find(
                "[mirelva_lib::commands::configuration_commands][ERROR] Failed to set configurations: Database("),
            std::string::npos)
      << relevant[3];
}

}  // namespace
}  // namespace mirelva::test
