#include "web/event_loop.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirelva::web::serving {

void EventLoop::take_incoming() {
  std::vector<Incoming> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(incoming_);
  }
  for (auto& in : batch) {
    auto c = std::make_unique<Connection>(*core_, *this, in.fd, in.id, std::move(in.peer), std::move(in.slot));
    Connection* raw = c.get();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = raw;
    if (saw_stop_ || !c->start() || ::epoll_ctl(ep_, EPOLL_CTL_ADD, in.fd, &ev) != 0) {
      load_.fetch_sub(1, std::memory_order_relaxed);
      continue;  // the connection's end closes the socket
    }
    conns_.emplace(raw, std::move(c));
    raw->drive();
  }
}

// The server is full and a new peer waits: the longest idle keep-alive connections give way.
void EventLoop::do_reclaim() {
  int n = reclaim_.exchange(0, std::memory_order_relaxed);
  while (n-- > 0) {
    Connection* oldest = nullptr;
    for (auto& [raw, c] : conns_)
      if (c->reclaimable() && (!oldest || c->phase_start() < oldest->phase_start())) oldest = raw;
    if (!oldest) break;
    oldest->close();
  }
}

// Connections chosen by the accepting thread to give their slot to a new peer.
void EventLoop::do_evict() {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lock(mu_);
    ids.swap(evict_);
  }
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  for (auto& [raw, c] : conns_)
    if (std::binary_search(ids.begin(), ids.end(), c->id())) c->close();
}

void EventLoop::see_stop() {
  if (saw_stop_) return;
  saw_stop_ = true;
  ::epoll_ctl(ep_, EPOLL_CTL_DEL, core_->stop_fd, nullptr);
  for (auto& [raw, c] : conns_) c->on_stop();
  next_check_ = std::min(next_check_, from_ns(core_->drain_deadline_ns.load()));
}

void EventLoop::check_times() {
  auto now = Clock::now();
  const bool busy = core_->busy();
  const bool drained = saw_stop_ && now >= from_ns(core_->drain_deadline_ns.load());
  Clock::time_point next = now + std::chrono::seconds(1);
  for (auto& [raw, c] : conns_) c->check_time(now, busy, drained, next);
  if (saw_stop_)
    next = std::min(next, from_ns(core_->drain_deadline_ns.load()));
  else if (conns_.empty())
    next = Clock::time_point::max();
  next_check_ = next;
}

void EventLoop::take_answers() {
  std::vector<Writer::Job> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(answers_);
  }
  for (auto& job : batch) {
    auto it = waiting_.find(job.conn);
    if (it == waiting_.end()) continue;  // the connection closed meanwhile
    Connection* c = it->second;
    waiting_.erase(it);
    c->answered(job);
  }
}

void EventLoop::resume_parked() {
  while (!parked_.empty() && !answers_full()) {
    Connection* c = parked_.front();
    parked_.pop_front();
    c->resume();
  }
}

void EventLoop::drive_again() {
  if (again_.empty()) return;
  std::vector<Connection*> turn;
  turn.swap(again_);
  for (Connection* c : turn) {
    c->queued = false;
    if (!c->closed()) c->drive();
  }
}

void EventLoop::bury() {
  if (!dead_.empty() && !parked_.empty())
    std::erase_if(parked_, [&](Connection* c) { return std::find(dead_.begin(), dead_.end(), c) != dead_.end(); });
  if (!dead_.empty() && !again_.empty())
    std::erase_if(again_, [&](Connection* c) { return std::find(dead_.begin(), dead_.end(), c) != dead_.end(); });
  for (Connection* c : dead_) {
    auto it = conns_.find(c);
    if (it == conns_.end()) continue;
    // Out of the wait set before the socket closes: closing a descriptor leaves it there while a
    // copy of it lives on (a child process started meanwhile holds one until its exec), and its
    // events would keep naming the connection freed here.
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, c->fd(), nullptr);
    conns_.erase(it);
    load_.fetch_sub(1, std::memory_order_relaxed);
  }
  dead_.clear();
  // Memory given back after a flood: freed request buffers return to the system, and whatever
  // is still to give back once this loop has no connection left (the burst is over).
  if (released_bytes_ > 16 * 1024 * 1024 || (released_bytes_ > 0 && conns_.empty())) {
    auto now = Clock::now();
    if (now - last_trim_ > std::chrono::seconds(1)) {
      released_bytes_ = 0;
      last_trim_ = now;
      malloc_trim(0);
    } else {
      next_check_ = std::min(next_check_, last_trim_ + std::chrono::milliseconds(1100));
    }
  }
}

void EventLoop::run() {
  epoll_event events[128];
  for (;;) {
    int timeout = -1;
    if (!again_.empty()) {
      timeout = 0;  // connections wait for their next turn: only a look at the others
    } else if (next_check_ != Clock::time_point::max()) {
      auto left = next_check_ - Clock::now();
      timeout = static_cast<int>(
          std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
    }
    int n = ::epoll_wait(ep_, events, 128, timeout);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &wake_fd_) {
        uint64_t v;
        ssize_t r = ::read(wake_fd_, &v, sizeof v);
        (void)r;
        take_incoming();
        take_answers();
        do_evict();
        if (reclaim_.load(std::memory_order_relaxed) > 0) do_reclaim();
      } else if (tag == &core_->stop_fd) {
        see_stop();
      } else {
        auto* c = static_cast<Connection*>(tag);
        if (!c->closed()) c->drive();
      }
    }
    if (!saw_stop_ && core_->stopping.load(std::memory_order_relaxed)) see_stop();
    if (Clock::now() >= next_check_) check_times();
    drive_again();
    resume_parked();
    bury();
    if (saw_stop_ && conns_.empty() && core_->accepting_ended.load()) {
      take_incoming();  // sockets handed over at the last moment are closed
      bury();
      if (conns_.empty()) break;
    }
  }
  // Whatever is left (a failed wait) is closed here.
  for (auto& [raw, c] : conns_) c->close();
  conns_.clear();
  dead_.clear();
  std::vector<Incoming> left;
  {
    std::lock_guard lock(mu_);
    left.swap(incoming_);
  }
  for (auto& in : left) core_->close_connection(in.id, in.fd);
  close_fds();
  if (released_bytes_ > 0) malloc_trim(0);
}

}  // namespace mirelva::web::serving
