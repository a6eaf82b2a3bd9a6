/*
 * Runs the HTTPS server's threads: one accepts connections, several event loops serve them, and an
 * optional writer takes the writes. A new socket is admitted under the connection limits, recorded
 * in the shared Core and handed to the least loaded loop. Core's mutex guards the connection table
 * and the thread counts, and its condition variable announces their changes. On a stop or a fatal
 * accept error the port is closed first, then the connections drain, the writer finishes, and only
 * then is the server reported ended.
 */
#include "web/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "util/time_text.h"
#include "web/event_loop.h"
#include "web/server_core.h"

namespace mirelva::web {
namespace {

using namespace serving;

// Without this, writing to a socket whose peer has gone could kill the process; with the signal
// ignored the write fails with EPIPE instead. The setting is process-wide, so once is enough.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

}  // namespace

// Each thread keeps its own text and formats it again only when the second changes, so no lock is
// needed. The reference is to that thread's buffer, which a later call may overwrite.
const std::string& current_http_date() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    text = util::http_date(now);
  }
  return text;
}

// Covers a server that never reached the end of server_task. When that task has closed the
// descriptor itself it leaves -1 here, which prevents a second close.
HttpsServer::Core::~Core() {
  if (writer) writer->finish();
  if (stop_fd >= 0) ::close(stop_fd);
}

