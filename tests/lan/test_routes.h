#pragma once
#include <atomic>

namespace mirelva::test::lan {
// How many times the slow test route has started serving.
extern std::atomic<int> g_slow_started;
}  // namespace mirelva::test::lan
