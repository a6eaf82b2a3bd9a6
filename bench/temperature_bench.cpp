// Temperature readings and incidents on the ten-year kitchen (bench/kitchen): get_temperatures and
// get_temperature_incidents through the dispatcher, answered on the caller's thread as the JSON
// text the page receives, and saving and then deleting a 20-lot incident (10 placements
// transferred, 10 written off) on the same file. MIRELVA_KITCHEN_DB names the generated file; the
// benchmarks skip without it. Each saved incident is deleted again, so the placements and the
// stock of the file come back as they were; the audit log keeps one INSERT and one DELETE row
// per iteration. bench/temperature_vs_shell.sh runs them beside the sqlite3 shell.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/database_init.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "file_app.h"
#include "support/temp_env.h"

using namespace mirelva;
using Json = models::Json;

namespace {

struct KitchenApp {
  test::TempDir dir;
  test::TestPlatform platform{dir.path()};
  commands::RecordingEventSink events;
  app::App app;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::string error;
  int64_t origin = 0, destination = 0;
  std::vector<int64_t> placements;  // 20 open placements of `origin`

  KitchenApp() {
    const char* file = std::getenv("MIRELVA_KITCHEN_DB");
    if (!file) {
      error = "set MIRELVA_KITCHEN_DB to a file made by mirelva_kitchen";
      return;
    }
    std::filesystem::create_directories(dir.path() / "data");
    std::filesystem::create_symlink(std::filesystem::absolute(file), dir.path() / "data" / app::kDatabaseFile);
    log::open(dir.path() / "log");
    auto s = app::init_database(platform);
    if (!s) {
      error = s.error();
      return;
    }
    app.platform = &platform;
    app.events = &events;
    app.state = *s;
    app.i18n = std::make_shared<commands::I18nState>("it");
    dispatcher = std::make_unique<commands::Dispatcher>(app);
    bench::log_in_bench_user(*app.state);

    // A unit with at least 20 open placements, and another unit.
    auto c = app.state->pool->acquire();
    auto int_of = [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); };
    auto unit = (*c)->query_optional(
        "SELECT storage_unit_id FROM lot_storage WHERE end_date IS NULL GROUP BY storage_unit_id "
        "HAVING COUNT(*) >= 20 ORDER BY storage_unit_id LIMIT 1",
        int_of);
    if (!unit || !*unit) {
      error = "no unit with 20 open placements";
      return;
    }
    origin = **unit;
    destination = origin == 1 ? 2 : 1;
    auto rows = (*c)->query(
        "SELECT id FROM lot_storage WHERE storage_unit_id = ? AND end_date IS NULL "
        "ORDER BY id DESC LIMIT 20",
        int_of, origin);
    if (rows) placements = *rows;
  }
  ~KitchenApp() {
    if (app.state) app.state->pool->close();
    log::close();
  }

  // The 20-lot incident: the first ten placements moved whole, the others written off.
  Json incident() const {
    auto c = app.state->pool->acquire();
    Json transfers = Json::array(), wastes = Json::array();
    for (size_t i = 0; i < placements.size(); ++i) {
      if (i < 10) {
        auto q = (*c)->query_optional(
            "SELECT quantity FROM lot_storage WHERE id = ?",
            [](const db::Row& r) -> DbResult<double> { return r.real(0); }, placements[i]);
        transfers.push_back({{"lot_storage_id", placements[i]}, {"quantity", **q}, {"to_device", destination}});
      } else {
        wastes.push_back({{"lot_storage_id", placements[i]}});
      }
    }
    return {{"reporting_type", 2},
            {"date", "2026-01-01T08:00"},
            {"operator_id", 1},
            {"origin_storage_id", origin},
            {"detected_temperature", 12.5},
            {"corrective_actions", "transfer_food_action"},
            {"transfers", transfers},
            {"wastes", wastes}};
  }
};

KitchenApp& kitchen() {
  static KitchenApp k;
  return k;
}

void run_list(benchmark::State& state, const char* command, const Json& args = Json::object()) {
  auto& k = kitchen();
  if (!k.error.empty()) return state.SkipWithError(k.error.c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = k.dispatcher->answer(command, commands::Arguments(args));
    if (!r || !r->text.starts_with("[{")) return state.SkipWithError("unexpected answer");
    bytes = r->text.size();
    // MIRELVA_BENCH_ANSWER=FILE keeps the answer, to compare two builds' answers byte for byte.
    if (const char* keep = std::getenv("MIRELVA_BENCH_ANSWER")) std::ofstream(keep, std::ios::binary) << r->text;
    benchmark::DoNotOptimize(r->text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_GetTemperatures_Kitchen(benchmark::State& state) { run_list(state, "get_temperatures"); }
void BM_GetTemperatureIncidents_Kitchen(benchmark::State& state) { run_list(state, "get_temperature_incidents"); }
// The first and the next page ELENCO REGISTRAZIONI reads (100 and one more).
void BM_GetTemperaturesFirstPage_Kitchen(benchmark::State& state) {
  run_list(state, "get_temperatures", {{"offset", 0}, {"limit", 101}});
}
void BM_GetTemperaturesNextPage_Kitchen(benchmark::State& state) {
  run_list(state, "get_temperatures", {{"offset", 100}, {"limit", 101}});
}

// Saves the incident, then deletes it; the clock runs for the save or for the delete only.
void save_and_delete(benchmark::State& state, bool time_save) {
  auto& k = kitchen();
  if (!k.error.empty()) return state.SkipWithError(k.error.c_str());
  if (k.placements.size() != 20) return state.SkipWithError("fewer than 20 placements");
  const commands::Arguments save_args(Json{{"data", k.incident()}});
  for (auto _ : state) {
    if (!time_save) state.PauseTiming();
    auto saved = k.dispatcher->answer("save_temperature_incident", save_args);
    if (!saved) return state.SkipWithError("save failed");
    if (time_save) state.PauseTiming();
    int64_t id = 0;
    {
      auto c = k.app.state->pool->acquire();
      auto r = (*c)->query_optional("SELECT MAX(id) FROM temperature_incidents",
                                    [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
      id = r && *r ? **r : 0;
    }
    if (!time_save) state.ResumeTiming();
    auto deleted =
        k.dispatcher->answer("remove_temperature_incident", commands::Arguments(Json{{"id", id}, {"userId", 1}}));
    if (time_save) state.ResumeTiming();
    if (!deleted) return state.SkipWithError("delete failed");
  }
}

void BM_SaveIncident20Lots_Kitchen(benchmark::State& state) { save_and_delete(state, true); }
void BM_DeleteIncident20Lots_Kitchen(benchmark::State& state) { save_and_delete(state, false); }

}  // namespace

BENCHMARK(BM_GetTemperatures_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTemperaturesFirstPage_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTemperaturesNextPage_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTemperatureIncidents_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveIncident20Lots_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteIncident20Lots_Kitchen)->Unit(benchmark::kMillisecond);
