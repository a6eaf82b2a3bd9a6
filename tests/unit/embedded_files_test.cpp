/*
 * Compares the tables of embedded files with the folders on disk they mirror, then checks how a
 * table is searched. The folder comparison runs both ways, for the fixture table and for the
 * application's own. The lookup tests use the fixture alone: get() takes a key exactly as stored,
 * while resolve() turns a request path into a key and falls back to the index page. The last tests
 * cover the content type taken from a key and the refusal of streams that do not decompress to
 * their recorded size.
 */
#include "shell/core/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "source_paths.h"

namespace mirelva::test {
// Declared by hand here, so the definition has to keep this name and namespace or the test will
// not link.
const shell::EmbeddedFiles& embedded_fixture_files();
}

using namespace mirelva;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are on disk. An empty file and one that cannot be opened
// both give an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of `dir` comes back from `files` byte for byte under "/" + its relative path, and
// the table holds nothing else.
void expect_table_matches_folder(const shell::EmbeddedFiles& files, const fs::path& dir) {
  std::set<std::string> on_disk;
  // A missing folder counts as an empty one, and the table must then be empty too; the iterator
  // would throw on it.
  if (fs::exists(dir))
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      // Folders have no entry of their own, but the iterator still descends into them.
      if (!e.is_regular_file()) continue;
      // generic_string() joins with "/" on every platform, as the keys do: pages/home/home.html
      // under `dir` becomes "/pages/home/home.html".
      std::string key = "/" + fs::relative(e.path(), dir).generic_string();
      on_disk.insert(key);
      auto bytes = files.get(key);
      // A fatal failure leaves only this helper: the comparison of the two sets is skipped, and
      // the calling test carries on.
      ASSERT_TRUE(bytes) << key;
      EXPECT_EQ(*bytes, read_file(e.path())) << key;
    }
  // The walk above finds entries that are missing or changed; only comparing the sets finds a key
  // with no file behind it.
  std::set<std::string> in_table;
  for (uint32_t i = 0; i < files.size(); ++i) in_table.insert(std::string(files.entry(i).key));
  EXPECT_EQ(in_table, on_disk);
}

}  // namespace

TEST(EmbeddedFiles, FixtureTableHoldsEveryFileUnchanged) {
  expect_table_matches_folder(test::embedded_fixture_files(), test::embedded_fixture_source_dir());
}

TEST(EmbeddedFiles, ApplicationTableHoldsEveryFileOfUi) {
  expect_table_matches_folder(shell::ui_files(), test::ui_source_dir());
}

TEST(EmbeddedFiles, GetIsExactAndCaseSensitive) {
  const auto& f = test::embedded_fixture_files();
  EXPECT_TRUE(f.get("/main.js"));
  EXPECT_TRUE(f.get("/empty.txt"));
  // An empty file is a hit with empty contents, which callers must keep apart from a miss.
  EXPECT_EQ(*f.get("/empty.txt"), "");
  for (const char* miss : {"/Main.js", "main.js", "/main.js/", "/main.j", "/main.jss", "", "/", "/pages/home",
                           "//main.js", "/assets/sounds/start%20sound.mp3"})
    EXPECT_FALSE(f.get(miss)) << miss;
  // The key holds a real space. The "%20" form misses above because decoding belongs to resolve(),
  // not to get().
  EXPECT_TRUE(f.get("/assets/sounds/start sound.mp3"));
}

// A path is decoded, loses at most one trailing "/" and gains a leading one if it has none. It is
// then tried as it stands, with ".html" and with "/index.html"; if nothing matches, the main page
// answers, so an unknown path is no error. "/main.js//" becomes "/main.js/", which is no key, and
// ends at "/index.html".
TEST(EmbeddedFiles, ResolveFollowsTheRequestRules) {
  const auto& f = test::embedded_fixture_files();
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/pages/home/home.html", "/pages/home/home.html", "text/html"},
      {"/pages/home/home.html/", "/pages/home/home.html", "text/html"},  // one trailing "/" dropped
      {"/pages/home/home", "/pages/home/home.html", "text/html"},        // ".html" fallback
      {"/pages/docs", "/pages/docs/index.html", "text/html"},            // "/index.html" fallback
      {"/pages/docs/", "/pages/docs/index.html", "text/html"},
      {"/pages/nowhere/", "/index.html", "text/html"},  // unknown page folder
      {"/pages/home/home.js", "/pages/home/home.js", "text/javascript"},
      {"/main.js", "/main.js", "text/javascript"},
      {"/Main.js", "/index.html", "text/html"},  // keys are case-sensitive
      {"/styles/common.css", "/styles/common.css", "text/css"},
      {"/assets/imgs/print-csv-icon.webp", "/assets/imgs/print-csv-icon.webp", "image/webp"},
      {"/assets/sounds/start%20sound.mp3", "/assets/sounds/start sound.mp3", "audio/mpeg"},  // escapes decoded
      {"/scripts%2Fi18n.js", "/scripts/i18n.js", "text/javascript"},
      {"/main.js%", "/index.html", "text/html"},  // a lone "%" stays literal
      {"/main.js%zz", "/index.html", "text/html"},
      {"/main.js//", "/index.html", "text/html"},  // only one "/" is dropped
      {"main.js", "/main.js", "text/javascript"},
      {"/empty.txt", "/empty.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    auto a = f.resolve(c.path);
    // The answer names the key that was served, not the path asked for, so a fallback can be told
    // from a direct hit.
    EXPECT_EQ(a.key, c.key) << "path: " << c.path;
    EXPECT_EQ(a.content_type, c.type) << "path: " << c.path;
    EXPECT_EQ(a.bytes, *f.get(c.key)) << "path: " << c.path;
  }
}

// No table is involved: the type comes from the key's text. Case is ignored here, unlike in key
// lookup, and a dot in a folder name does not count.
TEST(EmbeddedFiles, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},
      {"/a.css", "text/css"},
      {"/a.js", "text/javascript"},
      {"/a.json", "application/json"},
      {"/a.png", "image/png"},
      {"/a.PNG", "image/png"},
      {"/a.webp", "image/webp"},
      {"/a.svg", "image/svg+xml"},
      {"/a.ttf", "font/ttf"},
      {"/a.otf", "font/otf"},
      {"/a.woff2", "font/woff2"},
      {"/a.mp3", "audio/mpeg"},
      {"/a.ico", "image/vnd.microsoft.icon"},
      {"/a", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/a.bin", "application/octet-stream"},
  };
  for (auto [key, type] : cases) EXPECT_EQ(shell::content_type_for(key), type) << key;
}

TEST(EmbeddedFiles, DamagedStreamGivesNothing) {
  const auto& f = test::embedded_fixture_files();
  const auto* e = f.find("/big.txt");
  // Fatal because `e` is dereferenced right below.
  ASSERT_TRUE(e);
  EXPECT_FALSE(shell::brotli_decompress(e->data, e->size / 2, e->raw_size));
  // The stream is whole here, but the announced size is one byte short; output that does not fit
  // is refused, not cut.
  EXPECT_FALSE(shell::brotli_decompress(e->data, e->size, e->raw_size - 1));
  EXPECT_GT(e->raw_size, e->size * 2);  // text really is compressed
}
