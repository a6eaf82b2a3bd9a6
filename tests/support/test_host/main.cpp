// The browser test host: the application's core, embedded files and page bridge served over
// plain HTTP on 127.0.0.1 (a random port), so that a browser can open the real pages. Test code:
// not part of the application. See tests/support/README.md.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "shell/core/bridge_script.h"
#include "shell/core/embedded_files.h"
#include "shell/core/opener.h"
#include "shell/core/page_bridge.h"
#include "shell/core/page_permissions.h"

using namespace mirelva;
using shell::Json;

namespace {

constexpr std::string_view kBridgePath = "/__mirelva__/bridge.js";

// Events for the pages: one queue per open event stream (GET /events?window=<label>).
class StreamEventSink : public commands::EventSink {
 public:
  struct Client {
    std::string label;
    std::deque<std::string> queue;
    bool closed = false;
  };

  std::shared_ptr<Client> attach(std::string label) {
    auto c = std::make_shared<Client>();
    c->label = std::move(label);
    std::lock_guard lock(mu_);
    clients_.push_back(c);
    return c;
  }
  void detach(const std::shared_ptr<Client>& c) {
    std::lock_guard lock(mu_);
    clients_.remove(c);
  }
  // Waits up to `wait` for the next message of `c`; empty when none came.
  std::optional<std::string> next(const std::shared_ptr<Client>& c, std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return !c->queue.empty() || stopping_; });
    if (c->queue.empty()) return std::nullopt;
    auto m = std::move(c->queue.front());
    c->queue.pop_front();
    return m;
  }
  void stop() {
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  bool stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  void emit_all(const std::string& event, const nlohmann::json& payload) override { push("", event, payload); }
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override {
    push(label, event, payload);
  }

 private:
  void push(const std::string& target, const std::string& event, const nlohmann::json& payload) {
    nlohmann::json m = {{"event", event}, {"payload", payload}};
    std::string text = m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(mu_);
    for (auto& c : clients_)
      if (target.empty() || c->label == target) c->queue.push_back(text);
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Client>> clients_;
  bool stopping_ = false;
};

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The bridge script goes first into the head of every whole document (fragments have no head).
std::string with_bridge(std::string html) {
  auto head = html.find("<head");
  if (head == std::string::npos) return html;
  auto end = html.find('>', head);
  if (end == std::string::npos) return html;
  html.insert(end + 1, std::string("<script src=\"") + std::string(kBridgePath) + "\"></script>");
  return html;
}

std::string header_type(const std::string& type) {
  bool text = type.rfind("text/", 0) == 0 || type == "application/json";
  return text ? type + "; charset=utf-8" : type;
}

// The desktop of the test host: it opens nothing and remembers what it was asked to open.
struct RecordingDesktop : shell::Desktop {
  std::mutex mu;
  std::vector<std::string> opened;
  std::vector<shell::DesktopApp> browsers() override { return {}; }
  Result<void> open_default(const std::string& uri) override {
    std::lock_guard lock(mu);
    opened.push_back(uri);
    return {};
  }
  Result<void> open_with(const std::string& uri, const shell::DesktopApp&) override { return open_default(uri); }
  Json list() {
    std::lock_guard lock(mu);
    return Json(opened);
  }
};
RecordingDesktop& recording_desktop();

// Services that need a window in the desktop shell; here they keep labels and answer plainly.
void add_host_services(shell::PageBridge& bridge, std::mutex& mu, std::set<std::string>& windows,
                       std::function<void(int)> exit_process) {
  auto ok = [](const shell::ServiceCall&, shell::Reply r) { r(Json(nullptr)); };
  bridge.add("dialog.message", ok);
  // The page's bridge shows the browser's own dialog; pickers take the answer of a prompt.
  auto pick = [&bridge](bool save) {
    return [&bridge, save](const shell::ServiceCall& c, shell::Reply r) {
      auto answer = c.args.find("answer");
      if (answer == c.args.end() || !answer->is_string()) return r(Json(nullptr));
      std::string path = *answer;
      bool directory = !save && c.args.value("directory", false);
      if (directory)
        bridge.file_scope().allow_folder(path, c.args.value("recursive", false));
      else
        bridge.file_scope().allow_file(path);
      if (!save && c.args.value("multiple", false)) return r(Json::array({path}));
      r(Json(path));
    };
  };
  bridge.add("dialog.open", pick(false));
  bridge.add("dialog.save", pick(true));
  bridge.add("webview.create_webview_window", [&](const shell::ServiceCall& c, shell::Reply r) {
    std::string label = c.args.value("label", std::string());
    if (label.empty())
      return r(std::unexpected(Json("invalid args `label` for command `webview.create_webview_window`")));
    std::lock_guard lock(mu);
    if (label == "main" || !windows.insert(label).second)
      return r(std::unexpected(Json("a window with label `" + label + "` already exists")));
    r(Json(nullptr));
  });
  bridge.add("window.get_all_windows", [&](const shell::ServiceCall&, shell::Reply r) {
    Json all = Json::array({"main"});
    std::lock_guard lock(mu);
    for (auto& w : windows) all.push_back(w);
    r(all);
  });
  bridge.add("window.close", [&](const shell::ServiceCall& c, shell::Reply r) {
    std::lock_guard lock(mu);
    windows.erase(c.args.value("label", std::string()));
    r(Json(nullptr));
  });
  for (const char* op : {"window.center", "window.set_focus", "window.maximize", "window.internal_toggle_maximize"})
    bridge.add(op, ok);
  bridge.add("window.is_maximized", [](const shell::ServiceCall&, shell::Reply r) { r(Json(false)); });
  bridge.add("window.is_visible", [](const shell::ServiceCall&, shell::Reply r) { r(Json(true)); });
  bridge.add("window.title", [](const shell::ServiceCall&, shell::Reply r) { r(Json("")); });
  // The opener's checks as in the window; nothing is handed to a desktop, the addresses it would
  // have opened are kept for GET /__mirelva__/opened.
  shell::add_opener_services(bridge, recording_desktop());
  bridge.add("process.exit", [exit_process](const shell::ServiceCall& c, shell::Reply r) {
    int code = c.args.value("code", 0);
    r(Json(nullptr));
    exit_process(code);
  });
  bridge.add("process.restart", ok);
}

RecordingDesktop& recording_desktop() {
  static RecordingDesktop desktop;
  return desktop;
}

// An answer's bytes as they are, with their length. Given as a body, the HTTP library compresses
// it for a browser that accepts Brotli, at the encoder's slowest setting (half a second for the
// 208 kB chart library, tens of milliseconds for a large command answer), which the desktop
// window's scheme never does: the pages' times through this host would be mostly the host's.
void send(httplib::Response& res, std::string body, const std::string& type) {
  auto bytes = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(bytes->size(), type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(bytes->data() + offset, length);
  });
}

}  // namespace

