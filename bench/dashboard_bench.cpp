// The home page's three commands on the ten-year kitchen (bench/kitchen), each answered through
// the dispatcher on the caller's thread as the JSON text the page receives, with today pinned to
// the kitchen's last day so that the month window holds a full year of records.
// bench/dashboard_vs_shell.sh runs them beside the same SQL in the sqlite3 shell on the same file.
//
// Registered only when MIRELVA_DASHBOARD_DB names the kitchen. The file is opened read-only
// (an SQLite URI with mode=ro): the benchmark may run on a file that others read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/platform.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "services/dashboard_service.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

struct DashboardKitchen : bench::FileApp {
  explicit DashboardKitchen(const std::string& file) : FileApp(read_only(file)) {
    using namespace std::chrono;
    services::dashboard_service::today_source() = [] {
      return services::dashboard_service::Date{year{2025}, month{12}, day{31}};
    };
  }
};

DashboardKitchen& kitchen(const std::string& file) {
  static DashboardKitchen k(file);
  return k;
}

void run_command(benchmark::State& state, const std::string& file, const char* command) {
  auto& k = kitchen(file);
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k.dispatcher->answer(command, commands::Arguments(models::Json::object()));
    if (!r || r->text.empty()) {
      state.SkipWithError(r ? "empty answer" : r.error().dump().c_str());
      break;
    }
    bytes = r->text.size();
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

[[maybe_unused]] const bool registered = [] {
  const char* file = std::getenv("MIRELVA_DASHBOARD_DB");
  if (!file || !*file) return false;
  const std::string path = file;
  for (const char* command : {"get_dashboard_kpis", "get_dashboard_alerts", "get_dashboard_charts"})
    benchmark::RegisterBenchmark((std::string("BM_Dashboard/") + command).c_str(),
                                 [path, command](benchmark::State& s) { run_command(s, path, command); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
