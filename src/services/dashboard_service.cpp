/*
 * Computes the home page's key figures, alerts and twelve-month charts from counting queries in
 * the repositories. The current date comes from one replaceable source, and the query bounds and
 * month labels are derived from it as text. Key figures and charts each run inside one transaction
 * that finishes with the stock sums, because reading those also ends the transaction. The alerts
 * use a plain pooled connection and pass through a helper that drops zero counts. Monthly counts
 * are matched to months by label text, so the labels built here and those of the queries must keep
 * the same format.
 */
#include "services/dashboard_service.h"

#include <fmt/format.h>

#include <ctime>
#include <unordered_map>

#include "repositories/delivery_document_repository.h"
#include "repositories/document_repository.h"
#include "repositories/inventory_repository.h"
#include "repositories/lot_repository.h"
#include "repositories/maintenance_log_repository.h"
#include "repositories/own_food_repository.h"
#include "repositories/sale_repository.h"
#include "repositories/sanitization_repository.h"
#include "repositories/temperature_incident_repository.h"
#include "repositories/temperature_log_repository.h"

namespace mirelva::services::dashboard_service {
namespace {
namespace repo = repositories;
using namespace std::chrono;

// Look-ahead windows in days from today. The title of the upcoming documents' alert spells out its
// 30 in the text, so that wording has to change together with the first constant.
constexpr int kDocumentDays = 30;
constexpr int kAssetDays = 7;
constexpr int kLotDays = 21;

Date system_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0: 2025-03-09 arrives as 125, 2 and 9.
  return Date{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
              day{static_cast<unsigned>(tm.tm_mday)}};
}

// The month this month plus the series' eleven months before it, as the queries' start and the
// label of the current month.
struct Window {
  Date start;
  std::string start_text;
  std::string current;
};
// Reads today once, so the query start and the current label cannot fall on two sides of midnight.
// For 2025-03-15 it gives the start 2024-04-01 and the label 2025-03.
Window month_window() {
  const Date today = local_today();
  const Date start = series_start(today);
  return {start, date_text(start), month_label(today)};
}

// The lots in stock added up from the kept sums on, read last in the caller's read transaction;
// the sums reached on the way are kept in that transaction, when the file has not changed since it
// began (otherwise the write is refused and nothing is kept: the answer stands either way).
Result<repo::inventory_repository::StockSumsRead> read_stock_sums(db::Tx& tx) {
  auto read = TRY(repo::inventory_repository::read_stock_sums(tx.conn()));
  // With nothing to keep, or when the write is refused, control falls to the rollback. The
  // commit's result is dropped because the sums already read stand without it. On both paths the
  // transaction is over afterwards, so a caller must run its other queries first.
  if (!read.to_keep.empty() && repo::inventory_repository::keep_stock_sums(tx.conn(), read.to_keep)) {
    (void)tx.commit();
    return read;
  }
  (void)tx.rollback();
  return read;
}

// A month may have no point in a query's series; its count is then 0, not an error.
int64_t value_of(const std::vector<models::ChartPoint>& series, const std::string& label) {
  for (const auto& p : series)
    if (p.label == label) return p.value;
  return 0;
}

}  // namespace

// The function-local static is created on first use and handed out by reference, so assigning to
// it changes what local_today answers from then on.
std::function<Date()>& today_source() {
  static std::function<Date()> source;
  return source;
}

Date local_today() {
  const auto& source = today_source();
  return source ? source() : system_today();
}

// Goes through the serial day count, so month and year ends carry over: 2025-12-28 plus 7 is
// 2026-01-04.
Date add_days(Date d, int days) { return Date{sys_days{d} + std::chrono::days{days}}; }

Date add_months(Date d, int n) {
  // Moving only year and month lets the year carry without forming a date such as 02-31; the day
  // is clamped afterwards. 2024-12-31 plus 2 gives 2025-02, whose last day is 28, so the answer is
  // 2025-02-28.
  const year_month ym = year_month{d.year(), d.month()} + months{n};
  const day last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
  return Date{ym.year(), ym.month(), d.day() > last ? last : d.day()};
}