int main() {
  // The exit signals are taken by sigwait below only: blocked before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // the pages' process exit
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "mirelva_test_host: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // The first line of standard output: the address.
  std::cout << "http://127.0.0.1:" << port << "/" << std::endl;

  app::App a;
  a.context.files = &shell::ui_files();
  a.context.permissions = &shell::page_permissions();
  app::LinuxPlatform platform(std::string(shell::kIdentifier));
  StreamEventSink events;
  app::prepare_process(a, platform, events);
  // The update server of the tests is never the real one: nothing listens on this loopback port,
  // so the update tab meets a failing server without the host leaving the machine.
  a.context.config.updater.endpoints = {
      "https://127.0.0.1:9/updater/latest.php?target={{target}}&arch={{arch}}&current_version={{current_version}}"};
  if (auto r = app::setup_app(a, [](const std::string&) { return true; }); !r) app::panic(r.error());

  commands::Dispatcher dispatcher(a);
  shell::PageBridge bridge(a, *a.context.permissions,
                           [&](const std::string& name, const std::string& args, shell::Reply r) {
                             dispatcher.invoke(name, commands::Arguments::from_text(args),
                                               [r](commands::Reply answer) { r(std::move(answer)); });
                           });
  std::atomic<int> exit_code{0};
  std::mutex windows_mu;
  std::set<std::string> windows;
  add_host_services(bridge, windows_mu, windows, [&](int code) {
    exit_code = code;
    kill(getpid(), SIGUSR1);
  });

  const std::string script = shell::bridge_script("main", "http");
  server.Get(std::string(kBridgePath), [&](const httplib::Request&, httplib::Response& res) {
    send(res, script, "text/javascript; charset=utf-8");
  });

  // What the pages asked the opener to open, as file:// addresses, oldest first.
  server.Get("/__mirelva__/opened", [&](const httplib::Request&, httplib::Response& res) {
    send(res, dump(recording_desktop().list()), "application/json; charset=utf-8");
  });

  server.Post(R"(/invoke/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::string label = req.has_header("X-Mirelva-Window") ? req.get_header_value("X-Mirelva-Window") : "main";
    std::promise<shell::Answer> answer;
    auto done = answer.get_future();
    bridge.handle(name, req.body.empty() ? std::string("{}") : req.body,
                  {label, label, shell::PageOrigin::local_page()},
                  [&answer](shell::Answer o) { answer.set_value(std::move(o)); });
    auto outcome = done.get();
    res.status = outcome ? 200 : 400;
    send(res, outcome ? outcome->text : dump(outcome.error()), "application/json; charset=utf-8");
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    auto client = events.attach(req.has_param("window") ? req.get_param_value("window") : "main");
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&events, client](size_t, httplib::DataSink& sink) {
          if (events.stopping()) return false;
          auto m = events.next(client, std::chrono::milliseconds(500));
          std::string chunk = m ? "data: " + *m + "\n\n" : std::string(": keep-alive\n\n");
          return sink.write(chunk.data(), chunk.size());
        },
        [&events, client](bool) { events.detach(client); });
  });

  // Every other GET is a page file, answered exactly as the desktop window's scheme does.
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string raw = req.target.substr(0, req.target.find('?'));
    auto asset = a.context.files->resolve(raw);
    std::string body = asset.content_type == "text/html" ? with_bridge(std::move(asset.bytes)) : std::move(asset.bytes);
    res.set_header("Cache-Control", "no-store");
    send(res, std::move(body), header_type(asset.content_type));
  });

  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  std::thread serving([&] { server.listen_after_bind(); });

  int sig = 0;
  sigwait(&signals, &sig);
  events.stop();
  server.stop();
  serving.join();
  app::on_exit(a);
  a.runtime->shutdown();
  return sig == SIGUSR1 ? exit_code.load() : 0;
}
