// The home page's figures: key figures, alerts and charts. Reads only: each operation runs its
// queries one after the other on one pooled connection, without a transaction, and recomputes
// everything on every call. The first failing query ends the operation with its error.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "db/database.h"
#include "models/dashboard_models.h"

namespace mirelva::services::dashboard_service {

using Date = std::chrono::year_month_day;

// Where today comes from; by default the local calendar date of the system clock. Tests set it
// and restore the default (an empty function) afterwards.
std::function<Date()>& today_source();
// Today as the dashboard sees it.
Date local_today();

// `d` plus `days` calendar days (negative goes back).
Date add_days(Date d, int days);
// `d` plus `months` calendar months, the day kept and clamped to the target month's last day
// (2025-03-31 minus 11 months is 2024-04-30; 2025-01-31 minus 11 is 2024-02-29).
Date add_months(Date d, int months);
// "%Y-%m-%d".
std::string date_text(Date d);
// "YYYY-MM": the year with at least four digits, the month with two (SQLite's strftime('%Y-%m')).
std::string month_label(Date d);
// The first day of the twelve months that end with today's month: the first of the month eleven
// months back, so that the first month of a series is counted whole.
Date series_start(Date today);

// Appends the alert when `count` is above 0; otherwise adds nothing.
void push_alert(std::vector<models::DashboardAlert>& alerts, std::string_view severity, std::string_view category,
                std::string title, int64_t count, std::string_view target_page,
                std::optional<std::string_view> target_tab);

// Exactly twelve points, the month of `start` first: each month's value from `rows` (a later row
// of the same label wins), 0 where there is none; rows of other months are dropped.
std::vector<models::ChartPoint> fill_month_series(Date start, const std::vector<models::ChartPoint>& rows);

Result<models::DashboardKpis> get_kpis(db::Pool& pool);
// The checks in their fixed order (documents, sanitizations, maintenance, temperature incidents,
// lots close to expiry, lots needing action, lots awaiting storage), never reordered.
Result<std::vector<models::DashboardAlert>> get_alerts(db::Pool& pool);
Result<models::DashboardCharts> get_charts(db::Pool& pool);

}  // namespace mirelva::services::dashboard_service
