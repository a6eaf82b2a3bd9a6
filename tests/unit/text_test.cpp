// The ASCII text helpers and the time formatter shared by the services and the LAN server.
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "util/time_text.h"

using namespace mirelva::util;

TEST(TextTest, Trimming) {
  struct Case {
    std::string in, ascii, blanks;
  };
  // trim_ascii strips all six ASCII white-space characters, trim_blanks only spaces and tabs. In
  // the third row trim_blanks therefore takes the outer tabs and stops at the newlines.
  std::vector<Case> cases = {
      {"", "", ""},
      {"  it  ", "it", "it"},
      {"\t\n\r\f\vit\v\f\r\n\t", "it", "\n\r\f\vit\v\f\r\n"},
      {" a b ", "a b", "a b"},
      {"\xc2\xa0it\xc2\xa0", "\xc2\xa0it\xc2\xa0", "\xc2\xa0it\xc2\xa0"},  // no-break space is not ASCII
      {" \t ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii(c.in), c.ascii) << debug_quote(c.in);
    EXPECT_EQ(trim_blanks(c.in), c.blanks) << debug_quote(c.in);
  }
}

TEST(TextTest, LowerCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE: Application/JSON"), "content-type: application/json");
  // The characters @, [, ` and { sit just outside A-Z and a-z, so a range that is off by one shows
  // up here.
  EXPECT_EQ(ascii_lower("ÀÉÌ Perché @[`{"), "ÀÉÌ perché @[`{");
  EXPECT_EQ(ascii_lower('Z'), 'z');
  // This is the lead byte of a two-byte UTF-8 character; changing it would corrupt the text.
  EXPECT_EQ(ascii_lower('\xc3'), '\xc3');
}

TEST(TextTest, DebugQuote) {
  struct Case {
    std::string in, out;
  };
  // The row with \0 passes its length, since a string built from the bare literal would end at the
  // NUL.
  std::vector<Case> cases = {
      {"", R"("")"},
      {"Perché", R"("Perché")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x80\xc2\x9f", R"("\u{80}\u{9f}")"},  // C1 controls
      {"\xc2\xa0\xc2", "\"\xc2\xa0\xc2\""},       // no-break space and a lone lead byte stay
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out);
}

TEST(TextTest, PlainNumbersHaveNoExponentAndNoTrailingZero) {
  struct Case {
    double v;
    const char* text;
  };
  // The long fractions need 16 and 17 significant digits to read back as the same double, while
  // 1e-7 and 1e20 are values that default formatting would write with an exponent.
  for (const auto& c : std::vector<Case>{{10.0, "10"},
                                         {9.5, "9.5"},
                                         {-2.5, "-2.5"},
                                         {0.0, "0"},
                                         {9.998999999999999, "9.998999999999999"},
                                         {1e-7, "0.0000001"},
                                         {1e20, "100000000000000000000"},
                                         {0.1 + 0.2, "0.30000000000000004"}})
    EXPECT_EQ(plain_number(c.v), c.text) << c.text;
}

TEST(TimeTextTest, HttpDateAndUtcFormats) {
  const std::time_t t = 784111777;  // 1994-11-06 08:49:37 UTC, a Sunday
  EXPECT_EQ(http_date(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_utc(t, "%Y-%m-%dT%H-%M-%S"), "1994-11-06T08-49-37");
  char small[8];
  // The date takes 10 characters plus the terminating NUL, so 8 bytes give 0 and 16 are enough;
  // the returned count leaves the NUL out.
  EXPECT_EQ(format_utc(small, sizeof small, t, "%Y-%m-%d"), 0u);  // does not fit
  char fits[16];
  ASSERT_EQ(format_utc(fits, sizeof fits, t, "%Y-%m-%d"), 10u);
  EXPECT_EQ(std::string(fits), "1994-11-06");
}

TEST(TimeTextTest, LocalDateTimeFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  const std::time_t t = 784111777;
  // In a POSIX zone string the sign counts hours west of UTC, so CET-1 is one hour ahead and 08:49
  // becomes 09:49.
  for (auto [tz, text] : {std::pair{"UTC0", "1994-11-06 08:49:37"}, std::pair{"CET-1", "1994-11-06 09:49:37"}}) {
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(local_date_time(t), text) << tz;
  }
  // The zone belongs to the whole process, so it is put back for later tests. An unset TZ is
  // removed again, as an empty one would mean something else.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(TimeTextTest, CalendarDates) {
  // 2000 is a leap year because 400 divides it; 1900, in the list below, is not.
  for (const char* s : {"2025-01-31", "2024-02-29", "2000-02-29", "0001-12-01"}) EXPECT_TRUE(is_calendar_date(s)) << s;
  for (const char* s : {"", "2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31", "2025-1-05",
                        "2025-01-01 10:00:00", "01/01/2025", "2025-01-0a", "+025-01-01"})
    EXPECT_FALSE(is_calendar_date(s)) << s;
  EXPECT_TRUE(is_calendar_date(today_local()));
}

// The loose reading takes a month and day of one digit and a longer year, and still only real days.
TEST(TimeTextTest, LooseCalendarDates) {
  using Day = std::tuple<int, int, int>;
  const std::pair<const char*, Day> read[] = {{"2025-01-31", {2025, 1, 31}},
                                              {"2025-3-5", {2025, 3, 5}},
                                              {"2024-2-29", {2024, 2, 29}},
                                              {"12025-12-01", {12025, 12, 1}}};
  for (const auto& [s, day] : read) EXPECT_EQ(read_calendar_date(s), std::optional<Day>(day)) << s;
  // A five-digit year is read above, but seven digits are refused here, as are a three-digit
  // month, a sign and trailing text.
  for (const char* s : {"", "2025-2-29", "2025-13-1", "2025-001-01", "2025-01-01 10:00", "2025-01-", "-2025-01-01",
                        "1234567-01-01", "2025/01/01"})
    EXPECT_FALSE(read_calendar_date(s)) << s;
  // Tuples compare as numbers, so September comes before October; as text, "2025-9-30" would sort
  // after "2025-10-1".
  EXPECT_LT(*read_calendar_date("2025-9-30"), *read_calendar_date("2025-10-1"));
}
