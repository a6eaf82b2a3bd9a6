#include "db/pool.h"

#include "db/file_commits.h"
#include "db/internal.h"

namespace mirelva::db {

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    give_back();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    lent_ = std::exchange(o.lent_, nullptr);
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (conn_ && pool_) pool_->release(std::move(conn_));
  conn_.reset();
  pool_.reset();
  lent_ = nullptr;
}

uint64_t Pool::next_serial() {
  static std::atomic<uint64_t> n{0};
  return ++n;
}

Pool::Pool(std::string path, PoolOptions o)
    : path_(std::move(path)), opts_(o), commits_(std::make_shared<FileCommits>(path_)) {}

DbResult<std::shared_ptr<Pool>> Pool::open(const std::string& path, PoolOptions options) {
  std::shared_ptr<Pool> p(new Pool(path, options));
  p->idle_.push_back(TRY(Connection::open(path, options.busy_timeout_ms, options.statement_cache, p->commits_)));
  p->total_ = 1;
  return p;
}

Pool::~Pool() {
  // Every PooledConnection holds a reference, so nothing is handed out any more.
  idle_.clear();
}

bool Pool::usable(const Connection& c) const {
  auto now = std::chrono::steady_clock::now();
  if (now - c.created_at >= opts_.max_lifetime) return false;
  if (now - c.returned_at >= opts_.idle_timeout) return false;
  return !c.in_transaction();
}

DbResult<PooledConnection> Pool::acquire() {
  if (t_lent.pool == this) {
    PooledConnection lent;
    lent.lent_ = t_lent.conn;
    return lent;
  }
  std::unique_lock lock(mu_);
  if (closed_) return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
  if (waiters_.empty()) {  // first come, first served: with others waiting, queue behind them
    while (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (usable(*c)) return PooledConnection(shared_from_this(), std::move(c));
      --total_;
      lock.unlock();
      c.reset();
      lock.lock();
    }
    if (total_ < opts_.max_connections) {
      ++total_;
      return open_in_slot(lock);
    }
  }
  // Wait in line. A connection is usually handed over within microseconds, so spin briefly
  // before sleeping: a sleeping waiter leaves the connection idle until the scheduler wakes it.
  Waiter w;
  waiters_.push_back(&w);
  auto deadline = std::chrono::steady_clock::now() + opts_.acquire_timeout;
  lock.unlock();
  auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int i = 0; !w.ready.load(std::memory_order_acquire); ++i) {
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= spin_until) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();  // also waits for the releaser to be done with `w`
  for (;;) {
    if (w.conn) return PooledConnection(shared_from_this(), std::move(w.conn));
    if (w.refused)
      return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
    if (w.may_open) return open_in_slot(lock);
    if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout && !w.conn && !w.refused && !w.may_open) {
      std::erase(waiters_, &w);
      return std::unexpected(DbError{kPoolTimeoutCode, "pool timed out while waiting for an open connection"});
    }
  }
}

DbResult<PooledConnection> Pool::open_in_slot(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  auto c = Connection::open(path_, opts_.busy_timeout_ms, opts_.statement_cache, commits_);
  lock.lock();
  if (c && !closed_) return PooledConnection(shared_from_this(), std::move(*c));
  if (c) {
    // Closed meanwhile: the new connection is closed before the slot is given back.
    lock.unlock();
    c->reset();
    lock.lock();
  }
  --total_;
  drained_.notify_all();
  if (!c) return std::unexpected(c.error());
  return std::unexpected(DbError{kPoolClosedCode, "attempted to acquire a connection on a closed pool"});
}

void Pool::release(std::unique_ptr<Connection> c) {
  // A connection goes back to the pool outside any transaction; there is no one to tell if the
  // rollback fails, and SQLite ends the transaction anyway when the connection closes.
  if (c->in_transaction()) (void)c->exec_script("ROLLBACK");
  if (c->committed_) c->transaction_may_have_ended();
  c->returned_at = std::chrono::steady_clock::now();
  std::unique_lock lock(mu_);
  if (closed_) {
    --total_;
    lock.unlock();
    c.reset();
    lock.lock();
    drained_.notify_all();
    return;
  }
  bool fresh = std::chrono::steady_clock::now() - c->created_at < opts_.max_lifetime;
  if (!waiters_.empty()) {
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    if (fresh) {
      w->conn = std::move(c);
    } else {
      w->may_open = true;  // keeps the slot: the waiter opens a new connection
    }
    w->ready.store(true, std::memory_order_release);
    w->cv.notify_one();
    lock.unlock();
    c.reset();  // a connection past its lifetime closes outside the lock
    return;
  }
  if (fresh) {
    idle_.push_back(std::move(c));
  } else {
    --total_;
    lock.unlock();
    c.reset();
  }
}

void Pool::close() {
  commits_->close();
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    for (Waiter* w : waiters_) {
      w->refused = true;
      w->ready.store(true, std::memory_order_release);
      w->cv.notify_one();
    }
    waiters_.clear();
    idle.swap(idle_);
    total_ -= idle.size();
  }
  idle.clear();  // closes them; the last close of a WAL file folds the log back in
  std::unique_lock lock(mu_);
  drained_.wait(lock, [&] { return total_ == 0; });
}

void Pool::reopen() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
  }
  // The file may have been replaced without a statement: what any watch's owner kept from the
  // old one is stale, as after a write to every watched table.
  WriteWatches::get().bump_all();
  commits_->reopen();
  CommitListeners::get().tell({}, true);
}

std::optional<uint64_t> Pool::outside_writes() { return commits_->outside(); }

bool Pool::is_closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t Pool::open_connections() const {
  std::lock_guard lock(mu_);
  return total_;
}

}  // namespace mirelva::db
