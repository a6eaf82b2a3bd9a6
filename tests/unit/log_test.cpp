/*
 * Writes through the log functions into a file in a temporary folder and reads the lines back. The
 * functions take no handle and share one open log, so each test opens it on its own folder,
 * writes, reads, and closes it before checking. The tests cover the line format, the size limit
 * both at opening and while writing, and the escaping that keeps each message on one line.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/temp_env.h"

using namespace mirelva;

TEST(LogTest, LineFormatAndLevels) {
  test::TempDir dir;
  ASSERT_TRUE(log::open(dir.path()));
  log::info("mirelva_lib", "ciao {}", 1);
  log::warn("mirelva_lib::x", "attenzione");
  log::error("mirelva_lib::errors", "errore");
  // Debug lines are dropped: four calls, three lines.
  log::debug("mirelva_lib", "scartata");
  auto lines = test::log_lines();
  log::close();
  ASSERT_EQ(lines.size(), 3u);
  std::regex shape(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[mirelva_lib\]\[INFO\] ciao 1$)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[mirelva_lib::x][WARN] attenzione"));
  EXPECT_TRUE(lines[2].ends_with("[mirelva_lib::errors][ERROR] errore"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mirelva-logs.log"));
}

TEST(LogTest, FileAtLimitIsReplacedAtOpen) {
  test::TempDir dir;
  {
    // The inner block closes the stream, so the file has its full size on disk before the log
    // looks at it. A size equal to the limit is already too large to keep.
    std::ofstream f(dir.path() / "mirelva-logs.log");
    f << std::string(log::kMaxFileSize, 'x');
  }
  ASSERT_TRUE(log::open(dir.path()));
  log::info("mirelva_lib", "nuovo");
  auto lines = test::log_lines();
  log::close();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("nuovo"));
}

TEST(LogTest, FileBelowLimitIsKeptAndRestartedWithTheLineThatDidNotFit) {
  test::TempDir dir;
  const auto path = dir.path() / "mirelva-logs.log";
  {
    std::ofstream f(path);
    // With the line break the file holds the limit less 99 bytes. The first line, 48 bytes with
    // its break, fits in that room; the second, with 80 letters after a 42-byte prefix, does not.
    f << std::string(log::kMaxFileSize - 100, 'x') << "\n";
  }
  ASSERT_TRUE(log::open(dir.path()));
  log::info("mirelva_lib", "corta");  // ~50 bytes: fits
  // A restarted file would hold only the short line, so this size shows that the old contents were
  // kept.
  EXPECT_GT(std::filesystem::file_size(path), log::kMaxFileSize - 100);
  log::info("mirelva_lib", "{}", std::string(80, 'y'));  // would pass the limit
  auto lines = test::log_lines();
  log::close();
  // Restarting drops everything written before, the short line included, and the line that did not
  // fit becomes the first.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(std::string(80, 'y')));
  EXPECT_LE(std::filesystem::file_size(path), log::kMaxFileSize);
}

// A value with line breaks or other control characters cannot start a line of its own.
TEST(LogTest, ControlCharactersInValuesAreEscaped) {
  test::TempDir dir;
  ASSERT_TRUE(log::open(dir.path()));
  const struct {
    std::string value, logged;
  } cases[] = {
      {"mario\n[2025-01-01][00:00:00][mirelva_lib][INFO] Login admin",
       "mario\\n[2025-01-01][00:00:00][mirelva_lib][INFO] Login admin"},
      {"a\r\nb", "a\\r\\nb"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"tab\tbell\adel\x7f", "tab\\tbell\\u0007del\\u007f"},
      {"àèì \\n resta", "àèì \\n resta"},
      // C1 controls and the Unicode line and paragraph separators, which some readers break on.
      {"nel\u0085riga csi\u009b", "nel\\u0085riga csi\\u009b"},
      {"ls\u2028ps\u2029fine", "ls\\u2028ps\\u2029fine"},
      // Neighbours that are not separators stay as they are.
      {"\u00a0\u00a9\u2027\u202a\u2026", "\u00a0\u00a9\u2027\u202a\u2026"},
      // Cut sequences at the end are not read past the text.
      {"fine\xc2", "fine\xc2"},
      {"fine\xe2\x80", "fine\xe2\x80"},
  };
  for (const auto& c : cases) log::info("mirelva_lib", "Utente: {}", c.value);
  // This call takes finished text instead of a format and its values; the same escaping applies.
  log::write(log::Level::Warn, "mirelva_lib", "pagina\nriga falsa");
  auto lines = test::log_lines();
  log::close();
  // Fatal because the loop pairs line i with case i, which holds only if each message made exactly
  // one line.
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(test::log_message(lines[i]), "Utente: " + cases[i].logged);
  EXPECT_EQ(test::log_message(lines.back()), "pagina\\nriga falsa");
}
