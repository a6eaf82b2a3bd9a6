// Registry lists through the dispatcher on 10,000 rows: get_foods (with two allergens per food)
// and get_companies, each answered on the caller's thread as the JSON text the page receives.
// With MIRELVA_BENCH_DB set, the seeded database is also copied to that path, so that
// bench/registries_vs_shell.sh can time the same SELECT in the sqlite3 shell.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "support/dispatcher_fixture.h"

using namespace mirelva;

namespace {

constexpr int kRows = 10000;

// The application of the command tests, seeded; the lists are called on the caller's thread.
struct RegistryBench : test::DispatcherEnv {
  RegistryBench() {
    seed();
    if (const char* copy = std::getenv("MIRELVA_BENCH_DB")) {
      std::remove(copy);
      auto c = db.state->pool->acquire();
      if (!c || !(*c)->execute("VACUUM INTO ?", std::string(copy))) throw std::runtime_error("copy failed");
    }
  }

  void seed() {
    auto tx = db.state->pool->begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().message);
    auto& c = tx->conn();
    auto must = [](auto r) {
      if (!r) throw std::runtime_error(r.error().message);
    };
    must(
        c.execute("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', "
                  "'weight')"));
    for (int i = 0; i < kRows; ++i) {
      must(
          c.execute("INSERT INTO companies (company_type, legal_name, vat_number, city, email, created_by, updated_at) "
                    "VALUES (?, ?, ?, 'Bologna', 'info@example.it', NULL, '2025-01-01 10:00:00')",
                    i % 2 ? "supplier" : "customer", fmt::format("Azienda {:05}", (i * 7919) % kRows),
                    fmt::format("IT{:011}", i)));
    }
    for (int i = 0; i < kRows; ++i) {
      must(
          c.execute("INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id, country, "
                    "description, shelf_life_days, storage_min_temp, storage_max_temp, purchase_price) "
                    "VALUES (?, ?, 1, 1, ?, 'IT', 'descrizione', 30, 0, 4, 1.25)",
                    fmt::format("80{:011}", i), fmt::format("Alimento {:05}", (i * 7919) % kRows), 1 + i % kRows));
      int64_t id = c.last_insert_rowid();
      must(c.execute("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, ?), (?, ?)", id, 1 + i % 14, id,
                     1 + (i + 5) % 14));
    }
    if (auto r = tx->commit(); !r) throw std::runtime_error(r.error().message);
  }
};

RegistryBench& fixture() {
  static RegistryBench b;
  return b;
}

void run_list(benchmark::State& state, const char* command) {
  auto& b = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = b.dispatcher->answer(command);
    if (!r || !r->text.starts_with("[{")) {
      state.SkipWithError("unexpected answer");
      break;
    }
    bytes = r->text.size();
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["rows"] = kRows;
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_GetFoods_10k(benchmark::State& state) { run_list(state, "get_foods"); }
void BM_GetCompanies_10k(benchmark::State& state) { run_list(state, "get_companies"); }

}  // namespace

BENCHMARK(BM_GetFoods_10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCompanies_10k)->Unit(benchmark::kMillisecond);
