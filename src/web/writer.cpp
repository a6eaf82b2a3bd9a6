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

bool Writer::submit(Job& job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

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

void Writer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      handler_(job.req, job.res);
    } catch (...) {
      job.failed = true;
    }
    EventLoop* loop = job.loop;
    loop->answered(std::move(job));
    lock.lock();
  }
}

}  // namespace mirelva::web::serving
