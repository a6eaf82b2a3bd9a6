// What the files of the database layer share among themselves; nothing outside src/db includes it.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/write_watch.h"

namespace mirelva::db {

class Pool;

// Adds `name` to `names` once.
inline void add_name(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// The number write_generation() reads.
inline std::atomic<uint64_t> g_write_generation{0};

// The functions listen_to_commits() registered.
struct CommitListeners {
  static constexpr size_t kMax = 8;
  std::atomic<CommitListener> listeners[kMax] = {};
  std::atomic<size_t> count{0};

  static CommitListeners& get() {
    static CommitListeners l;
    return l;
  }
  void tell(const std::vector<std::string>& tables, bool everything) {
    const size_t n = count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
      if (auto l = listeners[i].load(std::memory_order_acquire)) l(tables, everything);
  }
};

// The write watches watch_writes() registered, told by every connection's update hook.
struct WriteWatches {
  static constexpr size_t kMax = 8;
  struct Watch {
    std::vector<std::string> tables;
    std::atomic<uint64_t> generation{0};
  };
  std::mutex mu;
  Watch watches[kMax];
  size_t count = 0;

  static WriteWatches& get() {
    static WriteWatches w;
    return w;
  }

  // SQLite's update hook: a row of `table` changed on the connection `arg`.
  static void on_update(void* arg, int, const char*, const char* table, sqlite3_int64) {
    auto& w = get();
    auto* conn = static_cast<Connection*>(arg);
    conn->note_written(table);
    std::lock_guard lock(w.mu);
    for (size_t i = 0; i < w.count; ++i)
      for (const auto& t : w.watches[i].tables)
        if (std::strcmp(t.c_str(), table) == 0) {
          w.watches[i].generation.fetch_add(1, std::memory_order_acq_rel);
          conn->watched_writes_ |= 1u << i;
        }
  }

  void bump(uint32_t mask) {
    std::lock_guard lock(mu);
    for (size_t i = 0; i < count; ++i)
      if (mask & (1u << i)) watches[i].generation.fetch_add(1, std::memory_order_acq_rel);
  }

  void bump_all() {
    bump(~uint32_t{0});
    g_write_generation.fetch_add(1, std::memory_order_acq_rel);
  }
};

// The connection lent to this thread, and the number of the last savepoint begun on it.
struct Lent {
  const Pool* pool = nullptr;
  Connection* conn = nullptr;
  uint64_t savepoints = 0;
};
inline thread_local Lent t_lent;

}  // namespace mirelva::db
