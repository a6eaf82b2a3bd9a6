// Recipes and own production on the synthetic ten-year kitchen (bench/kitchen), through the
// dispatcher as the pages call them, answered on the caller's thread as the JSON text the page
// receives. The kitchen file is named by MIRELVA_KITCHEN_DB and only read; without it the
// benchmarks are skipped. bench/own_food_vs_shell.sh runs them beside the same statements in the
// sqlite3 shell on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "services/own_food_service.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

// The application around a pool on the kitchen file.
bench::FileApp* kitchen() {
  static std::unique_ptr<bench::FileApp> env = []() -> std::unique_ptr<bench::FileApp> {
    const char* path = std::getenv("MIRELVA_KITCHEN_DB");
    if (!path) return nullptr;
    return std::make_unique<bench::FileApp>(path);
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
    // MIRELVA_BENCH_ANSWER=FILE keeps the answer, to compare two builds' answers byte for byte.
    if (const char* keep = std::getenv("MIRELVA_BENCH_ANSWER")) std::ofstream(keep, std::ios::binary) << r->text;
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The recipe the production benchmarks make: a bench recipe added to the kitchen file (identifier
// 'RBENCH'), else the first recipe.
int64_t bench_recipe(bench::FileApp& k) {
  auto c = k.app.state->pool->acquire();
  if (!c) return 0;
  auto id = (*c)->query_optional("SELECT id FROM recipe ORDER BY identifier <> 'RBENCH', id LIMIT 1",
                                 [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
  return id && *id ? **id : 0;
}

double bench_quantity() {
  const char* q = std::getenv("MIRELVA_BENCH_QUANTITY");
  return q ? std::atof(q) : 5.0;
}

// Statements run on one connection, as the shell can run them again.
int trace_statement(unsigned, void* ctx, void* p, void*) {
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  if (sql) {
    *static_cast<std::string*>(ctx) += std::string(sql) + ";\n";
    sqlite3_free(sql);
  }
  return 0;
}

// One production of the bench recipe (automatic choice of lots) on a transaction that is rolled
// back, so every iteration finds the kitchen as it was. With MIRELVA_TRACE_SQL set, the statements
// of one run are written to that file between BEGIN IMMEDIATE and ROLLBACK first.
void BM_Kitchen_ExecuteProduction(benchmark::State& state) {
  auto* k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  models::ProductionRequestDto req;
  req.recipe_id = bench_recipe(*k);
  req.food_type = "alimento";
  req.quantity = bench_quantity();
  req.unit_of_measure_id = 1;
  req.production_date = "2026-01-15";
  req.expiration_date = "2026-01-20";
  req.status_id = 1;
  req.storage_unit_id = 1;
  auto once = [&](bool trace) -> std::expected<size_t, std::string> {
    auto tx = k->app.state->pool->begin_immediate();
    if (!tx) return std::unexpected(tx.error().message);
    std::string sql;
    if (trace) sqlite3_trace_v2(tx->conn().handle(), SQLITE_TRACE_STMT, trace_statement, &sql);
    auto r = services::own_food_service::execute_production(tx->conn(), req, Acting{1}, 1);
    if (trace) sqlite3_trace_v2(tx->conn().handle(), 0, nullptr, nullptr);
    if (auto rb = tx->rollback(); !rb) return std::unexpected(rb.error().message);
    if (!r) return std::unexpected(r.error().debug());
    if (trace) std::ofstream(std::getenv("MIRELVA_TRACE_SQL")) << "BEGIN IMMEDIATE;\n" << sql << "ROLLBACK;\n";
    return r->used_ingredients.size();
  };
  if (std::getenv("MIRELVA_TRACE_SQL")) {
    if (auto t = once(true); !t) return state.SkipWithError(t.error().c_str());
  }
  size_t used = 0;
  for (auto _ : state) {
    auto r = once(false);
    if (!r) return state.SkipWithError(r.error().c_str());
    used = *r;
  }
  state.counters["lots_consumed"] = static_cast<double>(used);
}

void BM_Kitchen_ProductionRequirements(benchmark::State& state) {
  auto* k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  run(state, "calculate_production_requirements", {{"recipeId", bench_recipe(*k)}, {"quantity", bench_quantity()}});
}

void BM_Kitchen_ProductionHistory(benchmark::State& state) { run(state, "get_production_history"); }

// The views of own-production lots: the warehouse over every internal lot; the lots (and the lots
// for quality control) of MIRELVA_BENCH_FOOD, the movements of MIRELVA_BENCH_LOT (the script
// passes the food with the most internal lots and the lot with the most movements).
int64_t env_id(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : 1;
}
void BM_Kitchen_ProductionWarehouse(benchmark::State& state) { run(state, "get_production_warehouse"); }
void BM_Kitchen_ProductionWarehouseLots(benchmark::State& state) {
  run(state, "get_production_warehouse_lots", {{"foodId", env_id("MIRELVA_BENCH_FOOD")}});
}
void BM_Kitchen_ProductionLotMovements(benchmark::State& state) {
  run(state, "get_production_lot_movements", {{"lotId", env_id("MIRELVA_BENCH_LOT")}});
}
void BM_Kitchen_ProductionQcLots(benchmark::State& state) {
  run(state, "get_production_qc_lots", {{"foodId", env_id("MIRELVA_BENCH_FOOD")}});
}

void BM_Kitchen_GetRecipes(benchmark::State& state) { run(state, "get_recipes"); }
// Every quality control with its lots and issues (bench/quality_control_vs_shell.sh).
void BM_Kitchen_GetQcs(benchmark::State& state) { run(state, "get_qcs"); }
// The first and the next page ELENCO CONTR. QLTÀ reads (100 and one more).
void BM_Kitchen_GetQcsFirstPage(benchmark::State& state) { run(state, "get_qcs", {{"offset", 0}, {"limit", 101}}); }
void BM_Kitchen_GetQcsNextPage(benchmark::State& state) { run(state, "get_qcs", {{"offset", 100}, {"limit", 101}}); }
void BM_Kitchen_GetAvailableIngredients(benchmark::State& state) { run(state, "get_available_ingredients"); }

}  // namespace

BENCHMARK(BM_Kitchen_GetRecipes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_GetQcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_GetQcsFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_GetQcsNextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_GetAvailableIngredients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ExecuteProduction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionRequirements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionWarehouse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionWarehouseLots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionLotMovements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitchen_ProductionQcLots)->Unit(benchmark::kMillisecond);
