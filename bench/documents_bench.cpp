// The document register on the ten-year kitchen: get_documents as the page receives it (the list,
// the category names, a file test per document and the JSON text), its SQL part alone, and the
// file tests alone. MIRELVA_KITCHEN_DB names a kitchen file (bench/kitchen); the benchmark works
// on a copy in which half of the documents point at files that exist. bench/documents_vs_shell.sh
// times the same list SQL in the sqlite3 shell on that copy (MIRELVA_BENCH_DB).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "models/json_writer.h"
#include "repositories/document_category_repository.h"
#include "repositories/document_repository.h"
#include "services/document_service.h"
#include "support/temp_env.h"

using namespace mirelva;
namespace fs = std::filesystem;

namespace {

struct KitchenDocuments {
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::vector<std::string> paths;
  bool ready = false;

  KitchenDocuments() {
    const char* kitchen = std::getenv("MIRELVA_KITCHEN_DB");
    if (!kitchen) return;
    const char* keep = std::getenv("MIRELVA_BENCH_DB");
    const fs::path copy = keep ? fs::path(keep) : dir.path() / "kitchen.db";
    fs::remove(copy);
    fs::copy_file(kitchen, copy);
    fs::create_directories(dir.path() / "files");
    auto p = db::Pool::open(copy.string());
    if (!p) throw std::runtime_error(p.error().message);
    pool = *p;
    auto c = pool->acquire();
    if (!c) throw std::runtime_error(c.error().message);
    // Every other document gets a file of its own; the rest keep paths that name nothing here.
    auto ids = (*c)->query("SELECT id FROM documents WHERE id % 2 = 0",
                           [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    if (!ids) throw std::runtime_error(ids.error().message);
    for (int64_t id : *ids) {
      const std::string path = (dir.path() / "files" / fmt::format("doc{}.pdf", id)).string();
      std::ofstream(path) << "%PDF-1.4";
      if (!(*c)->execute("UPDATE documents SET file_path = ? WHERE id = ?", path, id))
        throw std::runtime_error("update failed");
    }
    auto all = (*c)->query("SELECT file_path FROM documents WHERE active = 1",
                           [](const db::Row& r) -> DbResult<std::string> { return r.text(0); });
    if (!all) throw std::runtime_error(all.error().message);
    paths = std::move(*all);
    ready = true;
  }
};

KitchenDocuments& kitchen() {
  static KitchenDocuments k;
  return k;
}

void BM_GetDocuments_Kitchen(benchmark::State& state) {
  auto& k = kitchen();
  if (!k.ready) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  size_t rows = 0, bytes = 0;
  for (auto _ : state) {
    auto r = services::document_service::get_documents(*k.pool);
    if (!r) return state.SkipWithError("get_documents failed");
    auto text = models::to_json_text(*r);
    rows = r->size();
    bytes = text.text.size();
    benchmark::DoNotOptimize(text.text);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The two statements of the list, decoded into rows, without the file tests.
void BM_GetDocuments_SqlOnly(benchmark::State& state) {
  auto& k = kitchen();
  if (!k.ready) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  for (auto _ : state) {
    auto c = k.pool->acquire();
    auto rows = repositories::document_repository::get_active_documents(**c);
    auto names = repositories::document_category_repository::get_category_names(**c);
    if (!rows || !names) return state.SkipWithError("query failed");
    benchmark::DoNotOptimize(rows->data());
  }
}

// One file test per listed document (half of them find a file).
void BM_DocumentFileChecks(benchmark::State& state) {
  auto& k = kitchen();
  if (!k.ready) return state.SkipWithError("MIRELVA_KITCHEN_DB is not set");
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& p : k.paths) found += services::document_service::file_exists(p);
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(k.paths.size());
}

}  // namespace

BENCHMARK(BM_GetDocuments_Kitchen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDocuments_SqlOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentFileChecks)->Unit(benchmark::kMicrosecond);
