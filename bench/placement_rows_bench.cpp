// What the triggers that keep the rows of one unit's placements (db/placement_rows_sql.h) add to
// the writes that fire them, on the kitchen named by MIRELVA_KITCHEN_DB: a delivery of N lines
// (`receive_delivery`, its foods named by id as the page picks them, or by barcode as a scanner
// sends them, which updates each known food) and a food renamed (`update_outer_food`, the food with
// the most rows kept), each on the kitchen as it is and on a copy whose fifteen triggers are
// dropped. Each write runs through the dispatcher on the caller's thread inside a transaction of
// the benchmark's own, lent to the command and rolled back after it, so both files stay as they
// were and no commit's sync is timed. Without MIRELVA_KITCHEN_DB the benchmarks are skipped.
//
//   MIRELVA_KITCHEN_DB=/tmp/k01.sqlite3 build/mirelva_bench --benchmark_filter=BM_PlacementRows
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/lending.h"
#include "file_app.h"
#include "support/delivery_payloads.h"

using namespace mirelva;
namespace rcv = mirelva::test::receiving;
namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// SkipWithError keeps the pointer: the text lives on.
void skip(benchmark::State& state, std::string text) {
  static std::string last;
  last = std::move(text);
  state.SkipWithError(last.c_str());
}

struct Kitchen {
  explicit Kitchen(const std::string& path) : app(path) { app.log_in_bench_user(); }

  db::Pool& pool() { return *app.app.state->pool; }
  template <class T, class Decode>
  std::vector<T> rows(const std::string& sql, Decode decode) {
    auto c = pool().acquire();
    if (!c) throw std::runtime_error(c.error().message);
    auto r = (*c)->query(sql, decode);
    if (!r) throw std::runtime_error(r.error().message + ": " + sql);
    return *r;
  }
  int64_t one(const std::string& sql) {
    auto r = rows<int64_t>(sql, [](const db::Row& row) -> DbResult<int64_t> { return row.int64(0); });
    if (r.empty()) throw std::runtime_error("no row: " + sql);
    return r.front();
  }

  // One command on a transaction that is rolled back after it; only the command is timed.
  void time_rolled_back(benchmark::State& state, std::string_view command, const Json& args) {
    const std::string text = args.dump();
    for (auto _ : state) {
      state.PauseTiming();
      auto held = pool().acquire();
      if (!held || !(*held)->exec_script("BEGIN IMMEDIATE")) return skip(state, "no write transaction");
      commands::Reply r;
      {
        db::LentConnection lent(pool(), **held);
        state.ResumeTiming();
        r = app.dispatcher->answer(command, commands::Arguments::from_text(text));
        state.PauseTiming();
      }
      if (!(*held)->exec_script("ROLLBACK")) return skip(state, "the rollback failed");
      if (!r) return skip(state, std::string(command) + " failed: " + r.error().dump() + " " + last_log_error());
      state.ResumeTiming();
    }
  }

  // The last database error the log holds (the answer gives only the user's text).
  std::string last_log_error() {
    std::string last;
    for (const auto& f : fs::recursive_directory_iterator(app.dir.path())) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path());
      for (std::string line; std::getline(in, line);)
        if (line.find("Errore database") != std::string::npos) last = line;
    }
    return last;
  }

  bench::FileApp app;
};

// The kitchen as it is, and a copy of it without the triggers (made once, in a folder of its own).
Kitchen* kitchen(bool triggers) {
  static std::unique_ptr<Kitchen> with, without;
  static test::TempDir copy_dir;
  const char* path = std::getenv("MIRELVA_KITCHEN_DB");
  if (!path) return nullptr;
  auto& slot = triggers ? with : without;
  if (!with && !without) {
    // The rolled-back transaction holds every page a write changed in its savepoint's journal. This
    // SQLite (3.40) fails a write with "database or disk is full" once such a journal spills to a
    // file past the 4 MiB the application keeps in memory (db/connection.cpp): here they stay in
    // memory.
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
    sqlite3_initialize();
  }
  if (!slot) {
    if (triggers) {
      slot = std::make_unique<Kitchen>(path);
    } else {
      const fs::path copy = copy_dir.path() / "kitchen.db";
      fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
      if (fs::exists(std::string(path) + "-wal"))
        fs::copy_file(std::string(path) + "-wal", copy.string() + "-wal", fs::copy_options::overwrite_existing);
      slot = std::make_unique<Kitchen>(copy.string());
      // After the start, which gives a file without them the triggers again.
      auto c = slot->pool().acquire();
      if (!c) throw std::runtime_error(c.error().message);
      auto triggers_of = (*c)->query(
          "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'placement\\_rows\\_%' ESCAPE '\\'",
          [](const db::Row& r) -> DbResult<std::string> { return r.get<std::string>(0); });
      if (!triggers_of || triggers_of->size() != 15) throw std::runtime_error("the copy lacks the fifteen triggers");
      for (const auto& name : *triggers_of)
        if (!(*c)->exec_script("DROP TRIGGER " + name)) throw std::runtime_error("DROP TRIGGER " + name);
    }
  }
  return slot.get();
}