// Zero padding to a fixed width makes text order equal to date order for four-digit years.
std::string date_text(Date d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::string month_label(Date d) {
  return fmt::format("{:04d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

// Eleven months back plus the current one make twelve. A clamped day does no harm, since it is
// replaced by 1: 2025-03-31 goes to 2024-04-30 and then to 2024-04-01.
Date series_start(Date today) {
  const Date back = add_months(today, -11);
  return Date{back.year(), back.month(), day{1}};
}

void push_alert(std::vector<models::DashboardAlert>& alerts, std::string_view severity, std::string_view category,
                std::string title, int64_t count, std::string_view target_page,
                std::optional<std::string_view> target_tab) {
  // get_alerts formats a title and calls this without testing for zero; this line is what keeps
  // empty checks off the page.
  if (count <= 0) return;
  alerts.push_back(models::DashboardAlert{
      std::string(severity), std::string(category), std::move(title), count, std::string(target_page),
      target_tab ? std::optional<std::string>(std::string(*target_tab)) : std::nullopt});
}

std::vector<models::ChartPoint> fill_month_series(Date start, const std::vector<models::ChartPoint>& rows) {
  std::unordered_map<std::string, int64_t> by_label;
  for (const auto& r : rows) by_label[r.label] = r.value;
  std::vector<models::ChartPoint> out;
  out.reserve(12);
  for (int i = 0; i < 12; ++i) {
    // With start 2024-04-01 the labels run from 2024-04 at i = 0 to 2025-03 at i = 11.
    std::string label = month_label(add_months(start, i));
    auto it = by_label.find(label);
    const int64_t value = it == by_label.end() ? 0 : it->second;
    out.push_back({std::move(label), value});
  }
  return out;
}

Result<models::DashboardKpis> get_kpis(db::Pool& pool) {
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  const int64_t needing_action = TRY(repo::lot_repository::count_lots_needing_action(c));
  const Window w = month_window();
  // The same monthly queries as in get_charts, so on the same data these figures equal the last
  // points of the charts; value_of picks the current month out of each series.
  const auto sales = TRY(repo::sale_repository::count_sales_per_month(c, w.start_text));
  const auto deliveries = TRY(repo::delivery_document_repository::count_delivery_documents_per_month(c, w.start_text));
  const auto productions = TRY(repo::own_food_repository::count_production_batches_per_month(c, w.start_text));
  // Has to stay the last query, since read_stock_sums commits or rolls back the transaction that c
  // belongs to.
  const auto stock = TRY(read_stock_sums(tx)).sums.all;
  return models::DashboardKpis{stock.lots,
                               stock.quantity,
                               value_of(deliveries, w.current),
                               value_of(sales, w.current),
                               value_of(productions, w.current),
                               needing_action};
}

Result<std::vector<models::DashboardAlert>> get_alerts(db::Pool& pool) {
  // One reading of today serves all the horizons. For 2025-03-28 they are 2025-04-04 for assets,
  // 2025-04-27 for documents and 2025-04-18 for lots.
  const Date today = local_today();
  const std::string today_text = date_text(today);
  const std::string asset_horizon = date_text(add_days(today, kAssetDays));
  const std::string document_horizon = date_text(add_days(today, kDocumentDays));
  const std::string lot_horizon = date_text(add_days(today, kLotDays));

  auto c = TRY(pool.acquire());
  std::vector<models::DashboardAlert> alerts;

  // Each alert opens the page and the tab that list what it counts: the documents' register, the
  // stored lots with their expiry dates.
  const auto docs = TRY(repo::document_repository::count_expiring_documents(*c, today_text, document_horizon));
  // Documents yield at most one alert. With 2 expired and 3 upcoming it is urgent, its title names
  // the 2 and its count is 5; with none expired it is a warning about the upcoming ones, dropped
  // when these are 0 too.
  if (docs.expired > 0)
    push_alert(alerts, "urgent", "documenti", fmt::format("{} documenti scaduti", docs.expired),
               docs.expired + docs.upcoming, "documents", "documents");
  else
    push_alert(alerts, "warning", "documenti", fmt::format("{} documenti in scadenza entro 30 g.", docs.upcoming),
               docs.upcoming, "documents", "documents");

  const int64_t sanitizations = TRY(repo::sanitization_repository::count_due_sanitization_logs(*c, asset_horizon));
  push_alert(alerts, "warning", "sanificazioni",
             fmt::format("{} sanificazioni da eseguire (entro {} g.)", sanitizations, kAssetDays), sanitizations,
             "assets", "sanitization-log");

  const int64_t maintenance = TRY(repo::maintenance_log_repository::count_due_maintenance_logs(*c, asset_horizon));
  push_alert(alerts, "warning", "manutenzioni", fmt::format("{} manutenzioni in scadenza", maintenance), maintenance,
             "assets", "maintenance-log");

  const int64_t incidents = TRY(repo::temperature_incident_repository::count_open_incidents(*c));
  push_alert(alerts, "urgent", "temperature", fmt::format("{} anomalie temperatura aperte", incidents), incidents,
             "temperature", "listAnomalies");

  const int64_t expiring = TRY(repo::lot_repository::count_expiring_lots(*c, today_text, lot_horizon));
  push_alert(alerts, "warning", "scadenze", fmt::format("{} lotti in scadenza (entro {} g.)", expiring, kLotDays),
             expiring, "lots-in", "storage");

  const int64_t needing_action = TRY(repo::lot_repository::count_lots_needing_action(*c));
  // Carries no tab, so the alert names only the page.
  push_alert(alerts, "warning", "gestione",
             fmt::format("{} lotti da gestire (bloccati/sospesi/richiamati)", needing_action), needing_action,
             "recalls", std::nullopt);

  const int64_t awaiting = TRY(repo::lot_repository::count_lots_awaiting_storage(*c));
  push_alert(alerts, "warning", "stoccaggio", fmt::format("{} alimenti in attesa di stoccaggio", awaiting), awaiting,
             "lots-in", "storage");
  return alerts;
}

Result<models::DashboardCharts> get_charts(db::Pool& pool) {
  const Window w = month_window();
  auto tx = TRY(pool.begin());
  auto& c = tx.conn();
  const auto sales = TRY(repo::sale_repository::count_sales_per_month(c, w.start_text));
  const auto deliveries = TRY(repo::delivery_document_repository::count_delivery_documents_per_month(c, w.start_text));
  const auto productions = TRY(repo::own_food_repository::count_production_batches_per_month(c, w.start_text));
  const auto compliance = TRY(repo::temperature_log_repository::get_range_compliance(c, w.start_text));
  // Read last for the same reason as in get_kpis: the transaction is finished once the sums are
  // back.
  auto by_category = repo::inventory_repository::stock_by_category(TRY(read_stock_sums(tx)));
  return models::DashboardCharts{fill_month_series(w.start, sales),
                                 fill_month_series(w.start, deliveries),
                                 fill_month_series(w.start, productions),
                                 std::move(by_category),
                                 compliance.in_range,
                                 compliance.out_of_range};
}

}  // namespace mirelva::services::dashboard_service
