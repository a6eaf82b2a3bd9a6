// The home page's figures: the six key figures, the alerts and the five charts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/payload.h"

namespace mirelva::models {

// The key figures; `stock_quantity` sums lots of every unit of measure.
struct DashboardKpis {
  int64_t lots_in_stock = 0;
  double stock_quantity = 0;
  int64_t deliveries_this_month = 0;
  int64_t sales_this_month = 0;
  int64_t productions_this_month = 0;
  int64_t lots_needing_action = 0;
};
MIRELVA_PAYLOAD(DashboardKpis, lots_in_stock, stock_quantity, deliveries_this_month, sales_this_month,
                productions_this_month, lots_needing_action);

// One month of a series: its "YYYY-MM" label and the records of that month.
struct ChartPoint {
  std::string label;
  int64_t value = 0;
};
MIRELVA_PAYLOAD(ChartPoint, label, value);

// The stock of one food category ("Altro" for foods without one).
struct CategoryPoint {
  std::string label;
  double value = 0;
};
MIRELVA_PAYLOAD(CategoryPoint, label, value);

// One entry of the alert banner; `target_tab` is written as null when absent.
struct DashboardAlert {
  std::string severity;
  std::string category;
  std::string title;
  int64_t count = 0;
  std::string target_page;
  std::optional<std::string> target_tab;
};
MIRELVA_PAYLOAD(DashboardAlert, severity, category, title, count, target_page, target_tab);

struct DashboardCharts {
  std::vector<ChartPoint> sales_per_month;
  std::vector<ChartPoint> deliveries_per_month;
  std::vector<ChartPoint> productions_per_month;
  std::vector<CategoryPoint> warehouse_by_category;
  int64_t temp_in_range = 0;
  int64_t temp_out_of_range = 0;
};
MIRELVA_PAYLOAD(DashboardCharts, sales_per_month, deliveries_per_month, productions_per_month, warehouse_by_category,
                temp_in_range, temp_out_of_range);

}  // namespace mirelva::models
