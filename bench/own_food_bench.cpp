// Recipes and own production on the synthetic ten-year kitchen (bench/kitchen), through the
// dispatcher as the pages call them, answered on the caller's thread as the JSON text the page
// receives. The kitchen file is named by MIRELVA_KITCHEN_DB and only read; without it the
// benchmarks are skipped. bench/own_food_vs_shell.sh runs them beside the same statements in the
// sqlite3 shell on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

// The application around a pool on the kitchen file.
struct KitchenEnv {
  explicit KitchenEnv(const std::string& path) {
    log::open(logs.path());
    auto pool = db::Pool::open(path);
    if (!pool) throw std::runtime_error(pool.error().message);
    app.state = std::make_shared<app::AppState>(*pool);
    app.i18n = std::make_shared<app::I18nState>("it");
    app.events = &events;
    dispatcher = std::make_unique<commands::Dispatcher>(app);
  }
  ~KitchenEnv() {
    app.state->pool->close();
    log::close();
  }
  test::TempDir logs;
  app::RecordingEventSink events;
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

KitchenEnv* kitchen() {
  static std::unique_ptr<KitchenEnv> env = []() -> std::unique_ptr<KitchenEnv> {
    const char* path = std::getenv("MIRELVA_KITCHEN_DB");
    if (!path) return nullptr;
    return std::make_unique<KitchenEnv>(path);
  }();
  return env.get();
}

void run(benchmark::State& state, const char* command, commands::Json args = commands::Json::object()) {
  auto* k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k->dispatcher->answer(command, commands::Arguments(args));
    if (!r) return state.SkipWithError(r.error().dump().c_str());
    bytes = r->text.size();
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Kitchen_GetRecipes(benchmark::State& state) { run(state, "get_recipes"); }
void BM_Kitchen_GetAvailableIngredients(benchmark::State& state) { run(state, "get_available_ingredients"); }

}  // namespace

BENCHMARK(BM_Kitchen_GetRecipes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_GetAvailableIngredients)->Unit(benchmark::kMillisecond);