namespace {

// ------------------------------------------------------------------------------------ accepting

// Waits up to `ms` for the stop; true when it came.
bool pause_or_stop(const Core& core, int ms) {
  pollfd p{core.stop_fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    // A signal restarts the wait with the full `ms`, so the pause can last longer than asked.
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Registers a new connection and picks its loop, or refuses it (nullptr): the peer holds its
// share already, or the server is full and no idle connection can give way.
EventLoop* admit(Core& core, int fd, uint32_t peer, uint64_t& id, std::shared_ptr<Core::Slot>& slot) {
  // Held from the count to the insertion, so the limits are checked against the same table the
  // connection joins.
  std::lock_guard lock(core.mu);
  auto& mine = core.per_peer[peer];
  if (mine >= core.limits.max_connections_per_peer) {
    // The lookup above creates an entry for an unknown address. It is removed on refusal, so that
    // refused peers leave no zero counts behind.
    if (mine == 0) core.per_peer.erase(peer);
    return nullptr;
  }
  if (core.conns.size() >= core.limits.max_connections) {
    // First choice: the oldest connection that has not finished its handshake or its request
    // head, from the address that holds the most connections.
    const Core::Open* victim = nullptr;
    size_t victim_count = 0;
    int64_t victim_since = 0;
    for (const auto& [cid, open] : core.conns) {
      // Zero means nothing is unfinished; such connections are left to the idle choice below.
      const int64_t since = open.slot->unfinished_since_ns.load(std::memory_order_relaxed);
      if (since == 0 || !open.slot->loop || open.slot->evicted.load(std::memory_order_relaxed)) continue;
      auto pp = core.per_peer.find(open.peer);
      const size_t count = pp == core.per_peer.end() ? 0 : pp->second;
      // The count covers all open connections of the address. If one address holds 5 and another
      // 2, the first loses a connection even when the second has an older one; age decides only
      // between equal counts.
      if (!victim || count > victim_count || (count == victim_count && since < victim_since)) {
        victim = &open;
        victim_count = count;
        victim_since = since;
      }
    }
    if (victim) {
      // Marks the victim as taken, so the next admission looks for another one while this is still
      // in the table.
      victim->slot->evicted.store(true, std::memory_order_relaxed);
      for (const auto& [cid, open] : core.conns)
        if (&open == victim) {
          victim->slot->loop->evict(cid);
          break;
        }
    } else {
      // Then the longest idle keep-alive connection (or one dropping the rest of a refused request).
      EventLoop* giver = nullptr;
      for (auto& l : core.loops)
        if (l->idle() > 0 && (!giver || l->idle() > giver->idle())) giver = l.get();
      if (!giver) {
        if (mine == 0) core.per_peer.erase(peer);
        return nullptr;
      }
      giver->reclaim_idle();
    }
  }
  // Counted only from here on, where no refusal can follow. The new connection does not wait for
  // the evicted one to leave, so the table may exceed its limit for a moment.
  ++mine;
  id = ++core.next_id;
  EventLoop* best = nullptr;
  for (auto& l : core.loops)
    if (!best || l->load() < best->load()) best = l.get();
  slot = std::make_shared<Core::Slot>();
  // A new connection has done neither handshake nor request, so it counts as unfinished from the
  // start.
  slot->unfinished_since_ns.store(to_ns(Clock::now()), std::memory_order_relaxed);
  slot->loop = best;
  core.conns.emplace(id, Core::Open{fd, peer, slot});
  core.open_count.store(core.conns.size(), std::memory_order_relaxed);
  return best;
}

// Accepts until the stop (true) or until the listening socket fails for good (false).
bool accept_loop(const std::shared_ptr<Core>& core, int listen_fd, std::string& error) {
  pollfd fds[2] = {{listen_fd, POLLIN, 0}, {core->stop_fd, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno_text(errno);
      return false;
    }
    // Looked at before accepting, so a stop wins over connections still queued.
    if (fds[1].revents & POLLIN) return true;
    // The batch is bounded so that a steady stream of connections cannot keep the loop from
    // polling the stop again.
    for (int batch = 0; batch < 64; ++batch) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) break;
        // These errors concern the listening socket itself, so trying again would not help.
        if (e == EBADF || e == EINVAL || e == ENOTSOCK || e == EOPNOTSUPP || e == EFAULT) {
          error = errno_text(e);
          return false;
        }
        log::error(kServerLog, "Accesso LAN: accept error: {}", errno_text(e));
        // Errors such as running out of descriptors leave the connection queued, and poll would
        // return at once. The pause prevents a busy loop that floods the log, and still reacts to
        // a stop.
        if (pause_or_stop(*core, 50)) return true;
        break;
      }
      uint64_t id = 0;
      std::shared_ptr<Core::Slot> slot;
      EventLoop* loop = admit(*core, fd, peer.sin_addr.s_addr, id, slot);
      if (!loop) {  // this peer is turned away
        ::close(fd);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char addr[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
      // Comes after admit has recorded the id and slot; from here on this thread no longer touches
      // the descriptor.
      loop->hand_over(fd, id, std::string(addr), std::move(slot));
    }
  }
}

// Both conditions matter: a loop may still be running after its last connection has gone. Waiting
// releases the mutex, which the loops need to report their end.
void drain(Core& core) {
  std::unique_lock lock(core.mu);
  auto deadline = from_ns(core.drain_deadline_ns.load()) + std::chrono::milliseconds(200);
  core.cv.wait_until(lock, deadline, [&] { return core.conns.empty() && core.loops_running == 0; });
  if (core.conns.empty() && core.loops_running == 0) return;
  // Past the drain limit a loop still busy in a handler has not cut its connections: they are
  // cut from here, and the loops end by themselves.
  for (const auto& [id, open] : core.conns) ::shutdown(open.fd, SHUT_RDWR);
  // After these two seconds the function returns whatever is left; loops still running keep Core
  // alive through their own reference.
  core.cv.wait_for(lock, std::chrono::seconds(2), [&] { return core.conns.empty() && core.loops_running == 0; });
}

// The shared pointer is held by value because the thread is detached: it keeps Core, and with it
// the loop, alive until the thread returns.
void loop_main(std::shared_ptr<Core> core, EventLoop* loop) {
  loop->run();
  std::lock_guard lock(core->mu);
  --core->loops_running;
  core->cv.notify_all();
}

void server_task(std::shared_ptr<Core> core, int listen_fd) {
  std::string error;
  const bool stopped = accept_loop(core, listen_fd, error);
  ::close(listen_fd);  // the port is free again from here
  // After a failure nobody has asked for a stop, so the loops are told here.
  if (!stopped) core->notify();
  // Set before the loops are woken, so that they find it true when they look.
  core->accepting_ended.store(true);
  for (auto& l : core->loops) l->wake();
  drain(*core);
  // A write still in hand ends before the server is reported ended (the database may be closed
  // or replaced right after).
  if (core->writer) core->writer->finish();
  if (stopped) {
    log::info(kServerLog, "Accesso LAN: server fermato");
  } else {
    log::error(kServerLog, "Accesso LAN: server terminato con errore: {}", error);
    // Runs before `task_ended` is set, so a callback that called wait() on this server would block
    // for ever.
    if (core->on_failed) core->on_failed(error);
  }
  std::lock_guard lock(core->mu);
  // A loop that outlived the drain may still use the descriptor; closing it is then left to Core's
  // destructor.
  if (core->loops_running == 0) {
    // Nobody watches the stop notification any more: it goes with the server, now.
    ::close(core->stop_fd);
    core->stop_fd = -1;
  }
  core->task_ended = true;
  core->cv.notify_all();
}

}  // namespace

// Returns a non-blocking IPv4 listener on all interfaces, owned by the caller until it is passed
// to start(). Port 0 lets the system choose one.
Result<int> bind_listener(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(AppError::io(errno_text(errno)));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return std::unexpected(AppError::io(errno_text(e)));
  }
  return fd;
}

