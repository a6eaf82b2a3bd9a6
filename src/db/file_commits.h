// The count of the commits to a pool's file, told apart as the pool's own and everyone else's
// (Pool::outside_writes). Used by the pool and its connections only.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace mirelva::db {

// SQLite keeps the shared memory of a file in WAL mode (the wal-index of its "-shm" file) with a
// header whose 32-bit field at byte 8 counts the transactions committed to the file, by any
// connection of any process (SQLite's file format). A connection of the pool's own, used for
// nothing else, keeps that memory mapped; the header is read through it (the VFS's xShmMap, never
// by opening the file: closing a descriptor of it would drop the process's locks on it). A commit
// of one of the pool's connections reads the count from the commit hook, while it holds the
// file's write lock, so it knows the number it is about to take; SQLite's WAL hook, which runs
// only after a commit that wrote pages, says that it took it. A number the pool's connections did
// not take is a commit of someone else.
class FileCommits {
 public:
  explicit FileCommits(std::string path) : path_(std::move(path)) {}
  ~FileCommits() { close(); }
  FileCommits(const FileCommits&) = delete;
  FileCommits& operator=(const FileCommits&) = delete;

  // From the commit hook: the number the commit takes if it writes, when the count can be read.
  std::optional<uint32_t> starting();
  // The commit took `n` (WAL hook), or ended without taking it.
  void settled(uint32_t n, bool taken);

  std::optional<uint64_t> outside();

  // The pool closes: nothing can be told until it opens again, and the file's shared memory is
  // no longer held (the last connection to close folds the log back into the file).
  void close();
  // The pool opens again: the file may have been replaced, which counts as an outside write.
  void reopen();

 private:
  static uint32_t read(const volatile uint32_t* counter) {
    return __atomic_load_n(const_cast<const uint32_t*>(counter), __ATOMIC_ACQUIRE);
  }
  // True when `a` comes after `b` (the count wraps around).
  static bool ahead_of(uint32_t a, uint32_t b) { return a != b && a - b < 0x80000000u; }

  // A commit of someone else: everything up to `now` is accounted for.
  void note_outside(uint32_t now, bool count_went_back);

  // A file not in WAL mode has no shared memory: the attempt is not made again on every call.
  bool map_at_most_once_a_second();

  // Opens the connection that keeps the shared memory mapped and finds its header.
  bool map();

  const std::string path_;
  // Guards the mapping (shared while it is read); taken before mu_.
  std::shared_mutex map_mu_;
  sqlite3* pin_ = nullptr;
  volatile uint32_t* counter_ = nullptr;
  bool closed_ = false;
  std::mutex mu_;
  std::atomic<uint32_t> seen_{0};  // the last number accounted for
  std::atomic<uint64_t> outside_{0};
  bool resync_ = false;
  std::atomic<int64_t> retry_after_ms_{0};
  std::vector<uint32_t> taken_;    // numbers the pool took, past seen_
  std::vector<uint32_t> pending_;  // numbers being committed by the pool now
};

}  // namespace mirelva::db
