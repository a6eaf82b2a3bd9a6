// Gastronomy: get_menus and get_dishes_with_cost through the dispatcher on a file of 200 menus of
// 25 dishes and 2,000 recipes (MIRELVA_GASTRONOMY_DB, filled by bench/gastronomy_vs_shell.sh),
// and a plan of 20 dishes produced on the ten-year kitchen (MIRELVA_KITCHEN_DB) on a transaction
// that is rolled back, so the kitchen file is only read. Without its file a benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "services/company_service.h"
#include "services/gastronomy_service.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

bench::FileApp* env_of(const char* variable) {
  static std::unique_ptr<bench::FileApp> menus, kitchen;
  auto& slot = std::string(variable) == "MIRELVA_KITCHEN_DB" ? kitchen : menus;
  if (!slot) {
    const char* path = std::getenv(variable);
    if (!path) return nullptr;
    slot = std::make_unique<bench::FileApp>(path);
  }
  return slot.get();
}

void answer(benchmark::State& state, const char* command) {
  auto* e = env_of("MIRELVA_GASTRONOMY_DB");
  if (!e) return state.SkipWithError("MIRELVA_GASTRONOMY_DB names no file");
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = e->dispatcher->answer(command, commands::Arguments(commands::Json::object()));
    if (!r) return state.SkipWithError(r.error().dump().c_str());
    bytes = r->text.size();
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Gastronomy_GetMenus(benchmark::State& state) { answer(state, "get_menus"); }
void BM_Gastronomy_GetDishesWithCost(benchmark::State& state) { answer(state, "get_dishes_with_cost"); }

// Twenty dishes of 0.5 units, half of them semi-finished, for the kitchen's owner company: the
// recipes with the most ingredient rows among those whose ingredients have stock left for all
// twenty (taken in turn when fewer than twenty).
void BM_Kitchen_ProduceDishes20(benchmark::State& state) {
  auto* k = env_of("MIRELVA_KITCHEN_DB");
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  std::vector<models::ProduceDishDto> plan;
  int64_t owner = 0;
  {
    auto c = k->app.state->pool->acquire();
    if (!c) return state.SkipWithError("no connection");
    // Recipes whose every ingredient has stock left for twenty such dishes, most ingredients first.
    auto ids = (*c)->query(
        "WITH stock AS (SELECT l.food_id, SUM(CASE WHEN im.movement_type IN ('incoming', 'production_output', "
        "'return', 'adjustment') THEN im.quantity WHEN im.movement_type IN ('sale', 'production_input', 'waste') "
        "THEN -im.quantity ELSE 0 END) AS s FROM lots l JOIN inventory_movements im ON im.lot_id = l.id "
        "WHERE l.status_id = (SELECT id FROM lot_status WHERE code = 'active') GROUP BY l.food_id) "
        "SELECT rf.recipe_id FROM recipe_foods rf LEFT JOIN stock ON stock.food_id = rf.food_id "
        "GROUP BY rf.recipe_id HAVING MIN(COALESCE(stock.s, 0) - rf.food_quantity * 0.5 * 20) > 0 "
        "ORDER BY COUNT(*) DESC, rf.recipe_id LIMIT 20",
        [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    auto o = services::company_service::get_owner_company(**c);
    if (!ids || !o || !*o) return state.SkipWithError("the kitchen has no recipes or no owner company");
    owner = (*o)->id;
    for (size_t i = 0; !ids->empty() && i < 20; ++i)
      plan.push_back({(*ids)[i % ids->size()], 0.5, i % 2 ? "semilavorato" : "alimento", std::nullopt});
    state.counters["recipes"] = static_cast<double>(ids->size());
  }
  size_t lots = 0;
  for (auto _ : state) {
    auto tx = k->app.state->pool->begin_immediate();
    if (!tx) return state.SkipWithError(tx.error().message.c_str());
    auto r = services::gastronomy_service::produce_dishes(tx->conn(), Acting{1}, plan, owner, "2026-01-15");
    if (auto rb = tx->rollback(); !rb) return state.SkipWithError(rb.error().message.c_str());
    if (!r) return state.SkipWithError(r.error().debug().c_str());
    lots = 0;
    for (const auto& p : *r) lots += p.used_ingredients.size();
  }
  state.counters["dishes"] = static_cast<double>(plan.size());
  state.counters["lots_consumed"] = static_cast<double>(lots);
}

}  // namespace

BENCHMARK(BM_Gastronomy_GetMenus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gastronomy_GetDishesWithCost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProduceDishes20)->Unit(benchmark::kMillisecond);
