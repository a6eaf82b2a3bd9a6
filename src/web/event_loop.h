// An event loop of the LAN server: one thread, an epoll set, and the connections it owns from
// their handshake to their close. The accepting thread hands connections over and may ask the
// loop to let some go; everything else happens on the loop's own thread.
#pragma once

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "web/server_connection.h"
#include "web/server_core.h"

namespace mirelva::web::serving {

class EventLoop {
 public:
  explicit EventLoop(Core* core) : core_(core) {}
  ~EventLoop() { close_fds(); }

  bool open() {
    ep_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ep_ < 0 || wake_fd_ < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &wake_fd_;
    if (::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) return false;
    ev.data.ptr = &core_->stop_fd;
    return ::epoll_ctl(ep_, EPOLL_CTL_ADD, core_->stop_fd, &ev) == 0;
  }

  // From the accepting thread.
  void hand_over(int fd, uint64_t id, std::string peer, std::shared_ptr<Core::Slot> slot) {
    load_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu_);
      incoming_.push_back(Incoming{fd, id, std::move(peer), std::move(slot)});
    }
    wake();
  }
  // The loop's own descriptors, closed when it ends (so a stopped server leaves none open).
  void close_fds() {
    std::lock_guard lock(mu_);
    if (ep_ >= 0) ::close(ep_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    ep_ = wake_fd_ = -1;
  }
  void reclaim_idle() {
    reclaim_.fetch_add(1, std::memory_order_relaxed);
    wake();
  }
  // From the accepting thread: the connection gives its slot to a new peer.
  void evict(uint64_t id) {
    {
      std::lock_guard lock(mu_);
      evict_.push_back(id);
    }
    wake();
  }
  void wake() {
    std::lock_guard lock(mu_);
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_, &one, sizeof one);
    (void)n;
  }
  size_t load() const { return load_.load(std::memory_order_relaxed); }
  size_t idle() const { return idle_.load(std::memory_order_relaxed); }

  // Called by connections.
  void idle_changed(int delta) { idle_.fetch_add(static_cast<size_t>(delta), std::memory_order_relaxed); }
  void deadline(Clock::time_point t) {
    if (t < next_check_) next_check_ = t;
  }
  void dead(Connection* c) { dead_.push_back(c); }
  void released(size_t bytes) { released_bytes_ += bytes; }
  // Large answers written by this loop's connections and not yet out. While they pass
  // kAnswersInHand, whole requests wait (parked) instead of building more: a burst of large
  // list requests holds a bounded amount of memory, whatever the peers read.
  bool answers_full() const { return answers_in_hand_ >= kAnswersInHand; }
  void hold_answer(size_t n) { answers_in_hand_ += n; }
  void answer_out(size_t n) { answers_in_hand_ -= std::min(answers_in_hand_, n); }
  void park(Connection* c) { parked_.push_back(c); }
  // A connection whose request is with the writer; forgotten when it closes, so that an answer
  // that comes back after the close is dropped.
  void wait_for_writer(Connection* c) { waiting_[c->id()] = c; }
  void forget_waiting(uint64_t id) { waiting_.erase(id); }
  // From the writer's thread: the answer to a request it was handed.
  void answered(Writer::Job job) {
    {
      std::lock_guard lock(mu_);
      answers_.push_back(std::move(job));
    }
    wake();
  }
  // The connection has more to write and gave way after its slice: it is driven again once the
  // loop has looked at its other connections.
  void again(Connection* c) {
    if (c->queued) return;
    c->queued = true;
    again_.push_back(c);
  }

  void run();

 private:
  struct Incoming {
    int fd;
    uint64_t id;
    std::string peer;
    std::shared_ptr<Core::Slot> slot;
  };
  void take_incoming();
  void see_stop();
  void do_reclaim();
  void do_evict();
  void check_times();
  void bury();
  void resume_parked();
  void take_answers();
  void drive_again();

  Core* core_;  // owns the loop
  int ep_ = -1;
  int wake_fd_ = -1;
  std::mutex mu_;
  std::vector<Incoming> incoming_;
  std::vector<uint64_t> evict_;
  std::atomic<size_t> load_{0};
  std::atomic<size_t> idle_{0};
  std::atomic<int> reclaim_{0};
  std::unordered_map<Connection*, std::unique_ptr<Connection>> conns_;
  std::vector<Connection*> dead_;
  std::deque<Connection*> parked_;
  std::vector<Writer::Job> answers_;                   // under mu_
  std::unordered_map<uint64_t, Connection*> waiting_;  // connection id -> its connection
  std::vector<Connection*> again_;
  size_t answers_in_hand_ = 0;
  Clock::time_point next_check_ = Clock::time_point::max();
  bool saw_stop_ = false;
  size_t released_bytes_ = 0;
  Clock::time_point last_trim_{};
};

}  // namespace mirelva::web::serving
