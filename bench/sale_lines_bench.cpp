// One sale of 1,000 to 8,000 lines, all on one lot, recorded the way the sale page records it: the
// `create_sale` command with its arguments as JSON text, read and run by the dispatcher on the
// caller's thread (the command calls the same service as POST /api/sales). The time per line
// should stay about the same from the smallest sale to the largest: a write that grew with the
// lines already written would double it with every doubling of the lines. The sale is deleted
// between iterations, out of the timing, so that each starts from the same lot.
#include <benchmark/benchmark.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "support/dispatcher_fixture.h"
#include "util/time_text.h"

using namespace mirelva;

namespace {

void BM_SaleLinesOnOneLot(benchmark::State& state) {
  test::DispatcherEnv env;
  const int64_t uid = env.login("admin");
  env.add_kg_and_pieces();
  env.exec("INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl')");
  env.exec("INSERT INTO companies (company_type, legal_name) VALUES ('customer', 'Bar Centrale')");
  env.exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Lasagne', 1, ?)",
           env.scalar("SELECT id FROM companies WHERE company_type = 'internal'"));
  const std::string in_a_week = util::format_local(std::time(nullptr) + 7 * 86400, "%Y-%m-%d");
  env.exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
      "created_by) VALUES ('u', (SELECT id FROM companies WHERE company_type = 'internal'), 'L1', "
      "(SELECT MAX(id) FROM foods), 'internal', ?, 1, ?)",
      in_a_week, uid);
  const int64_t lot = env.scalar("SELECT MAX(id) FROM lots");
  env.exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) "
      "VALUES (?, 'production_output', 1000000, '2026-01-01 10:00:00', ?)",
      lot, uid);
  const int64_t customer = env.scalar("SELECT id FROM companies WHERE company_type = 'customer'");

  auto sale_of = [&](int lines) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < lines; ++i) items.push_back({{"lot_id", lot}, {"quantity", i % 2 ? 0.5 : 1.5}});
    return nlohmann::json{{"data", {{"customer_id", customer}, {"sale_date", "2026-03-01"}, {"items", items}}}}.dump();
  };
  // Untimed, a sale of the largest size first, so that every size is timed in the state a running
  // application's allocator is in. A process that has not yet freed a block of more than 128 KiB
  // (glibc raises its trim and mmap thresholds at the first one) gives the top of its heap back
  // to the system at the end of every statement whose journal went past that, and the smallest
  // sale, run first, would pay about 150 µs a line for it (the window's and the LAN server's
  // first lists free such blocks long before the first sale).
  if (!env.call_text("create_sale", sale_of(8000)) ||
      !env.call("delete_sale", {{"saleId", env.scalar("SELECT MAX(id) FROM sales")}})) {
    state.SkipWithError("the first sale failed");
    return;
  }

  const auto lines = static_cast<int>(state.range(0));
  const std::string args = sale_of(lines);
  for (auto _ : state) {
    auto r = env.call_text("create_sale", args);
    if (!r) {
      state.SkipWithError(r.error().dump().c_str());
      break;
    }
    state.PauseTiming();
    const int64_t id = env.scalar("SELECT MAX(id) FROM sales");
    if (auto d = env.call("delete_sale", {{"saleId", id}}); !d) {
      state.SkipWithError(d.error().dump().c_str());
      break;
    }
    state.ResumeTiming();
  }
  if (env.scalar("SELECT COUNT(*) FROM inventory_movements WHERE movement_type = 'sale'") != 0)
    state.SkipWithError("the deleted sales left movements behind");
  state.counters["lines"] = lines;
  // Seconds per line (printed with an SI prefix: 25u is 25 µs): the time over the lines written.
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * lines,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaleLinesOnOneLot)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
