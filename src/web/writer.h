// The LAN server's writer: one thread that runs the requests that may change the database, one
// after the other in the order they came. Waiting for the database's write lock and for a
// commit's sync to the disk happens here, never on an event loop, where every other connection of
// the loop would wait with it. The loop hands the whole request over and goes on serving its other
// connections; the answer comes back to the loop, which sends it.
//
// With the database's pool at hand, the writer takes every request queued at that moment as one
// group: one transaction, each request in a savepoint of its own (kept when its handler returns,
// undone when it throws), one commit and so one sync to the disk for the whole group. The answers
// go back only once the commit has succeeded. Should the group's transaction fail (it cannot
// begin, it is lost to an error, its commit fails), nothing of it is stored and every request of
// the group is handled again alone, as without grouping, so each gets the answer it would have had.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/database.h"
#include "web/http.h"
#include "web/https_server.h"

namespace mirelva::web::serving {

class EventLoop;

class Writer {
 public:
  struct Job {
    EventLoop* loop = nullptr;  // where the answer goes back
    uint64_t conn = 0;          // the connection waiting for it, by id
    HttpRequest req;
    HttpResponse res;
    bool failed = false;  // the handler threw
  };

  // Without a pool, each request is handled alone.
  explicit Writer(const RequestHandler& handler, std::shared_ptr<db::Pool> pool = {})
      : handler_(handler), pool_(std::move(pool)) {}
  ~Writer() { finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts the thread; false when it could not be started.
  bool start();
  // Queues a request; its answer goes back through job.loop->answered(). False (and the job
  // untouched) once the writer has finished: the caller handles the request itself.
  bool submit(Job& job);
  // Takes no more requests: the one being handled ends, those still queued are dropped (their
  // connections are gone by the time the server ends), and the thread is joined. Idempotent.
  void finish();

 private:
  void run();
  // Handles the requests of one group; false when the group's transaction failed and nothing of
  // it was stored.
  bool handle_group(std::vector<Job>& group);
  void handle_alone(Job& job);

  const RequestHandler& handler_;
  std::shared_ptr<db::Pool> pool_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mirelva::web::serving
