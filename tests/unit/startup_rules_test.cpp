/*
 * Checks two start-up rules: how the language is picked from a stored setting or the environment,
 * and what the built-in context holds. Each language case brings its own variables in a map, which
 * a lambda offers to language_from as its lookup. The context tests compare against literals, so a
 * new version or window size has to be entered here as well.
 */
#include <gtest/gtest.h>

#include <map>

#include "services/configuration_service.h"
#include "shell/core/context.h"

using mirelva::services::configuration_service::language_from;

TEST(DesktopLanguageTest, StoredValueAndEnvironment) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::map<std::string, std::string> env;
    std::string want;
    bool from_env;
  };
  // A stored value that is not blank wins, trimmed but with its case kept. An environment value is
  // cut to two letters and lowered, so EN_gb gives en; one that does not start with two ASCII
  // letters is passed over, as C.UTF-8 is for fr-CA. The fallback it also counts as from the
  // environment.
  std::vector<Case> cases = {
      {"stored with blanks", " en ", {{"LANG", "de_DE.UTF-8"}}, "en", false},
      {"stored upper case kept", "EN", {}, "EN", false},
      {"stored empty falls to LANG", "", {{"LANG", "de_DE.UTF-8"}}, "de", true},
      {"stored blanks falls to LANG", "   ", {{"LANG", "de_DE.UTF-8"}}, "de", true},
      {"one-letter LANG skipped", std::nullopt, {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "fr-CA"}}, "fr", true},
      {"POSIX gives po", std::nullopt, {{"LANG", "POSIX"}}, "po", true},
      {"digit skipped", std::nullopt, {{"LANG", "e1_US"}}, "it", true},
      {"LC_ALL after LANG", std::nullopt, {{"LC_ALL", "EN_gb"}}, "en", true},
      {"non-ASCII skipped", std::nullopt, {{"LANG", "\xc3\xa8s_ES"}, {"LC_ALL", "es_ES"}}, "es", true},
      {"invalid UTF-8 skipped", std::nullopt, {{"LANG", "\xff\xfe"}}, "it", true},
      {"nothing usable", std::nullopt, {}, "it", true},
  };
  for (const auto& c : cases) {
    bool from_env = false;
    auto got = language_from(
        c.stored,
        [&](const char* n) -> std::optional<std::string> {
          auto it = c.env.find(n);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        },
        from_env);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(from_env, c.from_env) << c.name;
  }
}

TEST(BuiltInContextTest, ProductAndMainWindow) {
  auto c = mirelva::shell::generated_context();
  EXPECT_EQ(c.product.version.to_string(), "4.5.4");
  // Stops the test here on a wrong count, because windows[0] must exist below.
  ASSERT_EQ(c.config.windows.size(), 1u);
  const auto& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Mirelva - Tracciabilità Alimentare 4.5.4");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1024, 550, 900, 500));
  EXPECT_TRUE(w.maximized);
  EXPECT_EQ(c.config.icons[3], "icons/mirelva-logo-512X512.png");
  EXPECT_EQ(c.config.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.default_window_icon_size, 4096u);
  ASSERT_EQ(c.config.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.config.updater.endpoints[0].ends_with(
      "/updater/latest.php?target={{target}}&arch={{arch}}&current_version={{current_version}}"));
}

TEST(BuiltInContextTest, TitleCarriesPreReleaseAndBuild) {
  using mirelva::shell::SemVer;
  EXPECT_EQ(mirelva::shell::window_title(*SemVer::parse("5.0.0-beta.1+build7")),
            "Mirelva - Tracciabilità Alimentare 5.0.0-beta.1+build7");
  // Three numbers are required, and a leading zero is refused.
  EXPECT_FALSE(SemVer::parse("4.5"));
  EXPECT_FALSE(SemVer::parse("04.5.4"));
}
