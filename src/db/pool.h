// A first-come-first-served pool of connections on one file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/errors.h"
#include "db/connection.h"

namespace mirelva::db {

class Pool;

class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> c)
      : pool_(std::move(pool)), conn_(std::move(c)) {}
  PooledConnection(PooledConnection&& o) noexcept
      : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), lent_(std::exchange(o.lent_, nullptr)) {}
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  ~PooledConnection();

  Connection* operator->() const { return conn_ ? conn_.get() : lent_; }
  Connection& operator*() const { return *operator->(); }
  explicit operator bool() const { return conn_ != nullptr || lent_ != nullptr; }

 private:
  friend class Pool;
  void give_back();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  // A connection held by a LentConnection of this thread: used, never given back.
  Connection* lent_ = nullptr;
};

struct PoolOptions {
  size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30000};
  int busy_timeout_ms = 5000;
  size_t statement_cache = 100;
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
};

class Tx;

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool on an existing file; one connection is opened at once (so a file that
  // cannot be opened fails here) and kept idle.
  static DbResult<std::shared_ptr<Pool>> open(const std::string& path, PoolOptions options = {});

  // First come, first served; waits up to the acquire time-out.
  DbResult<PooledConnection> acquire();

  // Transactions: BEGIN (deferred) for reads that must be consistent, BEGIN IMMEDIATE for
  // read-then-write.
  DbResult<Tx> begin();
  DbResult<Tx> begin_immediate();

  // Marks the pool closed, refuses the waiters and every later request, and returns when every
  // connection has been given back and closed. Closing twice is harmless.
  void close();
  bool is_closed() const;
  // Admits requests again after close(); connections are opened on the file at path() as they
  // are asked for. Only for a pool closed while its file was replaced; every write watch counts
  // it as a write to its tables.
  void reopen();

  const std::string& path() const { return path_; }
  // A number that moves whenever a commit to the file made by none of this pool's connections is
  // seen (another process, or a connection outside the pool), and when the pool is opened again
  // after a close. Nothing while it cannot be told: the pool is closed, the file's shared memory
  // cannot be read, or a commit of the pool's own is being counted at this very moment. Anything
  // kept from the file is good only while this number has not moved since it was read.
  std::optional<uint64_t> outside_writes();
  // A number no other pool of this process has, nor will have.
  uint64_t serial() const { return serial_; }
  size_t open_connections() const;

  ~Pool();

 private:
  friend class PooledConnection;
  struct Waiter {
    std::condition_variable cv;
    // Set (under the pool's lock) once the waiter has been served or refused; lets a waiter
    // that is about to be served pick the connection up without going to sleep.
    std::atomic<bool> ready{false};
    std::unique_ptr<Connection> conn;
    bool refused = false;
    bool may_open = false;  // a slot was freed: open a new connection
  };
  Pool(std::string path, PoolOptions o);
  void release(std::unique_ptr<Connection> c);
  bool usable(const Connection& c) const;
  // Opens a connection for a slot already counted; called and returns with `lock` held. The slot
  // is given back when the open fails or the pool was closed meanwhile.
  DbResult<PooledConnection> open_in_slot(std::unique_lock<std::mutex>& lock);

  std::string path_;
  uint64_t serial_ = next_serial();
  static uint64_t next_serial();
  PoolOptions opts_;
  std::shared_ptr<FileCommits> commits_;
  mutable std::mutex mu_;
  std::condition_variable drained_;
  std::deque<std::unique_ptr<Connection>> idle_;
  std::deque<Waiter*> waiters_;
  size_t total_ = 0;  // open connections, idle or handed out, plus slots being opened
  bool closed_ = false;
};

}  // namespace mirelva::db
