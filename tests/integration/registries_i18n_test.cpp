// Translation files and the interface language, through the dispatcher.
#include "support/dispatcher_fixture.h"

namespace mirelva::test {
namespace {

// Checks how translation files are found, parsed and swapped in, and how the chosen language is
// stored and announced. Each test writes files into a temporary locales directory, which the
// constructor makes the platform's resource directory, then calls the commands. Loaded
// translations outlive the call that loaded them, so the order of writes, loads and lookups within
// a test matters.
class I18nTest : public DispatcherTest {
 protected:
  I18nTest() {
    std::filesystem::create_directories(root_.path() / "locales");
    platform.resources = root_.path();
  }
  // Binary mode keeps the bytes as given, which the invalid UTF-8 case depends on. A file of the
  // same name is overwritten.
  void write(const std::string& name, const std::string& content) {
    std::ofstream(root_.path() / "locales" / name, std::ios::binary) << content;
  }
  // Sorted here so that the tests do not depend on the order in which the command lists the
  // locales.
  std::vector<std::string> available() {
    std::vector<std::string> out;
    for (const auto& l : ok("get_available_locales")) out.push_back(l);
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir root_;
};

TEST_F(I18nTest, LoadsEveryJsonFileByItsName) {
  EXPECT_EQ(ok("get_available_locales"), Json::array());
  write("it.json", R"({"menu-home": "Inizio", "saluto": "Ciao {name}"})");
  write("en.json", R"({"menu-home": "Home"})");
  write("de.txt", R"({"menu-home": "Start"})");
  // The extension is matched with its case, so neither this file nor the .txt one is counted in
  // the two results.
  write("fr.JSON", R"({"menu-home": "Accueil"})");
  Json all = ok("load_translations");
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all["it"]["saluto"], "Ciao {name}");
  EXPECT_EQ(all["en"]["menu-home"], "Home");
  EXPECT_EQ(available(), (std::vector<std::string>{"en", "it"}));
  EXPECT_TRUE(logged("Loading translations..."));

  EXPECT_EQ(ok("get_locale"), Json("it"));
  EXPECT_EQ(ok("get_locale_string", {{"key", "menu-home"}}), Json("Inizio"));
  // A key without a translation comes back as itself, not as an error.
  EXPECT_EQ(ok("get_locale_string", {{"key", "assente"}}), Json("assente"));

  // With the files gone a reload must end up empty: it replaces the whole set and does not merge
  // into it.
  std::filesystem::remove(root_.path() / "locales" / "it.json");
  std::filesystem::remove(root_.path() / "locales" / "en.json");
  EXPECT_EQ(ok("load_translations"), Json::object());
  EXPECT_EQ(ok("get_available_locales"), Json::array());
}

TEST_F(I18nTest, AFailingFileKeepsThePreviousTranslations) {
  write("it.json", R"({"a": "b"})");
  ok("load_translations");
  struct Case {
    std::string file, content, answer;
  };
  std::vector<Case> cases = {
      {"x.json", R"(["a"])", "invalid type: sequence, expected a map"},
      {"x.json", R"({"a": 1})", "invalid type: integer for key `a`, expected a string"},
      {"x.json", R"({"a": {"b": "c"}})", "invalid type: map for key `a`, expected a string"},
      {"x.json", "\xff\xfe{}", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write(c.file, c.content);
    EXPECT_EQ(err("load_translations"), Json(c.answer)) << c.content;
    // A bad file left behind would make the later loads fail for the wrong reason.
    std::filesystem::remove(root_.path() / "locales" / c.file);
  }
  write("x.json", "{");
  Json e = err("load_translations");
  ASSERT_TRUE(e.is_string());
  // Just a fragment is matched, since the rest of the text comes from the JSON parser.
  EXPECT_NE(e.get<std::string>().find("parse error"), std::string::npos) << e;
  std::filesystem::remove(root_.path() / "locales" / "x.json");

  // The directory is picked up because of its .json name and fails when it is read as a file.
  std::filesystem::create_directory(root_.path() / "locales" / "dir.json");
  EXPECT_EQ(err("load_translations"), Json("Is a directory (os error 21)"));
  EXPECT_TRUE(logged("Entry error Is a directory (os error 21)"));
  // After all those failed loads the locale from the first successful one is still available.
  EXPECT_EQ(available(), (std::vector<std::string>{"it"}));

  platform.resources = root_.path() / "missing";
  EXPECT_EQ(err("load_translations"), Json("No such file or directory (os error 2)"));
}

TEST_F(I18nTest, SetLocaleStoresTheChoiceAndTellsEveryWindow) {
  EXPECT_EQ(ok("set_locale", {{"locale", "xx"}}), Json(nullptr));
  EXPECT_EQ(ok("get_locale"), Json("xx"));
  EXPECT_EQ(text("SELECT value FROM configurations WHERE key = 'mirelva_language_desktop'"), "xx");
  EXPECT_EQ(text("SELECT data_type FROM configurations WHERE key = 'mirelva_language_desktop'"), "string");
  // 19 characters is the length of a "YYYY-MM-DD HH:MM:SS" timestamp.
  EXPECT_EQ(text("SELECT length(updated_at) FROM configurations WHERE key = 'mirelva_language_desktop'"), "19");
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "");
  EXPECT_EQ(sent[0].name, "i18n:locale_changed");
  EXPECT_EQ(sent[0].payload, "xx");
  EXPECT_EQ(ok("get_locale_string", {{"key", "menu-home"}}), Json("menu-home")) << "no translations for xx";

  // A failing write is logged and the change still happens.
  exec("ALTER TABLE configurations RENAME TO configurations_gone");
  EXPECT_EQ(ok("set_locale", {{"locale", "en"}}), Json(nullptr));
  EXPECT_TRUE(logged("Failed to save desktop locale: Database error"));
  EXPECT_EQ(ok("get_locale"), Json("en"));
  // The second event shows that windows are told of the change even though saving it failed.
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_EQ(err("set_locale", Json::object()), Json("command set_locale missing required key locale"));
}

TEST_F(I18nTest, ShippedLocaleFilesLoad) {
  // Drops the temporary override so that resource_dir() yields the platform's own directory; the
  // test is skipped when it has no it.json.
  platform.resources.reset();
  auto dir = platform.resource_dir();
  ASSERT_TRUE(dir.has_value());
  if (!std::filesystem::exists(*dir / "locales" / "it.json")) GTEST_SKIP() << "no shipped locales in " << *dir;
  Json all = ok("load_translations");
  ASSERT_TRUE(all.contains("it"));
  EXPECT_FALSE(all["it"].empty());
}

}  // namespace
}  // namespace mirelva::test
