// The desktop window shell on GTK 3 + WebKitGTK: the windows and their web views, the private
// scheme that serves the embedded files, the page bridge carried over a script-message handler,
// and the event loop. Everything here runs on the GTK main thread unless stated otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/platform.h"
#include "core/errors.h"
#include "shell/core/page_bridge.h"
#include "shell/core/shell_app.h"

namespace mirelva::shell::gtk {

// The private scheme of the embedded pages: mirelva://app/<path>.
inline constexpr std::string_view kScheme = "mirelva";
inline constexpr std::string_view kOrigin = "mirelva://app/";

// What a page asks for when it opens a window (also the main window's settings).
struct WindowOptions {
  std::string url;  // absolute address
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool resizable = true;
  bool center = false;
  bool visible = true;
  std::string parent;  // label of the parent window
};

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool asked_maximized = false;
  bool loaded = false;  // the first page finished loading
};

class GtkShell;

// Events for the pages, from any thread: carried to the main thread and handed to the page
// bridge of every window (or of one label).
class GtkEventSink : public commands::EventSink {
 public:
  void attach(GtkShell* shell);
  void emit_all(const std::string& event, const nlohmann::json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;

 private:
  void post(std::string label, const std::string& event, const nlohmann::json& payload);
  std::mutex mu_;
  GtkShell* shell_ = nullptr;
};

class GtkShell : public ExitControl {
 public:
  // `app` has been prepared (prepare_process) with `events` as its event sink.
  GtkShell(ShellApp& app, GtkEventSink& events);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The constructor starts the setup hook on a thread of its own; start() creates the windows of
  // the built-in configuration, shown once the setup is done. Page calls wait until then. A
  // failing setup ends the process (panic).
  void start();
  // Runs the event loop until the last window closes or quit() is called; then the exit steps.
  // Returns the exit code. After a relaunch request the caller should exec itself again.
  int run();
  void quit(int code, bool relaunch = false);
  void request_exit(int code) override { quit(code); }
  bool relaunch_requested() const { return relaunch_; }
  bool setup_done() const { return setup_done_; }

  // Windows by label.
  ShellWindow* window(const std::string& label);
  std::vector<std::string> labels() const;
  Result<ShellWindow*> open_window(const std::string& label, const WindowOptions& options);

  // Hands an event to the pages (main thread).
  void deliver(const std::string& label, const std::string& event, const std::string& payload_json);

  PageBridge& bridge() { return *bridge_; }
  ShellApp& app() { return app_; }
  commands::Dispatcher& dispatcher() { return *dispatcher_; }

  // Address of an embedded page: "index.html" -> "mirelva://app/index.html".
  static std::string page_address(std::string_view path);

  // A page's web view stays on the application's own pages: a click on a "mailto:" link is handed
  // to the desktop's mail program (through this function, which tests replace to record), and
  // every other navigation away is refused.
  void set_mail_opener(std::function<void(const std::string&)> open) { mail_opener_ = std::move(open); }
  static bool stays_in_app(std::string_view uri);

 private:
  friend struct ShellCallbacks;
  void prepare_setup(std::shared_ptr<bool> alive);
  void finish_setup();
  void on_message(ShellWindow* w, JSCValue* value, WebKitScriptMessageReply* reply);
  void forget(ShellWindow* w);
  void add_window_services();
  void paint_background(ShellWindow* w);
  void follow_input(ShellWindow* w);
  void on_input();
  void rest_caret();

  void open_mail_link(const std::string& uri);

  ShellApp& app_;
  GtkEventSink& events_;
  std::function<void(const std::string&)> mail_opener_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<PageBridge> bridge_;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows_;
  std::vector<std::function<void()>> pending_;  // page calls that came before the setup
  std::vector<std::string> shown_after_setup_;  // windows of the configuration, shown by the setup
  const char* background_ = "#10140f";          // the theme's page background (dark until read)
  bool setup_done_ = false;
  // The setup runs on its own thread from the constructor on; what it found is read on the main
  // thread once it has posted its end (setup_prepared_) and the windows exist (started_).
  std::thread setup_thread_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once the shell is gone
  std::string setup_title_;
  std::string setup_error_;
  bool setup_light_ = false;
  bool setup_prepared_ = false;
  bool started_ = false;
  bool running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
  bool relaunch_ = false;
  bool login_painted_ = false;  // the start-up mark is logged once
  // The caret of the web views stops blinking after the desktop's gtk-cursor-blink-timeout
  // without input, as GTK's own text fields do (WebKit blinks it for ever, and each blink is a
  // frame of the whole view); the next key or pointer input sets it blinking again.
  bool caret_blinks_ = false;   // the desktop's setting
  bool caret_resting_ = false;  // blinking stopped by the shell
  guint caret_rest_source_ = 0;
  gint64 last_input_us_ = 0;
};

// Runs `f` on the GTK main thread (at once when already there).
void on_main_thread(std::function<void()> f);

}  // namespace mirelva::shell::gtk
