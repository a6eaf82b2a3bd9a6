/*
 * Formats times through strftime and checks calendar dates by hand. The string versions use a
 * 128-byte buffer and give an empty string when the time cannot be converted or the text does not
 * fit. is_calendar_date tests the strict shape first and leaves the question of a real day to
 * read_calendar_date.
 */
#include "util/time_text.h"

#include <fmt/format.h>

namespace mirelva::util {

std::size_t format_utc(char* out, std::size_t size, std::time_t t, const char* format) noexcept {
  std::tm tm{};
  // Fails when the year does not fit in the tm field.
  if (!gmtime_r(&t, &tm)) return 0;
  return std::strftime(out, size, format, &tm);
}

std::string format_utc(std::time_t t, const char* format) {
  char buf[128];
  return std::string(buf, format_utc(buf, sizeof buf, t, format));
}

std::string format_local(std::time_t t, const char* format) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[128];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

std::string local_date_time(std::time_t t) { return format_local(t, "%Y-%m-%d %H:%M:%S"); }

std::string now_local() { return local_date_time(std::time(nullptr)); }

std::string today_local() { return format_local(std::time(nullptr), "%Y-%m-%d"); }

namespace {
// The month is checked before it indexes the table. February has 29 days in 2000 but 28 in 1900,
// which is divisible by 100 and not by 400.
bool is_real_day(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}
}  // namespace

bool is_calendar_date(std::string_view s) {
  // The length test comes first, so the fixed positions below are within the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return read_calendar_date(s).has_value();
}

std::optional<std::tuple<int, int, int>> read_calendar_date(std::string_view s) {
  // Advances i past the digits it reads and fails if there are none. The digit limit also keeps
  // the sum within an int.
  auto number = [&](std::size_t& i, std::size_t max_digits, int& out) {
    std::size_t start = i;
    out = 0;
    while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
    return i > start;
  };
  std::size_t i = 0;
  int y = 0, m = 0, d = 0;
  // A seventh year digit is left unread and then fails the '-' test.
  if (!number(i, 6, y) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!number(i, 2, m) || i >= s.size() || s[i++] != '-') return std::nullopt;
  // "2025-03-01 10:00:00" stops at index 10 of 19 and is refused as trailing text.
  if (!number(i, 2, d) || i != s.size()) return std::nullopt;
  if (!is_real_day(y, m, d)) return std::nullopt;
  return std::tuple{y, m, d};
}

std::string http_date(std::time_t t) {
  // strftime's %a and %b follow LC_TIME, which the desktop takes from the user's environment.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  // For November 1994 tm_mon is 10, giving "Nov", and tm_year is 94, giving 1994.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace mirelva::util
