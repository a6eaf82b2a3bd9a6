// The maintenance and sanitization lists through the dispatcher on the ten-year kitchen
// (bench/kitchen): each answered on the caller's thread as the JSON text the page receives.
// MIRELVA_KITCHEN_DB names the kitchen file, opened as it is (read only by these lists); without
// it these benchmarks are skipped. bench/assets_vs_shell.sh runs them beside the same SQL in the
// sqlite3 shell on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/startup.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"

using namespace mirelva;

namespace {

struct KitchenApp {
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  explicit KitchenApp(const std::string& file) {
    auto pool = db::Pool::open(file);
    if (!pool) throw std::runtime_error(pool.error().message);
    app.state = std::make_shared<commands::AppState>(*pool);
    app.i18n = std::make_shared<commands::I18nState>("it");
    dispatcher = std::make_unique<commands::Dispatcher>(app);
  }
};

KitchenApp* kitchen() {
  static std::unique_ptr<KitchenApp> k = [] {
    const char* file = std::getenv("MIRELVA_KITCHEN_DB");
    return file ? std::make_unique<KitchenApp>(file) : nullptr;
  }();
  return k.get();
}

void run_list(benchmark::State& state, const char* command) {
  auto* k = kitchen();
  if (!k) {
    state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k->dispatcher->answer(command);
    if (!r || !r->text.starts_with("[")) {
      state.SkipWithError("unexpected answer");
      break;
    }
    bytes = r->text.size();
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Assets_GetMaintenanceLogs(benchmark::State& s) { run_list(s, "get_maintenance_logs"); }
void BM_Assets_GetMaintenancePlans(benchmark::State& s) { run_list(s, "get_maintenance_plans"); }
BENCHMARK(BM_Assets_GetMaintenanceLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assets_GetMaintenancePlans)->Unit(benchmark::kMillisecond);
void BM_Assets_GetSanitizationLogs(benchmark::State& s) { run_list(s, "get_sanitization_logs"); }
BENCHMARK(BM_Assets_GetSanitizationLogs)->Unit(benchmark::kMillisecond);

}  // namespace
