#include "db/file_commits.h"

#include <algorithm>
#include <chrono>

#include "db/connection.h"

namespace mirelva::db {

std::optional<uint32_t> FileCommits::starting() {
  std::shared_lock map_lock(map_mu_);
  if (!counter_) return std::nullopt;
  const uint32_t n = read(counter_) + 1;
  std::lock_guard lock(mu_);
  pending_.push_back(n);
  return n;
}

void FileCommits::settled(uint32_t n, bool taken) {
  std::lock_guard lock(mu_);
  if (auto it = std::find(pending_.begin(), pending_.end(), n); it != pending_.end()) pending_.erase(it);
  if (taken && ahead_of(n, seen_.load(std::memory_order_relaxed))) taken_.push_back(n);
}

std::optional<uint64_t> FileCommits::outside() {
  std::shared_lock map_lock(map_mu_);
  if (closed_) return std::nullopt;
  if (counter_ && read(counter_) == seen_.load(std::memory_order_acquire))
    return outside_.load(std::memory_order_acquire);
  if (!counter_) {
    map_lock.unlock();
    if (!map_at_most_once_a_second()) return std::nullopt;
    map_lock.lock();
    if (closed_ || !counter_) return std::nullopt;
  }
  std::lock_guard lock(mu_);
  const uint32_t now = read(counter_);
  uint32_t seen = seen_.load(std::memory_order_relaxed);
  if (resync_) {
    resync_ = false;
    seen = now;
  }
  while (seen != now) {
    if (!ahead_of(now, seen)) {  // the count went back: the shared memory was made again
      note_outside(now, true);
      seen = now;
      break;
    }
    const uint32_t next = seen + 1;
    if (auto it = std::find(taken_.begin(), taken_.end(), next); it != taken_.end()) {
      taken_.erase(it);
      seen = next;
      continue;
    }
    if (std::find(pending_.begin(), pending_.end(), next) != pending_.end()) {
      // One of ours is being counted: told at once, by the next call.
      seen_.store(seen, std::memory_order_release);
      return std::nullopt;
    }
    note_outside(now, false);
    seen = now;
  }
  seen_.store(seen, std::memory_order_release);
  return outside_.load(std::memory_order_acquire);
}

void FileCommits::close() {
  std::unique_lock map_lock(map_mu_);
  closed_ = true;
  counter_ = nullptr;
  if (pin_) sqlite3_close(pin_);
  pin_ = nullptr;
}

void FileCommits::reopen() {
  std::unique_lock map_lock(map_mu_);
  retry_after_ms_.store(0, std::memory_order_release);
  outside_.fetch_add(1, std::memory_order_acq_rel);
  closed_ = false;
}

void FileCommits::note_outside(uint32_t now, bool count_went_back) {
  outside_.fetch_add(1, std::memory_order_acq_rel);
  if (count_went_back)
    taken_.clear();
  else
    std::erase_if(taken_, [&](uint32_t n) { return !ahead_of(n, now); });
}

bool FileCommits::map_at_most_once_a_second() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  int64_t after = retry_after_ms_.load(std::memory_order_acquire);
  if (now < after || !retry_after_ms_.compare_exchange_strong(after, now + 1000)) return false;
  return map();
}

bool FileCommits::map() {
  sqlite3* pin = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &pin, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(pin);
    return false;
  }
  sqlite3_busy_timeout(pin, 1000);
  // A read makes SQLite map (or make) the file's shared memory, and keep it mapped.
  sqlite3_file* file = nullptr;
  volatile void* region = nullptr;
  if (sqlite3_exec(pin, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_file_control(pin, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap || !file->pMethods->xShmUnmap) {
    sqlite3_close(pin);
    return false;
  }
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) {
    // A file not in WAL mode (a restored copy, before the pool's connections set the mode): the
    // call opened the shared memory all the same, and SQLite releases it on closing only when
    // the log is open, which it is not here. Left open, it kept a descriptor and its memory on
    // every attempt.
    file->pMethods->xShmUnmap(file, 0);
    sqlite3_close(pin);
    return false;
  }
  std::unique_lock map_lock(map_mu_);
  if (closed_ || counter_) {
    sqlite3_close(pin);  // closed, or mapped by another thread meanwhile
    return !closed_;
  }
  std::lock_guard lock(mu_);
  pin_ = pin;
  // What was committed before the count could be read is nobody's news: nothing was kept then.
  resync_ = true;
  taken_.clear();
  counter_ = reinterpret_cast<volatile uint32_t*>(static_cast<volatile char*>(region) + 8);
  return true;
}

// SQLite's commit hook runs just before the commit is made, with the write lock held; the
// generation moves once it is made.
int Connection::on_commit(void* self) {
  auto* c = static_cast<Connection*>(self);
  if (c->hold_commits_) return 1;  // SQLite rolls back instead
  c->committed_ = true;
  if (c->commits_ && !c->number_pending_)
    if (auto n = c->commits_->starting()) {
      c->pending_number_ = *n;
      c->number_pending_ = true;
    }
  return 0;
}

// SQLite's WAL hook, after a commit that wrote pages. Setting it replaces SQLite's automatic
// checkpoint, done here the same way (a checkpoint once the log holds 1000 pages).
int Connection::on_wal(void* self, sqlite3* db, const char* name, int pages) {
  auto* c = static_cast<Connection*>(self);
  if (c->number_pending_) {
    c->number_pending_ = false;
    c->commits_->settled(c->pending_number_, true);
  }
  if (pages >= 1000) sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

}  // namespace mirelva::db