// Takes over `listen_fd`: the error returns close it, and otherwise server_task does.
Result<std::shared_ptr<HttpsServer>> HttpsServer::start(int listen_fd, std::shared_ptr<lan_server::TlsConfig> tls,
                                                        RequestHandler handler, ServerLimits limits,
                                                        std::function<void(const std::string&)> on_failed,
                                                        BodyCheck body_check, WriteCheck writes,
                                                        std::shared_ptr<db::Pool> write_pool) {
  ignore_sigpipe_once();
  auto core = std::make_shared<Core>();
  core->tls = std::move(tls);
  core->handler = std::move(handler);
  core->body_check = std::move(body_check);
  core->limits = limits;
  core->on_failed = std::move(on_failed);
  core->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->stop_fd < 0) {
    int e = errno;
    ::close(listen_fd);
    return std::unexpected(AppError::io(errno_text(e)));
  }
  // At least one loop is needed, as admit relies on finding one; a setting of 0 becomes 1.
  const unsigned n = std::max(1u, limits.event_loops);
  for (unsigned i = 0; i < n; ++i) {
    auto loop = std::make_unique<EventLoop>(core.get());
    if (!loop->open()) {
      int e = errno;
      core->loops.clear();
      ::close(listen_fd);
      return std::unexpected(AppError::io(errno_text(e)));
    }
    core->loops.push_back(std::move(loop));
  }
  if (writes) {
    core->writes = std::move(writes);
    core->writer = std::make_unique<Writer>(core->handler, std::move(write_pool));
    if (!core->writer->start()) core->writer.reset();  // the loops run the writes themselves
  }
  try {
    // All loops exist before the first thread starts, so the vector is not changed while threads
    // read it. Each is counted before its thread runs, or the drain could see zero too early.
    for (auto& l : core->loops) {
      {
        std::lock_guard lock(core->mu);
        ++core->loops_running;
      }
      std::thread(loop_main, core, l.get()).detach();
    }
    std::thread(server_task, core, listen_fd).detach();
  } catch (const std::exception& ex) {
    // Thread creation can fail after some loops have started; they are told to stop and hold Core
    // themselves until they do.
    core->notify();
    core->accepting_ended.store(true);
    ::close(listen_fd);
    return std::unexpected(AppError::io(std::string(ex.what())));
  }
  return std::shared_ptr<HttpsServer>(new HttpsServer(std::move(core)));
}

// Does not stop the server: the detached threads hold their own references to Core, so
// notify_stop() must come first.
HttpsServer::~HttpsServer() = default;

void HttpsServer::notify_stop() { core_->notify(); }

// Returns after a stop or a failure alike, once the drain and the writer are done.
void HttpsServer::wait() {
  std::unique_lock lock(core_->mu);
  core_->cv.wait(lock, [&] { return core_->task_ended; });
}

bool HttpsServer::ended() const {
  std::lock_guard lock(core_->mu);
  return core_->task_ended;
}

size_t HttpsServer::open_connections() const {
  std::lock_guard lock(core_->mu);
  return core_->conns.size();
}

}  // namespace mirelva::web