// The purchased foods with the most lots, their rows as the delivery page sends a food.
std::vector<Json> delivered_foods(Kitchen& k, int n, bool by_barcode) {
  return k.rows<Json>(
      fmt::format(
          "SELECT f.id, f.gtin, f.name, f.default_unit_of_measure_id, f.category_id, f.producer_id FROM foods f "
          "JOIN lots l ON l.food_id = f.id WHERE l.lot_type = 'incoming' AND length(f.gtin) >= 3 "
          "GROUP BY f.id ORDER BY COUNT(*) DESC, f.id LIMIT {}",
          n),
      [&](const db::Row& r) -> DbResult<Json> {
        Json food = rcv::food(r.text(1), r.text(2), by_barcode ? 0 : r.int64(0));
        food["default_unit_of_measure_id"] = r.int64(3);
        food["category_id"] = r.int64(4);
        food["producer_id"] = r.int64(5);
        return food;
      });
}

// Args: lines, foods by barcode (1) or by id (0), triggers (1) or not (0).
void BM_PlacementRows_Delivery(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool by_barcode = state.range(1) != 0;
  Kitchen* k = kitchen(state.range(2) != 0);
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  const int64_t supplier = k->one("SELECT MIN(id) FROM companies WHERE company_type = 'supplier'");
  const int64_t carrier = k->one("SELECT MIN(id) FROM companies WHERE company_type = 'carrier'");
  const auto foods = delivered_foods(*k, lines, by_barcode);
  if (static_cast<int>(foods.size()) < lines) return state.SkipWithError("too few purchased foods");
  std::vector<Json> items;
  for (int i = 0; i < lines; ++i) {
    Json line = rcv::line(fmt::format("BENCH-{}", i), foods[i], 10, 10);
    line["supplier_id"] = supplier;
    line["unit_of_measure_id"] = foods[i]["default_unit_of_measure_id"];
    line["expiration_date"] = "2099-12-31";
    items.push_back(std::move(line));
  }
  Json delivery = rcv::delivery(items, "DDT-BENCH", "2026-03-02");
  delivery["document"]["sender_id"] = supplier;
  delivery["document"]["carrier_id"] = carrier;
  delivery["control"]["inspector_user_id"] = 1;
  k->time_rolled_back(state, "receive_delivery", Json{{"data", delivery}});
  state.counters["lines"] = lines;
}
BENCHMARK(BM_PlacementRows_Delivery)
    ->ArgNames({"lines", "by_barcode", "triggers"})
    ->ArgsProduct({{1, 10, 50}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The food with the most rows kept (the most lots in the units), renamed as its page saves it.
// Args: triggers (1) or not (0).
void BM_PlacementRows_FoodRename(benchmark::State& state) {
  Kitchen* k = kitchen(state.range(0) != 0);
  if (!k) return state.SkipWithError("MIRELVA_KITCHEN_DB names no kitchen file");
  // The kitchen without the triggers still has the rows: counted there as well.
  const int64_t food = k->one("SELECT food_id FROM placement_rows GROUP BY food_id ORDER BY COUNT(*) DESC LIMIT 1");
  const auto dto = k->rows<Json>(
      fmt::format("SELECT gtin, name, default_unit_of_measure_id, category_id, producer_id FROM foods WHERE id = {}",
                  food),
      [&](const db::Row& r) -> DbResult<Json> {
        Json f = rcv::food(r.text(0), r.text(1) + " (rinominato)", food);
        f["default_unit_of_measure_id"] = r.int64(2);
        f["category_id"] = r.int64(3);
        f["producer_id"] = r.int64(4);
        return f;
      });
  k->time_rolled_back(state, "update_outer_food", Json{{"food", dto.at(0)}});
  state.counters["rows"] =
      static_cast<double>(k->one(fmt::format("SELECT COUNT(*) FROM placement_rows WHERE food_id = {}", food)));
  state.counters["lots"] =
      static_cast<double>(k->one(fmt::format("SELECT COUNT(*) FROM lots WHERE food_id = {}", food)));
}
BENCHMARK(BM_PlacementRows_FoodRename)
    ->ArgNames({"triggers"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
