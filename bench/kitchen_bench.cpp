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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "db/migrations.h"
#include "repositories/recall_repository.h"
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
    // As the application does at its start: a file from before the kept tables gets them here.
    auto migrated = db::migrations::migrate(**pool);
    if (!migrated) throw std::runtime_error(migrated.error().display_text());
    app.state = std::make_shared<commands::AppState>(*pool);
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
    commands::Handoff<commands::Reply> answer;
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
    // MIRELVA_BENCH_ANSWER=FILE keeps the answer, to compare two builds' answers byte for byte.
    if (const char* keep = std::getenv("MIRELVA_BENCH_ANSWER")) std::ofstream(keep, std::ios::binary) << r->text;
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(fmt::format("{} bytes", bytes));
}

// ---------------------------------------------------------------------------------- sales

void BM_Kitchen_GetSales(benchmark::State& state) { time_command(state, "get_sales", Json::object()); }
BENCHMARK(BM_Kitchen_GetSales)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pages ELENCO VENDITE reads: the first (100 and one more, to know whether more follow) and the
// next one.
void BM_Kitchen_GetSalesFirstPage(benchmark::State& state) {
  time_command(state, "get_sales", Json{{"offset", 0}, {"limit", 101}});
}
BENCHMARK(BM_Kitchen_GetSalesFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Kitchen_GetSalesNextPage(benchmark::State& state) {
  time_command(state, "get_sales", Json{{"offset", 100}, {"limit", 101}});
}
BENCHMARK(BM_Kitchen_GetSalesNextPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_GetSaleableFoods(benchmark::State& state) { time_command(state, "get_saleable_foods", Json::object()); }
BENCHMARK(BM_Kitchen_GetSaleableFoods)->Unit(benchmark::kMillisecond)->UseRealTime();

// The own food with the most saleable (L) lots.
void BM_Kitchen_GetSaleableLots(benchmark::State& state) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  static const int64_t food = k->one(
      "SELECT food_id FROM lots WHERE lot_type = 'internal' AND number LIKE 'L%' GROUP BY food_id ORDER BY COUNT(*) "
      "DESC LIMIT 1");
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
  const Json args = {{"data",
                      {{"customer_id", k->one("SELECT MIN(id) FROM companies WHERE company_type = 'customer'")},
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

// ------------------------------------------------------------------------------- lot graph

namespace graph {

// MIRELVA_KITCHEN_SAMPLE: lot ids separated by commas (bench/kitchen_vs_shell.sh picks them);
// MIRELVA_KITCHEN_LARGEST: the lot with the most descendants.
std::vector<int64_t> sample() {
  std::vector<int64_t> out;
  if (const char* s = std::getenv("MIRELVA_KITCHEN_SAMPLE")) {
    std::string text(s);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) out.push_back(std::stoll(text.substr(at, end - at)));
      at = end + 1;
    }
  }
  return out;
}
int64_t largest() {
  const char* s = std::getenv("MIRELVA_KITCHEN_LARGEST");
  return s ? std::stoll(s) : 0;
}

}  // namespace graph

// The walk alone, on a pooled connection, over the sample in turn; time per walk.
void BM_Kitchen_DescendantWalk_Sample(benchmark::State& state) {
  auto& k = kitchen();
  const auto lots = graph::sample();
  if (!k || lots.empty()) return state.SkipWithError("MIRELVA_KITCHEN_DB or MIRELVA_KITCHEN_SAMPLE is not set");
  size_t i = 0, rows = 0;
  for (auto _ : state) {
    auto c = k->app.state->pool->acquire();
    auto r = repositories::recall_repository::get_descendant_lots(**c, lots[i++ % lots.size()]);
    if (!r) return state.SkipWithError("walk failed");
    rows += r->size();
  }
  state.SetLabel(fmt::format("{} lots, {:.1f} rows per walk", lots.size(), double(rows) / double(state.iterations())));
}
BENCHMARK(BM_Kitchen_DescendantWalk_Sample)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Kitchen_DescendantsPreview_Sample(benchmark::State& state) {
  auto& k = kitchen();
  const auto lots = graph::sample();
  if (!k || lots.empty()) return state.SkipWithError("MIRELVA_KITCHEN_DB or MIRELVA_KITCHEN_SAMPLE is not set");
  size_t i = 0;
  for (auto _ : state) {
    auto r = k->call_task("get_lot_descendants_preview", {{"lotId", lots[i++ % lots.size()]}});
    if (!r) return state.SkipWithError("preview failed");
  }
  state.SetLabel(fmt::format("{} lots", lots.size()));
}
BENCHMARK(BM_Kitchen_DescendantsPreview_Sample)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Kitchen_DescendantWalk_Largest(benchmark::State& state) {
  auto& k = kitchen();
  const int64_t lot = graph::largest();
  if (!k || !lot) return state.SkipWithError("MIRELVA_KITCHEN_DB or MIRELVA_KITCHEN_LARGEST is not set");
  size_t rows = 0;
  for (auto _ : state) {
    auto c = k->app.state->pool->acquire();
    auto r = repositories::recall_repository::get_descendant_lots(**c, lot);
    if (!r) return state.SkipWithError("walk failed");
    rows = r->size();
  }
  state.SetLabel(fmt::format("lot {}: {} rows", lot, rows));
}
BENCHMARK(BM_Kitchen_DescendantWalk_Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_DescendantsPreview_Largest(benchmark::State& state) {
  const int64_t lot = graph::largest();
  if (!lot) return state.SkipWithError("MIRELVA_KITCHEN_LARGEST is not set");
  time_command(state, "get_lot_descendants_preview", Json{{"lotId", lot}});
}
BENCHMARK(BM_Kitchen_DescendantsPreview_Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quarantine of the lot with the most descendants and all of them; repeated on the same lots
// (each run moves them again and adds its recall, links and history rows).
void BM_Kitchen_ApplyConsequence_Largest(benchmark::State& state) {
  auto& k = kitchen();
  const int64_t lot = graph::largest();
  if (!k || !lot) return state.SkipWithError("MIRELVA_KITCHEN_DB or MIRELVA_KITCHEN_LARGEST is not set");
  if (!writable()) return state.SkipWithError("MIRELVA_KITCHEN_WRITABLE is not 1");
  std::string answer;
  for (auto _ : state) {
    auto r = k->call_task("apply_lot_consequence", {{"data",
                                                     {{"lot_ids", {lot}},
                                                      {"consequence", "quarantined"},
                                                      {"reason", "Segnalazione del fornitore"},
                                                      {"authority_notified", false},
                                                      {"include_descendants", true}}}});
    if (!r) return skip(state, "apply_lot_consequence failed: " + r.error().dump());
    answer = r->text;
  }
  state.SetLabel(answer);
}
BENCHMARK(BM_Kitchen_ApplyConsequence_Largest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ------------------------------------------------------------------------------- tracing

namespace trace {

// MIRELVA_KITCHEN_TRACE_ANSWERS=DIR: each trace's answer is also written to DIR/<command>-<lot>.json
// (once per lot), so that the answers of two builds can be compared byte for byte.
void keep_answer(std::string_view command, int64_t lot, const std::string& text) {
  const char* dir = std::getenv("MIRELVA_KITCHEN_TRACE_ANSWERS");
  if (!dir) return;
  std::ofstream(fmt::format("{}/{}-{}.json", dir, command, lot), std::ios::binary) << text;
}

// One trace timed as time_command does, its answer kept as above.
void time_trace(benchmark::State& state, std::string_view command, int64_t lot) {
  time_command(state, command, Json{{"lotId", lot}});
  if (auto& k = kitchen(); k && std::getenv("MIRELVA_KITCHEN_TRACE_ANSWERS"))
    if (auto r = k->call_task(command, {{"lotId", lot}})) keep_answer(command, lot, r->text);
}

std::vector<int64_t> ids_from(const char* variable) {
  std::vector<int64_t> out;
  if (const char* s = std::getenv(variable)) {
    std::string text(s);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) out.push_back(std::stoll(text.substr(at, end - at)));
      at = end + 1;
    }
  }
  return out;
}

// Every lot of the sample traced once per pass: p50, p99 and max of the calls, and the largest
// answer.
void sample(benchmark::State& state, std::string_view command, const char* variable) {
  auto& k = kitchen();
  const auto lots = ids_from(variable);
  if (!k || lots.empty()) return skip(state, std::string("MIRELVA_KITCHEN_DB or ") + variable + " is not set");
  std::vector<double> ms;
  size_t largest = 0;
  bool first = true;
  for (auto _ : state) {
    for (int64_t lot : lots) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = k->call_task(command, {{"lotId", lot}});
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (!r) return skip(state, std::string(command) + " failed: " + r.error().dump());
      largest = std::max(largest, r->text.size());
      if (first) keep_answer(command, lot, r->text);
    }
    first = false;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.SetLabel(fmt::format("{} lots, largest answer {} bytes", lots.size(), largest));
}

}  // namespace trace

void BM_Kitchen_TraceForward_Sample(benchmark::State& state) {
  trace::sample(state, "trace_forward", "MIRELVA_KITCHEN_RECEIVED");
}
BENCHMARK(BM_Kitchen_TraceForward_Sample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Kitchen_TraceBackward_Sample(benchmark::State& state) {
  trace::sample(state, "trace_backward", "MIRELVA_KITCHEN_OWN");
}
BENCHMARK(BM_Kitchen_TraceBackward_Sample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Kitchen_TraceForward_Largest(benchmark::State& state) {
  const int64_t lot = graph::largest();
  if (!lot) return state.SkipWithError("MIRELVA_KITCHEN_LARGEST is not set");
  trace::time_trace(state, "trace_forward", lot);
}
BENCHMARK(BM_Kitchen_TraceForward_Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_TraceBackward_Largest(benchmark::State& state) {
  const char* s = std::getenv("MIRELVA_KITCHEN_DEEPEST");
  if (!s) return state.SkipWithError("MIRELVA_KITCHEN_DEEPEST is not set");
  trace::time_trace(state, "trace_backward", std::stoll(s));
}
BENCHMARK(BM_Kitchen_TraceBackward_Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_TraceableSuppliers(benchmark::State& state) {
  time_command(state, "get_traceable_suppliers", Json::object());
}
BENCHMARK(BM_Kitchen_TraceableSuppliers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The supplier with the most received lots.
void BM_Kitchen_SupplierLots(benchmark::State& state) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  static const int64_t supplier = k->one(
      "SELECT supplier_id FROM lots WHERE lot_type = 'incoming' GROUP BY supplier_id ORDER BY COUNT(*) DESC LIMIT 1");
  time_command(state, "get_supplier_lots", Json{{"supplierId", supplier}});
}
BENCHMARK(BM_Kitchen_SupplierLots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_InternalLots(benchmark::State& state) { time_command(state, "get_internal_lots", Json::object()); }
BENCHMARK(BM_Kitchen_InternalLots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
