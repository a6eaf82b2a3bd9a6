// The LAN server's writer: one thread that runs the requests that may change the database, one
// after the other in the order they came. Waiting for the database's write lock and for a
// commit's sync to the disk happens here, never on an event loop, where every other connection of
// the loop would wait with it. The loop hands the whole request over and goes on serving its other
// connections; the answer comes back to the loop, which sends it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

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

  explicit Writer(const RequestHandler& handler) : handler_(handler) {}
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

  const RequestHandler& handler_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mirelva::web::serving
