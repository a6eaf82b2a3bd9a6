/*
 * Runs queued requests on one thread and hands each job back to its event loop. With a pool, the
 * jobs waiting together share one database transaction, each under its own savepoint; if the group
 * cannot be kept, they are run again one by one. Answers leave only after the commit or the single
 * runs, so none comes from a group that was rolled back.
 */
#include "web/writer.h"

#include "core/log.h"
#include "web/event_loop.h"

namespace mirelva::web::serving {

bool Writer::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::exception& ex) {
    log::error(kServerLog, "Accesso LAN: scrittore non avviato: {}", ex.what());
    return false;
  }
  return true;
}

// The job is moved from only when this returns true; after false the caller still has it whole.
bool Writer::submit(Job& job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

// Joins before clearing, so jobs in hand are still answered while queued ones are dropped.
void Writer::finish() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  queue_.clear();
}

// Resets the answer first, since a job of a failed group runs here a second time.
void Writer::handle_alone(Job& job) {
  job.res = HttpResponse{};
  job.failed = false;
  try {
    handler_(job.req, job.res);
  } catch (...) {
    job.failed = true;
  }
}

bool Writer::handle_group(std::vector<Job>& group) {
  auto conn = pool_->acquire();
  if (!conn) return false;
  db::Connection& c = **conn;
  if (c.in_transaction() || !c.exec_script("BEGIN IMMEDIATE")) return false;
  bool kept = true;
  {
    db::LentConnection lent(*pool_, c);
    for (auto& job : group) {
      if (!c.exec_script("SAVEPOINT request")) {
        kept = false;
        break;
      }
      handle_alone(job);
      if (!c.in_transaction()) {  // an error ended the whole transaction
        kept = false;
        break;
      }
      // ROLLBACK TO leaves the savepoint open, so RELEASE follows in both cases. If the second of
      // three jobs throws, the first and third can still be committed.
      auto ended = job.failed ? c.exec_script("ROLLBACK TO request") : DbResult<void>{};
      if (ended) ended = c.exec_script("RELEASE request");
      if (!ended) {
        kept = false;
        break;
      }
    }
  }
  if (kept && c.exec_script("COMMIT")) return true;
  if (c.in_transaction()) (void)c.exec_script("ROLLBACK");
  return false;
}

void Writer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<Job> group;
    if (pool_) {
      group.reserve(queue_.size());
      for (auto& job : queue_) group.push_back(std::move(job));
      queue_.clear();
    } else {
      group.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    if (group.size() == 1 || !pool_ || !handle_group(group)) {
      for (auto& job : group) handle_alone(job);
    }
    for (auto& job : group) {
      EventLoop* loop = job.loop;
      loop->answered(std::move(job));
    }
    lock.lock();
  }
}

}  // namespace mirelva::web::serving
