#include "util/time_text.h"

#include <fmt/format.h>

namespace mirelva::util {

std::size_t format_utc(char* out, std::size_t size, std::time_t t, const char* format) noexcept {
  std::tm tm{};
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

std::string http_date(std::time_t t) {
  // strftime's %a and %b follow LC_TIME, which the desktop takes from the user's environment.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace mirelva::util
