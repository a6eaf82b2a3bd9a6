// Dates and times as text: the one place that calls strftime.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace mirelva::util {

// strftime of `t` in UTC into a caller's buffer, without allocating (usable from a fatal-signal
// handler); the length written, 0 when it does not fit.
std::size_t format_utc(char* out, std::size_t size, std::time_t t, const char* format) noexcept;

// strftime of `t` in UTC / in the local time zone.
std::string format_utc(std::time_t t, const char* format);
std::string format_local(std::time_t t, const char* format);

// "%Y-%m-%d %H:%M:%S" in local time: the form of the timestamps the records store and compare.
std::string local_date_time(std::time_t t);
// local_date_time of the current time.
std::string now_local();
// Today's local calendar date, "%Y-%m-%d".
std::string today_local();
// Whether the whole text is a date of the calendar as "%Y-%m-%d" (four-digit year, two-digit
// month and day): "2025-02-29" and "2025-03-01 10:00:00" are not. Such texts compare as dates.
bool is_calendar_date(std::string_view s);
// A date read as year-month-day with the month and day of one or two digits (and a year of up to
// six) that names a real day, read as a whole: {year, month, day}, which compare as dates; none
// for any other text.
std::optional<std::tuple<int, int, int>> read_calendar_date(std::string_view s);

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT": English names whatever the process locale.
std::string http_date(std::time_t t);

}  // namespace mirelva::util
