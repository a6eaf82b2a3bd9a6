// Page-command round trips through the dispatcher, in process: the immediate get_platform, and
// get_configurations both as a task on the runtime (the way pages call it) and on the caller's
// thread; plus reading a call's arguments from their JSON text.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "support/dispatcher_fixture.h"

using namespace mirelva;

namespace {

// The application of the command tests: a fresh database, a runtime of four threads.
using BenchApp = test::DispatcherEnv;

// One call answered through its responder, waited for by the caller.
commands::Reply round_trip(commands::Dispatcher& d, std::string_view name, commands::Arguments args) {
  commands::Handoff<commands::Reply> answer;
  d.invoke(name, std::move(args), [&](commands::Reply r) { answer.set(std::move(r)); });
  return answer.wait();
}

void BM_GetPlatform(benchmark::State& state) {
  BenchApp b;
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(*b.dispatcher, "get_platform", commands::Arguments()));
}
BENCHMARK(BM_GetPlatform)->UseRealTime();

void BM_GetConfigurations_Task(benchmark::State& state) {
  BenchApp b;
  for (auto _ : state) {
    auto r = round_trip(*b.dispatcher, "get_configurations", commands::Arguments());
    if (!r) state.SkipWithError("get_configurations failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GetConfigurations_Task)->UseRealTime();

void BM_GetConfigurations_Inline(benchmark::State& state) {
  BenchApp b;
  for (auto _ : state) benchmark::DoNotOptimize(b.dispatcher->call("get_configurations"));
}
BENCHMARK(BM_GetConfigurations_Inline)->UseRealTime();

// The arguments text of a call as the page bridge hands it over, read strictly.
void BM_ReadArgumentsText(benchmark::State& state) {
  const std::string text =
      R"({"saleId":12,"data":{"customer_id":3,"sale_date":"2024-05-06","items":[{"lot_id":1,"quantity":2.5},)"
      R"({"lot_id":2,"quantity":1},{"lot_id":3,"quantity":10.25}],"notes":null}})";
  for (auto _ : state) {
    auto a = commands::Arguments::from_text(text);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ReadArgumentsText);

}  // namespace
