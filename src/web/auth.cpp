/*
 * Turns a request's Authorization header into a user id, or into the HTTP answer that refuses it.
 * The header's form is checked first, then whether the peer is held off, and only then is the
 * token looked up in the database; a token that is not accepted is counted against the peer. The
 * counts live in one process-wide table, shared by all server threads under its mutex, which also
 * bounds the warnings logged.
 */
#include "web/auth.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core/log.h"
#include "services/access_token_service.h"

namespace mirelva::web {
namespace {
constexpr std::string_view kLog = "mirelva_lib::web::auth";
constexpr std::string_view kScheme = "Bearer ";
}  // namespace

HttpResponse unauthorized_response(std::string message) {
  HttpResponse r;
  r.text(401, std::move(message));
  return r;
}

HttpResponse server_error_response(const AppError& e) {
  log_database_error(e);
  HttpResponse r;
  r.text(500, e.display_text());
  return r;
}

namespace auth {
namespace {

using Clock = std::chrono::steady_clock;

// `mu` guards every other member. A peer's window is fixed: it starts at a first failure and does
// not slide with later ones.
struct Failures {
  std::mutex mu;
  FailureLimits limits;
  struct Peer {
    Clock::time_point window_start;
    int count = 0;
  };
  std::unordered_map<std::string, Peer> peers;
  // The log's own limit: lines about failed checks per minute, in all.
  Clock::time_point log_minute;
  int logged = 0;
  int omitted = 0;
};

Failures& failures() {
  static Failures f;
  return f;
}

constexpr int kLogLinesPerMinute = 20;
constexpr size_t kMaxPeers = 4096;

// Logs a line about failed checks unless this minute's lines are used up (under the lock).
void log_failure_line(Failures& f, Clock::time_point now, const std::string& line) {
  // Omitted lines are reported only when the next line comes after the minute is over: of 25 lines
  // in one minute 20 are written, and the first one later is preceded by a notice of 5 omitted.
  if (now - f.log_minute >= std::chrono::minutes(1)) {
    if (f.omitted > 0) log::warn(kLog, "Accesso LAN: {} avvisi di token non validi omessi", f.omitted);
    f.log_minute = now;
    f.logged = 0;
    f.omitted = 0;
  }
  if (f.logged >= kLogLinesPerMinute) {
    ++f.omitted;
    return;
  }
  ++f.logged;
  log::warn(kLog, "{}", line);
}

}  // namespace

void set_failure_limits(FailureLimits limits) {
  auto& f = failures();
  std::lock_guard lock(f.mu);
  f.limits = limits;
  // New limits count from nothing, the log's lines too.
  f.peers.clear();
  f.log_minute = {};
  f.logged = 0;
  f.omitted = 0;
}

void forget_failures() {
  auto& f = failures();
  std::lock_guard lock(f.mu);
  f.peers.clear();
}

std::optional<HttpResponse> held_off(const std::string& peer) {
  auto& f = failures();
  std::lock_guard lock(f.mu);
  auto it = f.peers.find(peer);
  if (it == f.peers.end() || it->second.count < f.limits.burst) return std::nullopt;
  const auto now = Clock::now();
  const auto end = it->second.window_start + f.limits.window;
  // The window is over: dropping the entry makes the peer's next failure open a new window with a
  // count of 1.
  if (now >= end) {
    f.peers.erase(it);
    return std::nullopt;
  }
  HttpResponse res;
  res.text(429, "Troppi tentativi: riprovare più tardi");
  // Rounded up, so a client that waits this long does not come back inside the window: 12.3 s left
  // gives 13.
  const auto left = std::chrono::ceil<std::chrono::seconds>(end - now).count();
  res.headers.emplace_back("retry-after", std::to_string(std::max<int64_t>(1, left)));
  return res;
}

void note_failure(const std::string& peer) {
  auto& f = failures();
  std::lock_guard lock(f.mu);
  const auto now = Clock::now();
  // Keeps the table at kMaxPeers entries or fewer: expired windows go first, and if that frees
  // nothing the whole table is emptied.
  if (f.peers.size() >= kMaxPeers) {
    std::erase_if(f.peers, [&](const auto& p) { return now - p.second.window_start >= f.limits.window; });
    if (f.peers.size() >= kMaxPeers) f.peers.clear();
  }
  auto& p = f.peers[peer];
  // A count of 0 means the entry was just created and its window has no start yet.
  if (p.count == 0 || now - p.window_start >= f.limits.window) {
    p.window_start = now;
    p.count = 0;
  }
  ++p.count;
  if (p.count == 1) log_failure_line(f, now, fmt::format("Accesso LAN: token non valido da {}", peer));
  // Equality, not >=, writes this line once per window even when checks already under way push the
  // count past the burst.
  if (p.count == f.limits.burst)
    log_failure_line(f, now,
                     fmt::format("Accesso LAN: {} token non validi da {}: altri tentativi rifiutati per {} s", p.count,
                                 peer, f.limits.window.count()));
}

namespace {

Expected<int64_t, HttpResponse> check_token(const Headers& headers, const std::string& peer, db::Pool& pool) {
  // The first Authorization header; names compare without regard to case.
  auto [it, end] = headers.equal_range("Authorization");
  if (it == end || it->second.empty()) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  const std::string& value = it->second;
  // Accepts tab and printable ASCII only; a value with any other byte is refused like a missing
  // header and does not count as a failure.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  }
  // The scheme is compared exactly, so "bearer x" in lower case is refused.
  if (!value.starts_with(kScheme)) return std::unexpected(unauthorized_response("Accesso non autorizzato"));
  std::string_view token = std::string_view(value).substr(kScheme.size());
  if (!peer.empty())
    if (auto refusal = held_off(peer)) return std::unexpected(std::move(*refusal));

  auto r = services::access_token_service::validate_token(pool, token);
  // A lookup that fails says nothing about the token, so the peer is not charged for it.
  if (!r) {
    log_database_error(r.error());
    log::error(kLog, "Errore validazione token: {}", r.error().display_text());
    HttpResponse res;
    res.text(500, "Errore server");
    return std::unexpected(std::move(res));
  }
  // The outer result tells whether the lookup worked, the inner one whether it found a user for
  // the token.
  if (!*r) {
    if (!peer.empty()) note_failure(peer);
    return std::unexpected(unauthorized_response("Token non valido o scaduto"));
  }
  return **r;
}

}  // namespace

Expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, db::Pool& pool) {
  return check_token(req.headers, req.remote_addr, pool);
}

Expected<int64_t, HttpResponse> check_bearer_token(const Headers& headers, db::Pool& pool) {
  return check_token(headers, {}, pool);
}

// `pool` must not be null: it is dereferenced without a check.
Expected<int64_t, HttpResponse> check_bearer_token(const HttpRequest& req, const std::shared_ptr<db::Pool>& pool) {
  return check_token(req.headers, req.remote_addr, *pool);
}

}  // namespace auth
}  // namespace mirelva::web
