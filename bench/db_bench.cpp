// Database layer costs: a pooled acquire and a cached one-row query.
#include <benchmark/benchmark.h>

#include "support/temp_env.h"

using namespace mirelva;

static void BM_AcquireAndSelect(benchmark::State& state) {
  test::TestDb t;
  for (auto _ : state) {
    auto c = t.state->pool->acquire();
    auto v = (*c)->query_optional(
        "SELECT value FROM configurations WHERE key = ?",
        [](const db::Row& r) -> DbResult<std::string> { return r.text(0); }, "mirelva_language_desktop");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_AcquireAndSelect);
