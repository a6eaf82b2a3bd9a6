// Recalls on the synthetic ten-year kitchen (bench/kitchen), through the dispatcher as the pages
// call them, answered on the caller's thread as the JSON text the page receives:
//   - reads: the recall list, the preview of the lot with the most descendants and of a sample of
//     lots, the customers of a recall over that tree, the lots that can be reopened;
//   - writes (only with MIRELVA_KITCHEN_WRITABLE=1, on a copy): opening a withdrawal on that lot
//     and deleting it again, and reopening the lot once blocked with all its descendants.
// MIRELVA_KITCHEN_DB names the file, MIRELVA_KITCHEN_LARGEST the lot, MIRELVA_KITCHEN_SAMPLE a
// comma-separated list of lots. With MIRELVA_TRACE_SQL naming a folder, the statements of one
// opening, deletion, block and reopening are written there first (create.sql, delete.sql,
// block.sql, reopen.sql; seq.txt the recall sequence before them) for the shell to run again.
// The pool holds one connection, so every statement of a command runs on it, as in the shell.
// bench/recall_vs_shell.sh makes the copy and runs the shell beside these.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "support/temp_env.h"

using namespace mirelva;
using Json = models::Json;

namespace {

int64_t env_int(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : 0;
}

std::vector<int64_t> env_list(const char* name) {
  std::vector<int64_t> out;
  const char* v = std::getenv(name);
  if (!v) return out;
  std::stringstream in(v);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(std::atoll(item.c_str()));
  return out;
}

// Statements run on the pool's one connection, collected while `sink` is set.
std::string* sink = nullptr;
int trace_statement(unsigned, void*, void* p, void*) {
  if (!sink) return 0;
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  if (sql) {
    *sink += std::string(sql) + ";\n";
    sqlite3_free(sql);
  }
  return 0;
}

db::PoolOptions one_connection() {
  db::PoolOptions o;
  o.max_connections = 1;
  return o;
}

struct RecallKitchen : bench::FileApp {
  explicit RecallKitchen(const std::string& path) : FileApp(path, one_connection()) {
    log_in_bench_user();
    auto c = app.state->pool->acquire();
    if (c) sqlite3_trace_v2((*c)->handle(), SQLITE_TRACE_STMT, trace_statement, nullptr);
  }
  std::expected<std::string, std::string> call(std::string_view name, Json args) {
    auto r = dispatcher->answer(name, commands::Arguments(std::move(args)));
    if (!r) return std::unexpected(std::string(name) + ": " + r.error().dump());
    return r->text;
  }
  std::optional<int64_t> scalar(const std::string& sql) {
    auto c = app.state->pool->acquire();
    if (!c) return std::nullopt;
    auto r = (*c)->query_optional(sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); });
    return r && *r ? std::optional<int64_t>(**r) : std::nullopt;
  }
  bool exec(const std::string& sql) {
    auto c = app.state->pool->acquire();
    return c && (*c)->execute(sql).has_value();
  }

  // A rejected quality-control entry of the lot (added to the file when it has none).
  std::optional<int64_t> entry_of(int64_t lot) {
    const std::string find = fmt::format(
        "SELECT id FROM quality_control_lots WHERE lot_id = {} AND outcome <> 'accepted' ORDER BY id LIMIT 1", lot);
    if (auto e = scalar(find)) return e;
    if (!scalar("SELECT id FROM quality_controls LIMIT 1") &&
        !exec("INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) "
              "VALUES ('BENCH', 1, '2025-12-31')"))
      return std::nullopt;
    if (!exec(fmt::format("INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, "
                          "accepted_quantity, outcome) VALUES ((SELECT MIN(id) FROM quality_controls), {}, 1, 0, "
                          "'rejected')",
                          lot)))
      return std::nullopt;
    return scalar(find);
  }
  std::expected<int64_t, std::string> open(int64_t lot, int64_t entry, const char* what) {
    auto r = call("create_recall", {{"data",
                                     {{"qc_lot_id", entry},
                                      {"lot_id", lot},
                                      {"consequence", what},
                                      {"reason", "Banco di prova"},
                                      {"authority_notified", false}}}});
    if (!r) return std::unexpected(r.error());
    if (r->rfind("\"Richiamo RCL-", 0) != 0) return std::unexpected(*r);
    return scalar("SELECT MAX(id) FROM recalls").value_or(0);
  }
};

