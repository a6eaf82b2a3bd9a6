// The warehouse views, the placement views and one lot's stock on the ten-year kitchen
// (bench/kitchen), each answered on the caller's thread as the JSON text the page receives.
// bench/stock_views_vs_shell.sh runs them beside the same SQL in the sqlite3 shell on the same file.
//
// Registered only when MIRELVA_KITCHEN_DB names a generated kitchen and MIRELVA_KITCHEN_GTIN,
// MIRELVA_KITCHEN_UNIT and MIRELVA_KITCHEN_LOT give the arguments. The pool opens the file for
// writing, as the application does, so point it at a copy of the file others read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/platform.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "repositories/inventory_repository.h"
#include "support/temp_env.h"

using namespace mirelva;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " not set");
  return v;
}

// The application around the kitchen file: its pool, no runtime (calls answered in place).
struct Kitchen : bench::FileApp {
  Kitchen() : FileApp(env("MIRELVA_KITCHEN_DB")) {}
};

Kitchen& kitchen() {
  static Kitchen k;
  return k;
}

void run_command(benchmark::State& state, const char* command, models::Json args) {
  auto& k = kitchen();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k.dispatcher->answer(command, commands::Arguments(args));
    if (!r || r->text.empty() || r->text[0] == '"') {
      state.SkipWithError(r ? r->text.c_str() : r.error().dump().c_str());
      break;
    }
    bytes = r->text.size();
    // MIRELVA_BENCH_ANSWER=FILE keeps the answer, to compare two builds' answers byte for byte.
    if (const char* keep = std::getenv("MIRELVA_BENCH_ANSWER")) std::ofstream(keep, std::ios::binary) << r->text;
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// No page command answers one lot's stock: the flows read it inside their own transactions
// through the repository, as here, and write it into answers of their own.
void run_lot_stock(benchmark::State& state, int64_t lot_id) {
  auto& k = kitchen();
  for (auto _ : state) {
    auto c = k.app.state->pool->acquire();
    if (!c) {
      state.SkipWithError(c.error().message.c_str());
      break;
    }
    auto stock = repositories::inventory_repository::get_lot_availability(**c, lot_id);
    if (!stock) {
      state.SkipWithError(stock.error().debug().c_str());
      break;
    }
    auto text = models::to_json_text(*stock);
    benchmark::DoNotOptimize(text);
  }
}

[[maybe_unused]] const bool registered = [] {
  // Only bench/kitchen_vs_shell.sh sets all four (other kitchen benchmarks set the file alone).
  for (const char* name : {"MIRELVA_KITCHEN_DB", "MIRELVA_KITCHEN_GTIN", "MIRELVA_KITCHEN_UNIT", "MIRELVA_KITCHEN_LOT"})
    if (!std::getenv(name)) return false;
  using models::Json;
  const std::string gtin = env("MIRELVA_KITCHEN_GTIN");
  const int64_t unit = std::stoll(env("MIRELVA_KITCHEN_UNIT"));
  const int64_t lot = std::stoll(env("MIRELVA_KITCHEN_LOT"));
  auto heavy = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
  };
  auto light = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  heavy(benchmark::RegisterBenchmark("BM_StockViews_WarehouseSituation", [](benchmark::State& s) {
    run_command(s, "get_warehouse_situation", Json::object());
  }));
  light(benchmark::RegisterBenchmark("BM_StockViews_WarehouseDetail", [gtin](benchmark::State& s) {
    run_command(s, "get_warehouse_detail", Json{{"gtin", gtin}});
  }));
  heavy(benchmark::RegisterBenchmark("BM_StockViews_LotStorage",
                                     [](benchmark::State& s) { run_command(s, "get_lot_storage", Json::object()); }));
  // The placement tab's pages: the first, the sixth (five skipped), a search that many lots match and
  // one that no lot matches.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"BM_StockViews_LotStoragePage1", Json{{"limit", 201}}},
           {"BM_StockViews_LotStoragePage6", Json{{"offset", 1000}, {"limit", 201}}},
           {"BM_StockViews_LotStorageSearchFood", Json{{"limit", 201}, {"search", "basilico"}}},
           {"BM_StockViews_LotStorageSearchNothing", Json{{"limit", 201}, {"search", "nessun lotto ha questo testo"}}},
       }) {
    light(benchmark::RegisterBenchmark(name.c_str(),
                                       [args](benchmark::State& s) { run_command(s, "get_lot_storage", args); }));
  }
  light(benchmark::RegisterBenchmark("BM_StockViews_LotStorageByUnit", [unit](benchmark::State& s) {
    run_command(s, "get_lot_storage_by_storage_id", Json{{"storageId", unit}});
  }));
  light(benchmark::RegisterBenchmark("BM_StockViews_LotById", [lot](benchmark::State& s) {
    run_command(s, "get_lot_by_id", Json{{"storageId", lot}});
  }));
  benchmark::RegisterBenchmark("BM_StockViews_LotStock", [lot](benchmark::State& s) { run_lot_stock(s, lot); })
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  return true;
}();

}  // namespace
