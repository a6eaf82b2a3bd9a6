/*
 * Starts and stops the one HTTPS server that an AppState can hold, and keeps its status in step.
 * The handle and the status live in a slot shared by the commands and the server's failure
 * callback. A start holds handle_mu through the whole launch; a stop takes the handle out under
 * that lock and waits for the server after releasing it. Where both locks are needed, handle_mu
 * comes before status_mu. Status changes are stored first and then announced from the stored
 * value.
 */
#include "web/lan_server.h"

#include <sys/stat.h>

#include "core/log.h"
#include "web/auth.h"
#include "web/certificate.h"
#include "web/qr.h"
#include "web/router.h"
#include "web/tls.h"

#ifndef MIRELVA_SOURCE_DIR
#define MIRELVA_SOURCE_DIR "."
#endif

namespace mirelva::web::lan_server {
namespace {

constexpr std::string_view kLog = "mirelva_lib::web::lan_server";

// Guards g_limits. A launch takes one copy through limits(), so a later set_limits leaves a
// running server as it is.
std::mutex g_limits_mu;
ServerLimits g_limits;

// Creates the slot on first use inside the state's lock, so two callers arriving together get the
// same one. The returned shared_ptr keeps it alive after that lock is released.
std::shared_ptr<commands::LanServerSlot> slot(commands::AppState& state) {
  return state.with_locked([](commands::AppState::Fields& f) {
    if (!f.lan) f.lan = std::make_shared<commands::LanServerSlot>();
    return f.lan;
  });
}

void set_status(commands::LanServerSlot& s, LanServerStatus st) {
  std::lock_guard lock(s.status_mu);
  s.status = std::move(st);
}

// The event carries the status as stored.
void emit_status(commands::Host& app, commands::LanServerSlot& s) {
  // Copied under the lock and sent after it, so a listener that reads the current status during
  // the send does not block on status_mu. start_server still holds handle_mu here, so a listener
  // must not start or stop the server from inside the send.
  LanServerStatus copy;
  {
    std::lock_guard lock(s.status_mu);
    copy = s.status;
  }
  if (!app.events) return;
  try {
    app.events->emit_all("lan:status-changed", copy.to_json());
  } catch (...) {
    // a failed send is ignored; the status is set all the same
  }
}

std::filesystem::path resolve_dir(const commands::Platform& platform, const std::string& rel) {
  auto p = platform.resolve_resource(rel);
  struct stat st {};
  // Only existence is tested, so a path that resolves but is not on disk also falls back to the
  // source folder.
  if (p && ::stat(p->c_str(), &st) == 0) return *p;
  return std::filesystem::path(MIRELVA_SOURCE_DIR) / rel;
}

// Starting the server: certificate, TLS set-up, local address, listener, then serving; the steps
// run in this order and the first failure ends the start.
Expected<LanServerHandle, std::string> launch(commands::Host& app, const std::shared_ptr<commands::LanServerSlot>& s,
                                              uint16_t port) {
  // The listener comes after the certificate, TLS and address steps, so a failure in those leaves
  // no open socket behind.
  auto data_dir = TRY(app.platform->data_dir());
  auto pem = ensure_certificate(data_dir);
  if (!pem) return std::unexpected(pem.error().text());
  auto tls = load_tls_config(pem->cert, pem->key);
  if (!tls) return std::unexpected(tls.error().text());
  auto ip = local_ip();
  if (!ip) return std::unexpected("Rilevamento IP: " + ip.error().text());
  std::string url = fmt::format("https://{}:{}", *ip, port);
  auto fd = bind_listener(port);
  if (!fd) return std::unexpected(fmt::format("Porta {} non disponibile: {}", port, fd.error().text()));

  WebState ws;
  ws.static_dir = resolve_static_dir(*app.platform);
  ws.locales_dir = resolve_locales_dir(*app.platform);
  ws.data_dir = data_dir;
  ws.pool = app.state->pool;
  auto router = router::build_router(std::move(ws));

  // A serving that ends by itself leaves no stale "running" behind: its handle is dropped and
  // the status tells the error.
  std::weak_ptr<commands::LanServerSlot> weak_slot = s;
  // The callback must exist before the server it has to recognise, so it gets an empty cell that
  // is filled after the start. The cell and the slot are held weakly; otherwise slot, handle,
  // server and callback could keep one another alive.
  auto server_cell = std::make_shared<std::weak_ptr<HttpsServer>>();
  commands::Host* app_ptr = &app;
  auto on_failed = [weak_slot, server_cell, app_ptr](const std::string& error) {
    auto sl = weak_slot.lock();
    if (!sl) return;
    bool changed = false;
    {
      // start_server holds this lock until the handle is stored, so a server that fails right
      // after starting waits here and then finds both the cell and the handle filled.
      std::lock_guard lock(sl->handle_mu);
      auto mine = server_cell->lock();
      // Acts only if the slot still holds this very server. After a stop, or a stop and a new
      // start, the late failure of the old server changes nothing.
      if (sl->handle && mine && sl->handle->server == mine) {
        sl->handle.reset();
        set_status(*sl, LanServerStatus::error("Server terminato con errore: " + error));
        changed = true;
      }
    }
    if (changed) emit_status(*app_ptr, *sl);
  };

  auth::forget_failures();  // a server that starts again holds off nobody
  // The three lambdas share ownership of the router, so it lives as long as the server keeps any
  // of them.
  auto server = HttpsServer::start(
      *fd, std::move(*tls), [router](HttpRequest& req, HttpResponse& res) { router->handle(req, res); }, limits(),
      on_failed, [router](const HttpRequest& req, HttpResponse& res) { return router->admits_body(req, res); },
      [router](const HttpRequest& req) { return router->writes(req); }, app.state->pool);
  if (!server) return std::unexpected("Avvio server: " + server.error().text());
  *server_cell = *server;
  log::info(kLog, "Accesso LAN: server avviato su {}, in ascolto su 0.0.0.0:{}", url, port);
  return LanServerHandle{url, *server};
}

}  // namespace

nlohmann::json LanServerStatus::to_json() const {
  switch (kind) {
    case Kind::Running:
      return {{"running", {{"url", text}}}};
    case Kind::Error:
      return {{"error", {{"message", text}}}};
    default:
      return "off";
  }
}

Expected<std::string, std::string> start_server(commands::Host& app, uint16_t port) {
  auto s = slot(*app.state);
  std::unique_lock handle_lock(s->handle_mu);
  // The port argument is ignored here: a start on another port needs a stop first.
  if (s->handle) return s->handle->url;
  auto launched = launch(app, s, port);
  if (launched) {
    std::string url = launched->url;
    s->handle = std::move(*launched);
    set_status(*s, LanServerStatus::running(url));
    emit_status(app, *s);
    return url;
  }
  // The handle stays empty after a failure, so the next call tries the whole launch again.
  set_status(*s, LanServerStatus::error(launched.error()));
  emit_status(app, *s);
  return std::unexpected(launched.error());
}

void stop_server(commands::Host& app) {
  auto s = slot(*app.state);
  std::optional<LanServerHandle> handle;
  {
    std::lock_guard lock(s->handle_mu);
    // Only the swap is done under the lock. If the wait below held handle_mu, a failure callback
    // on the server task could block on it while this thread waits for that task to end.
    handle.swap(s->handle);
  }
  if (handle && handle->server) {
    handle->server->notify_stop();
    handle->server->wait();
  }
  handle.reset();
  {
    // A start that came while this stop waited has stored its own handle and status: the
    // status stays what that start made it, so it keeps telling the truth.
    std::lock_guard lock(s->handle_mu);
    // Reached with no server running too, so a stop also clears an earlier Error status.
    if (!s->handle) set_status(*s, LanServerStatus::off());
  }
  emit_status(app, *s);
}

LanServerStatus current_status(commands::AppState& state) {
  auto s = slot(state);
  std::lock_guard lock(s->status_mu);
  return s->status;
}

std::filesystem::path resolve_static_dir(const commands::Platform& platform) {
  return resolve_dir(platform, "web/static");
}
std::filesystem::path resolve_locales_dir(const commands::Platform& platform) {
  return resolve_dir(platform, "locales");
}

void set_limits(const ServerLimits& l) {
  std::lock_guard lock(g_limits_mu);
  g_limits = l;
}

ServerLimits limits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits;
}

namespace {
// Keeps only a reference, so the host must outlive the control.
class HostLanControl : public commands::LanControl {
 public:
  explicit HostLanControl(commands::Host& host) : host_(host) {}
  Expected<std::string, std::string> start(uint16_t port) override { return start_server(host_, port); }
  void stop() override { stop_server(host_); }
  nlohmann::json status() override { return current_status(*host_.state).to_json(); }
  Expected<std::string, std::string> qr_svg(const std::string& url) override {
    auto svg = qr::svg_for(url);
    if (!svg) return std::unexpected(svg.error().text());
    return std::move(*svg);
  }

 private:
  commands::Host& host_;
};
}  // namespace

std::unique_ptr<commands::LanControl> make_control(commands::Host& host) {
  return std::make_unique<HostLanControl>(host);
}

}  // namespace mirelva::web::lan_server