std::unique_ptr<RecallKitchen>& kitchen() {
  static std::unique_ptr<RecallKitchen> k;
  if (!k && std::getenv("MIRELVA_KITCHEN_DB")) k = std::make_unique<RecallKitchen>(std::getenv("MIRELVA_KITCHEN_DB"));
  return k;
}

void time_command(benchmark::State& state, std::string_view name, Json args) {
  auto& k = kitchen();
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k->call(name, args);
    if (!r) return state.SkipWithError(r.error().c_str());
    bytes = r->size();
    benchmark::DoNotOptimize(*r);
  }
  state.SetLabel(fmt::format("{} bytes", bytes));
}

// ---------------------------------------------------------------------------------- reads

void BM_Kitchen_GetRecalls(benchmark::State& state) { time_command(state, "get_recalls", Json::object()); }
BENCHMARK(BM_Kitchen_GetRecalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_GetBlockedLots(benchmark::State& state) { time_command(state, "get_blocked_lots", Json::object()); }
BENCHMARK(BM_Kitchen_GetBlockedLots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Kitchen_PreviewRecallLargest(benchmark::State& state) {
  const int64_t lot = env_int("MIRELVA_KITCHEN_LARGEST");
  if (!lot) return state.SkipWithError("MIRELVA_KITCHEN_LARGEST is not set");
  time_command(state, "preview_recall", {{"lotId", lot}});
}
BENCHMARK(BM_Kitchen_PreviewRecallLargest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per call, over the whole sample.
void BM_Kitchen_PreviewRecallSample(benchmark::State& state) {
  auto& k = kitchen();
  const auto lots = env_list("MIRELVA_KITCHEN_SAMPLE");
  if (!k || lots.empty()) return state.SkipWithError("MIRELVA_KITCHEN_DB or MIRELVA_KITCHEN_SAMPLE is not set");
  for (auto _ : state)
    for (int64_t lot : lots) {
      auto r = k->call("preview_recall", {{"lotId", lot}});
      if (!r) return state.SkipWithError(r.error().c_str());
      benchmark::DoNotOptimize(*r);
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lots.size()));
}
BENCHMARK(BM_Kitchen_PreviewRecallSample)->Unit(benchmark::kMillisecond)->UseRealTime();

// The customers of a quarantine over the largest tree, opened for the benchmark and deleted after.
void BM_Kitchen_RecallCustomers(benchmark::State& state) {
  auto& k = kitchen();
  const int64_t lot = env_int("MIRELVA_KITCHEN_LARGEST");
  if (!k || !lot || !std::getenv("MIRELVA_KITCHEN_WRITABLE"))
    return state.SkipWithError("needs MIRELVA_KITCHEN_DB, MIRELVA_KITCHEN_LARGEST and MIRELVA_KITCHEN_WRITABLE=1");
  auto entry = k->entry_of(lot);
  if (!entry) return state.SkipWithError("no quality-control entry");
  auto recall = k->open(lot, *entry, "quarantined");
  if (!recall) return state.SkipWithError(recall.error().c_str());
  if (const char* dir = std::getenv("MIRELVA_TRACE_SQL"))
    std::ofstream(std::string(dir) + "/customers_recall.txt") << *recall << "\n";
  time_command(state, "get_recall_customers", {{"recallId", *recall}});
  (void)k->call("delete_recall", {{"recallId", *recall}});
}
BENCHMARK(BM_Kitchen_RecallCustomers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---------------------------------------------------------------------------------- writes

// Opening a withdrawal on the largest tree and deleting it again; `which` is the step timed.
void open_and_delete(benchmark::State& state, bool time_delete) {
  auto& k = kitchen();
  const int64_t lot = env_int("MIRELVA_KITCHEN_LARGEST");
  if (!k || !lot || !std::getenv("MIRELVA_KITCHEN_WRITABLE"))
    return state.SkipWithError("needs MIRELVA_KITCHEN_DB, MIRELVA_KITCHEN_LARGEST and MIRELVA_KITCHEN_WRITABLE=1");
  auto entry = k->entry_of(lot);
  if (!entry) return state.SkipWithError("no quality-control entry");
  for (auto _ : state) {
    if (time_delete) state.PauseTiming();
    auto recall = k->open(lot, *entry, "recalled");
    if (!recall) return state.SkipWithError(recall.error().c_str());
    if (time_delete)
      state.ResumeTiming();
    else
      state.PauseTiming();
    auto r = k->call("delete_recall", {{"recallId", *recall}});
    if (!r) return state.SkipWithError(r.error().c_str());
    if (!time_delete) state.ResumeTiming();
  }
}
void BM_Kitchen_CreateRecall(benchmark::State& state) { open_and_delete(state, false); }
BENCHMARK(BM_Kitchen_CreateRecall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
void BM_Kitchen_DeleteRecall(benchmark::State& state) { open_and_delete(state, true); }
BENCHMARK(BM_Kitchen_DeleteRecall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Reopening the largest tree's root once blocked with every descendant (the block not timed).
void BM_Kitchen_ReopenLot(benchmark::State& state) {
  auto& k = kitchen();
  const int64_t lot = env_int("MIRELVA_KITCHEN_LARGEST");
  if (!k || !lot || !std::getenv("MIRELVA_KITCHEN_WRITABLE"))
    return state.SkipWithError("needs MIRELVA_KITCHEN_DB, MIRELVA_KITCHEN_LARGEST and MIRELVA_KITCHEN_WRITABLE=1");
  auto entry = k->entry_of(lot);
  if (!entry) return state.SkipWithError("no quality-control entry");
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto recall = k->open(lot, *entry, "blocked");
    if (!recall) return state.SkipWithError(recall.error().c_str());
    state.ResumeTiming();
    auto r = k->call("reopen_lot", {{"lotId", lot}, {"reason", "Esito favorevole"}});
    if (!r) return state.SkipWithError(r.error().c_str());
    bytes = r->size();
  }
  state.SetLabel(fmt::format("{} bytes", bytes));
}
BENCHMARK(BM_Kitchen_ReopenLot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The statements of one opening, deletion, block and reopening, for the shell (run first).
void BM_Kitchen_RecallTrace(benchmark::State& state) {
  auto& k = kitchen();
  const int64_t lot = env_int("MIRELVA_KITCHEN_LARGEST");
  const char* dir = std::getenv("MIRELVA_TRACE_SQL");
  if (!k || !lot || !dir || !std::getenv("MIRELVA_KITCHEN_WRITABLE"))
    return state.SkipWithError("needs MIRELVA_KITCHEN_DB, MIRELVA_KITCHEN_LARGEST, MIRELVA_TRACE_SQL, WRITABLE=1");
  auto entry = k->entry_of(lot);
  if (!entry) return state.SkipWithError("no quality-control entry");
  for (auto _ : state) {
    std::ofstream(std::string(dir) + "/seq.txt")
        << k->scalar("SELECT seq FROM sqlite_sequence WHERE name = 'recalls'").value_or(0) << "\n";
    std::string sql;
    auto step = [&](const char* file, auto&& run) -> bool {
      sql.clear();
      sink = &sql;
      const bool ok = run();
      sink = nullptr;
      std::ofstream(std::string(dir) + "/" + file) << sql;
      return ok;
    };
    int64_t recall = 0;
    if (!step("create.sql", [&] {
          auto r = k->open(lot, *entry, "recalled");
          recall = r.value_or(0);
          return r.has_value();
        }))
      return state.SkipWithError("create_recall failed");
    // The id lookup of the benchmark itself is no part of the command.
    if (!step("delete.sql", [&] { return k->call("delete_recall", {{"recallId", recall}}).has_value(); }))
      return state.SkipWithError("delete_recall failed");
    if (!step("block.sql", [&] { return k->open(lot, *entry, "blocked").has_value(); }))
      return state.SkipWithError("blocking failed");
    if (!step("reopen.sql", [&] {
          return k->call("reopen_lot", {{"lotId", lot}, {"reason", "Esito favorevole"}}).has_value();
        }))
      return state.SkipWithError("reopen_lot failed");
  }
}
BENCHMARK(BM_Kitchen_RecallTrace)->Iterations(1);

}  // namespace
