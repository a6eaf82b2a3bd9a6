// Goods receiving: a 50-line delivery received through the dispatcher on a fresh database, and
// the deliveries list on the ten-year kitchen (bench/README.md), answered as the JSON text the page
// receives. The kitchen file is named by MIRELVA_KITCHEN_DB and only read; without it the list
// benchmark is skipped. With MIRELVA_LIST_SQL_OUT set, the list's three statements are written to
// that file, for bench/receiving_vs_shell.sh to run in the sqlite3 shell.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "models/json_writer.h"
#include "repositories/delivery_repository.h"
#include "services/receiving_delivery_service.h"
#include "support/delivery_payloads.h"
#include "support/dispatcher_fixture.h"

using namespace mirelva;
namespace rcv = mirelva::test::receiving;

namespace {

void BM_ReceiveDelivery_50Lines(benchmark::State& state) {
  test::DispatcherEnv env;
  for (const auto& sql : rcv::seed_sql()) env.exec(sql);
  env.login("admin");
  int n = 0;
  for (auto _ : state) {
    ++n;
    std::vector<rcv::J> lines;
    for (int i = 0; i < 50; ++i) {
      // Half the foods known by barcode after the first delivery, every lot new; one line in ten
      // partly refused.
      auto f = rcv::food(fmt::format("80{:011}", i % 25), fmt::format("Alimento {}", i % 25));
      auto number = fmt::format("L{}-{}", n, i);
      lines.push_back(i % 10 == 9 ? rcv::line(number, f, 10, 8, {rcv::issue(rcv::kTypeDamaged)})
                                  : rcv::line(number, f, 10, 10));
    }
    auto d = rcv::delivery(lines, fmt::format("DDT-{}", n));
    auto r = env.call("receive_delivery", test::Json{{"data", d}});
    if (!r) state.SkipWithError(r.error().dump().c_str());
  }
  state.counters["lines"] = 50;
}
BENCHMARK(BM_ReceiveDelivery_50Lines)->Unit(benchmark::kMillisecond);

void BM_GetDeliveries_Kitchen(benchmark::State& state) {
  if (const char* out = std::getenv("MIRELVA_LIST_SQL_OUT")) {
    std::ofstream f(out);
    for (const auto& s : repositories::delivery_repository::list_statements()) f << s << ";\n";
  }
  const char* path = std::getenv("MIRELVA_KITCHEN_DB");
  if (!path) {
    state.SkipWithError("MIRELVA_KITCHEN_DB not set");
    return;
  }
  auto pool = db::Pool::open(path);
  if (!pool) {
    state.SkipWithError(pool.error().message.c_str());
    return;
  }
  std::size_t bytes = 0, deliveries = 0;
  for (auto _ : state) {
    auto list = services::receiving_delivery_service::get_deliveries(**pool);
    if (!list) {
      state.SkipWithError(list.error().debug().c_str());
      break;
    }
    auto text = models::to_json_text(*list);
    bytes = text.text.size();
    deliveries = list->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["deliveries"] = static_cast<double>(deliveries);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  (*pool)->close();
}
BENCHMARK(BM_GetDeliveries_Kitchen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
