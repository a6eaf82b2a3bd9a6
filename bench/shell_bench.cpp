// Window-shell costs: answering a request for the largest embedded file (lookup + Brotli
// decompression of the whole file), a lookup alone, and a page-bridge round trip for
// get_platform in the real web view (needs a display: run under xvfb-run -a).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "shell/core/embedded_files.h"
#include "shell/core/page_permissions.h"
#include "support/temp_env.h"

#ifdef MIRELVA_BENCH_GUI
#include "shell/gtk/gtk_shell.h"
#endif

using namespace mirelva;

namespace {

const shell::EmbeddedEntry* largest() {
  const auto& files = shell::ui_files();
  const shell::EmbeddedEntry* best = nullptr;
  for (uint32_t i = 0; i < files.size(); ++i)
    if (!best || files.entry(i).raw_size > best->raw_size) best = &files.entry(i);
  return best;
}

}  // namespace

// The larger files are answered from the cache of decompressed files after the first time.
static void BM_ResolveLargestEmbeddedFile(benchmark::State& state) {
  const auto* e = largest();
  if (!e) return state.SkipWithError("the ui table is empty");
  std::string key(e->key);
  for (auto _ : state) {
    auto asset = shell::ui_files().resolve(key);
    benchmark::DoNotOptimize(asset.bytes.data());
  }
  state.SetLabel(key + " " + std::to_string(e->raw_size) + " B");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e->raw_size));
}
BENCHMARK(BM_ResolveLargestEmbeddedFile)->Unit(benchmark::kMicrosecond);

static void BM_EmbeddedLookup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(shell::ui_files().find("/pages/home/home.js"));
}
BENCHMARK(BM_EmbeddedLookup);

#ifdef MIRELVA_BENCH_GUI
namespace {

struct BenchWindow {
  test::TempDir dir;
  app::App app;
  std::unique_ptr<app::LinuxPlatform> platform;
  shell::gtk::GtkEventSink events;
  std::unique_ptr<shell::gtk::GtkShell> shell;
  bool ok = false;
};

// Runs the event loop as gtk_main does (blocking in poll), until `done` holds.
bool spin(const std::function<bool()>& done, double seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  guint tick = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

BenchWindow* window() {
  static BenchWindow* w = [] {
    auto* b = new BenchWindow;
    for (auto [var, sub] : {std::pair{"MIRELVA_DATA_DIR", "data"},
                            {"MIRELVA_LOG_DIR", "log"},
                            {"XDG_DATA_HOME", "xdg"},
                            {"XDG_CACHE_HOME", "xdg-cache"}})
      setenv(var, (b->dir.path() / sub).c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) return b;
    b->app.context.files = &shell::ui_files();
    b->app.context.permissions = &shell::page_permissions();
    b->platform = std::make_unique<app::LinuxPlatform>(std::string(shell::kIdentifier));
    app::prepare_process(b->app, *b->platform, b->events);
    b->shell = std::make_unique<shell::gtk::GtkShell>(b->app, b->events);
    b->shell->start();
    b->ok = spin([&] {
      auto* m = b->shell->window("main");
      return b->shell->setup_done() && m && m->loaded;
    });
    return b;
  }();
  return w;
}

// Runs `body` (an async function body returning a number) in the main window's page.
double page_number(BenchWindow* b, const std::string& body) {
  struct R {
    bool done = false;
    double value = -1;
  } r;
  webkit_web_view_call_async_javascript_function(
      b->shell->window("main")->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<R*>(data);
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        if (v) {
          out->value = jsc_value_to_double(v);
          g_object_unref(v);
        }
        out->done = true;
      },
      &r);
  spin([&] { return r.done; });
  return r.value;
}

}  // namespace

// Time per call measured inside the page (performance.now) over batches of 50 sequential calls.
static void BM_BridgeRoundTripGetPlatform(benchmark::State& state) {
  BenchWindow* b = window();
  if (!b->ok) return state.SkipWithError("no display (run under xvfb-run -a)");
  constexpr int kBatch = 50;
  const std::string body =
      "const t0 = performance.now();"
      "for (let i = 0; i < 50; i++) await window.mirelva.invoke('get_platform');"
      "return performance.now() - t0;";
  for (auto _ : state) {
    double ms = page_number(b, body);
    if (ms < 0) return state.SkipWithError("the page did not answer");
    state.SetIterationTime(ms / 1000.0 / kBatch);
  }
}
BENCHMARK(BM_BridgeRoundTripGetPlatform)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same round trip for a name the shell refuses at once: the cost of the message channel alone.
static void BM_BridgeRoundTripRefused(benchmark::State& state) {
  BenchWindow* b = window();
  if (!b->ok) return state.SkipWithError("no display (run under xvfb-run -a)");
  constexpr int kBatch = 50;
  const std::string body =
      "const t0 = performance.now();"
      "for (let i = 0; i < 50; i++) await window.mirelva.invoke('fs.size').catch(() => null);"
      "return performance.now() - t0;";
  for (auto _ : state) {
    double ms = page_number(b, body);
    if (ms < 0) return state.SkipWithError("the page did not answer");
    state.SetIterationTime(ms / 1000.0 / kBatch);
  }
}
BENCHMARK(BM_BridgeRoundTripRefused)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif
