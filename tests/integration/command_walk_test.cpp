// Every command walked through the dispatcher: the names the pages call, read from the page
// sources compiled into the program, are all in the table and each has its handler; a command of
// the table that no page calls is one of the few that only the LAN API or the tests call; and
// every read that takes no argument answers its value on a fresh database with a logged-in user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "shell/core/embedded_files.h"
#include "support/dispatcher_fixture.h"

using namespace mirelva;
using namespace mirelva::commands;

namespace {

// Commands of the table that no page calls, with who does.
const std::set<std::string_view> kNotFromPages = {
    // The LAN status of the tests of the server's life cycle (the pages read lan_server_status).
    "lan_server_info",
    // Reads and writes the tests call on their own; no page calls them.
    "close_db_pool",
    "get_audit_logs",
    "get_delivery_documents",
    "get_departments_active",
    "get_document_categories_active",
    "get_food_categories",
    "get_locale_string",
    "get_lot_by_id",
    "get_lot_statuses",
    "get_menu_by_id",
    "get_recipe_by_id",
    "get_sanitization_log_by_id",
    "update_unit_of_measure",
};

// The quoted names ('name', "name" or `name`) in a piece of script.
std::vector<std::string> quoted_names(std::string_view text) {
  static const std::regex name(R"(['"`]([a-z][a-z0-9_.]*)['"`])");
  std::vector<std::string> out;
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// The first argument of the call whose opening parenthesis is at `open`: up to the first comma
// or closing parenthesis outside brackets and quotes.
std::string_view first_argument(std::string_view src, size_t open) {
  int depth = 0;
  char quote = 0;
  for (size_t i = open + 1; i < src.size(); ++i) {
    const char ch = src[i];
    if (quote) {
      if (ch == '\\')
        ++i;
      else if (ch == quote)
        quote = 0;
    } else if (ch == '\'' || ch == '"' || ch == '`') {
      quote = ch;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) {
      --depth;
    } else if (depth == 0 && (ch == ',' || ch == ')')) {
      return src.substr(open + 1, i - open - 1);
    }
  }
  return src.substr(open + 1);
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// What the page sources call: every command named in the first argument of `invoke(...)`, by
// its quoted name or through a constant of the same file that holds the names (`const command =
// editing ? 'update_x' : 'create_x'`); each with the first file that calls it. A call whose
// command cannot be read that way is put in `unread`, so that a new way of naming a command is
// seen rather than passed over.
struct PageCalls {
  std::map<std::string, std::string> commands;  // name -> file
  std::vector<std::string> unread;              // "file: invoke(argument"
};

PageCalls page_calls() {
  PageCalls out;
  const auto& files = shell::ui_files();
  static const std::regex call(R"((^|[^.\w])invoke\s*\()");
  for (uint32_t i = 0; i < files.size(); ++i) {
    const std::string key(files.entry(i).key);
    if (!key.ends_with(".js") && !key.ends_with(".html")) continue;
    auto bytes = files.get(key);
    if (!bytes) {
      out.unread.push_back(key + ": not readable");
      continue;
    }
    const std::string& src = *bytes;
    for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it) {
      const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
      // The definition of invoke itself: "function invoke(".
      const std::string before = trimmed(std::string_view(src).substr(0, src.rfind("invoke", open)));
      if (before.ends_with("function")) continue;
      const std::string_view arg = first_argument(src, open);
      auto names = quoted_names(arg);
      const std::string bare = trimmed(arg);
      if (names.empty() && !bare.empty() && std::all_of(bare.begin(), bare.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
          })) {
        const std::regex constant("(?:const|let)\\s+" + bare + "\\s*=([^;\\n]*)");
        std::smatch m;
        if (std::regex_search(src, m, constant)) names = quoted_names(m[1].str());
      }
      if (names.empty()) out.unread.push_back(key + ": invoke(" + std::string(arg));
      for (auto& n : names) out.commands.emplace(n, key);
    }
  }
  return out;
}

}  // namespace

TEST(CommandWalk, EveryCommandAPageCallsIsInTheTableWithItsHandler) {
  const PageCalls pages = page_calls();
  EXPECT_EQ(pages.unread, std::vector<std::string>{}) << "page calls whose command is not read";
  std::set<std::string> table;
  for (const auto& r : command_table()) table.insert(std::string(r.name));
  // The scan reads the pages at all: the login page's command and a command named through a
  // constant are among what it found.
  EXPECT_TRUE(pages.commands.contains("login"));
  EXPECT_TRUE(pages.commands.contains("receive_delivery"));
  std::vector<std::string> missing;
  for (const auto& [name, file] : pages.commands)
    if (!table.contains(name)) missing.push_back(name + " (" + file + ")");
  EXPECT_EQ(missing, std::vector<std::string>{}) << "commands the pages call that the dispatcher lacks";
  for (const auto& r : command_table()) EXPECT_TRUE(is_dispatchable(r.name)) << "no handler: " << r.name;
}

TEST(CommandWalk, EveryCommandOfTheTableIsCalledByAPageOrListedWithItsCaller) {
  const PageCalls pages = page_calls();
  std::vector<std::string> uncalled;
  std::vector<std::string> listed_but_called;
  for (const auto& r : command_table()) {
    const std::string name(r.name);
    const bool called = pages.commands.contains(name);
    if (!called && !kNotFromPages.contains(r.name)) uncalled.push_back(name);
    if (called && kNotFromPages.contains(r.name)) listed_but_called.push_back(name);
  }
  EXPECT_EQ(uncalled, std::vector<std::string>{}) << "commands no page calls";
  EXPECT_EQ(listed_but_called, std::vector<std::string>{})
      << "listed as not called by the pages, yet a page calls them";
  std::set<std::string_view> table;
  for (const auto& r : command_table()) table.insert(r.name);
  for (auto name : kNotFromPages) EXPECT_TRUE(table.contains(name)) << "listed but not in the table: " << name;
}

// The reads without arguments answer their value, never a database error or "not found", on a
// fresh database and a logged-in owner.
TEST(CommandWalk, ArgumentFreeReadsAnswerOnAFreshDatabase) {
  test::DispatcherEnv env;
  env.login("owner");
  for (const auto& r : command_table()) {
    const std::string name(r.name);
    if (!name.starts_with("get_") || r.key_count > 0) continue;
    auto v = env.call(r.name);
    EXPECT_TRUE(v.has_value()) << name << ": " << v.error().dump();
  }
}
