// Page commands on the synthetic kitchen (bench/kitchen), through the dispatcher as the pages
// call them (a task on the runtime, the answer as JSON text): the sale queries and lookups, the
// descendant walk and its preview, and the writes of a sale and of a lot consequence.
//
//   MIRELVA_KITCHEN_DB=/path/kitchen.db build/mirelva_bench --benchmark_filter=BM_Kitchen
//
// Without MIRELVA_KITCHEN_DB the benchmarks are skipped. The writes run only with
// MIRELVA_KITCHEN_WRITABLE=1, on a file that may be changed (bench/kitchen_vs_shell.sh passes a
// copy); each write is undone outside the timed part where it can be.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

#include "support/dispatcher_fixture.h"

using namespace mirelva;

namespace {

using Json = models::Json;

// SkipWithError keeps the pointer: the text lives on.
void skip(benchmark::State& state, std::string text) {
  static std::string last;
  last = std::move(text);
  state.SkipWithError(last.c_str());
}

const char* kitchen_path() { return std::getenv("MIRELVA_KITCHEN_DB"); }
bool writable() {
  const char* w = std::getenv("MIRELVA_KITCHEN_WRITABLE");
  return w && std::string(w) == "1";
}

// The command application over the kitchen file, user 1 logged in.
struct Kitchen : test::DispatcherEnv {
  explicit Kitchen(const std::string& path) {
    auto pool = db::Pool::open(path);
    if (!pool) throw std::runtime_error(pool.error().message);
    app.state = std::make_shared<app::AppState>(*pool);
    models::DtoUser u;
    u.id = 1;
    u.nick_name = "utente1";
    app.state->set_current_user(u);
  }
  int64_t one(const std::string& sql) {
    auto c = app.state->pool->acquire();
    auto r = (*c)->query_optional(sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); });
    if (!r || !*r) throw std::runtime_error("no answer: " + sql);
    return **r;
  }
  std::vector<int64_t> ids(const std::string& sql) {
    auto c = app.state->pool->acquire();
    auto r = (*c)->query(sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); });
    if (!r) throw std::runtime_error(r.error().message);
    return *r;
  }
  void run(const std::string& sql) {
    auto c = app.state->pool->acquire();
    if (!(*c)->execute(sql)) throw std::runtime_error("failed: " + sql);
  }
  // One call the way a page makes it; the answer's text.
  commands::Reply call_task(std::string_view name, Json args) {
    app::Handoff<commands::Reply> answer;
    dispatcher->invoke(name, commands::Arguments(std::move(args)),
                       [&](commands::Reply r) { answer.set(std::move(r)); });
    return answer.wait();
  }
};

std::unique_ptr<Kitchen>& kitchen() {
  static std::unique_ptr<Kitchen> k;
  if (!k && kitchen_path()) k = std::make_unique<Kitchen>(kitchen_path());
  return k;
}

// Times one command; the label gives the answer's size.
void time_command(benchmark::State& state, std::string_view name, Json args) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k->call_task(name, args);
    if (!r) return skip(state, std::string(name) + " failed: " + r.error().dump());
    bytes = r->text.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(fmt::format("{} bytes", bytes));
}

// ---------------------------------------------------------------------------------- sales

void BM_Kitchen_GetSales(benchmark::State& state) { time_command(state, "get_sales", Json::object()); }
BENCHMARK(BM_Kitchen_GetSales)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_GetSaleableFoods(benchmark::State& state) {
  time_command(state, "get_saleable_foods", Json::object());
}
BENCHMARK(BM_Kitchen_GetSaleableFoods)->Unit(benchmark::kMillisecond)->UseRealTime();

// The own food with the most saleable (L) lots.
void BM_Kitchen_GetSaleableLots(benchmark::State& state) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  static const int64_t food = k->one("SELECT food_id FROM lots WHERE lot_type = 'internal' AND number LIKE 'L%' GROUP BY food_id ORDER BY COUNT(*) DESC LIMIT 1");
  time_command(state, "get_saleable_lots", Json{{"foodId", food}});
}
BENCHMARK(BM_Kitchen_GetSaleableLots)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sale of 20 lines on 20 saleable lots; the sale is deleted again outside the timed part.
void BM_Kitchen_CreateSale20(benchmark::State& state) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  if (!writable()) return state.SkipWithError("MIRELVA_KITCHEN_WRITABLE is not 1");
  auto lots = k->ids(
      "SELECT l.id FROM lots l WHERE l.lot_type = 'internal' AND l.number LIKE 'L%' AND l.status_id = 1 "
      "AND (SELECT SUM(CASE WHEN m.movement_type IN ('incoming', 'production_output') THEN m.quantity "
      "ELSE -m.quantity END) FROM inventory_movements m WHERE m.lot_id = l.id) > 1 ORDER BY l.id DESC LIMIT 20");
  if (lots.size() < 20) return state.SkipWithError("fewer than 20 lots with stock");
  // Saleable today whatever the kitchen's dates.
  for (int64_t id : lots) k->run(fmt::format("UPDATE lots SET expiration_date = '2999-12-31' WHERE id = {}", id));
  Json items = Json::array();
  for (int64_t id : lots) items.push_back({{"lot_id", id}, {"quantity", 0.01}, {"unit_of_measure_id", nullptr}});
  const Json args = {{"data", {{"customer_id", k->one("SELECT MIN(id) FROM companies WHERE company_type = 'customer'")},
                               {"sale_date", "2026-12-01"},
                               {"items", items}}}};
  for (auto _ : state) {
    auto r = k->call_task("create_sale", args);
    if (!r) return skip(state, "create_sale failed: " + r.error().dump());
    state.PauseTiming();
    const int64_t id = k->one("SELECT MAX(id) FROM sales");
    if (!k->call_task("delete_sale", {{"saleId", id}})) return state.SkipWithError("delete_sale failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Kitchen_CreateSale20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
