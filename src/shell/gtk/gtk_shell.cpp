#include "shell/gtk/gtk_shell.h"

#include <time.h>

#include <algorithm>
#include <thread>

#include "core/log.h"
#include "core/panic.h"
#include "shell/core/bridge_script.h"
#include "shell/core/embedded_files.h"

namespace mirelva::shell::gtk {
namespace {

constexpr const char* kHandler = "mirelva";
// The start-up mark: the login page posts here once its form is on the screen.
constexpr const char* kPaintedHandler = "painted";
constexpr std::string_view kLog = "mirelva_lib::webview";

// The page background of the two themes (--app-bg of ui/styles/themes.css): the windows are
// painted in it from their first frame, so no white window shows before the page.
constexpr const char* kDarkBackground = "#10140f";
constexpr const char* kLightBackground = "#edf3e8";

std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
  auto* f = static_cast<std::function<void()>*>(data);
  (*f)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The wall clock in milliseconds since 1970, as `date +%s%3N` prints it: tools that start the
// program compare it with the moment they started it.
int64_t wall_clock_ms() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void on_main_thread(std::function<void()> f) {
  if (std::this_thread::get_id() == g_main_thread) return f();
  // Always queued: the default context must never be acquired by a worker thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(f)), delete_posted);
}

// ------------------------------------------------------------------ event sink

void GtkEventSink::attach(GtkShell* shell) {
  std::lock_guard lock(mu_);
  shell_ = shell;
}

void GtkEventSink::emit_all(const std::string& event, const nlohmann::json& payload) { post("", event, payload); }

void GtkEventSink::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  post(label, event, payload);
}

void GtkEventSink::post(std::string label, const std::string& event, const nlohmann::json& payload) {
  GtkShell* shell;
  {
    std::lock_guard lock(mu_);
    shell = shell_;
  }
  if (!shell) return;
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  on_main_thread(
      [shell, label = std::move(label), event, text = std::move(text)] { shell->deliver(label, event, text); });
}

// ------------------------------------------------------------------ GObject callbacks

struct ShellCallbacks {
  static void scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedFiles* files = shell->app_.context.files ? shell->app_.context.files : &ui_files();
    auto asset = files->resolve(path ? path : "");
    auto size = static_cast<gint64>(asset.bytes.size());
    GBytes* bytes = g_bytes_new(asset.bytes.data(), asset.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(data), "mirelva-window"));
    auto* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(data), "mirelva-shell"));
    if (!w || !shell) return FALSE;
    shell->on_message(w, value, reply);
    return TRUE;
  }

  static void painted(WebKitUserContentManager*, gpointer, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (shell->login_painted_) return;
    shell->login_painted_ = true;
    log::info(kLog, "Pagina di accesso disegnata: orologio {} ms", wall_clock_ms());
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    auto* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(w->window), "mirelva-shell"));
    if (shell) shell->forget(w);
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<ShellWindow*>(data)->loaded = true;
  }

  // Links a page asks to open in a new window stay inside the shell's own window API.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Navigation: the application's own pages load; a mail link goes to the mail program; any
  // other address a page (or a stored text in it) would lead the window to is refused.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && GtkShell::stays_in_app(address)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (address.rfind("mailto:", 0) == 0)
      static_cast<GtkShell*>(data)->open_mail_link(address);
    else
      log::warn(kLog, "Navigazione rifiutata: {}", address);
    return TRUE;
  }

  static gboolean input(GtkWidget*, GdkEvent* event, gpointer data) {
    switch (event->type) {
      case GDK_KEY_PRESS:
      case GDK_BUTTON_PRESS:
      case GDK_MOTION_NOTIFY:
      case GDK_SCROLL:
        static_cast<GtkShell*>(data)->on_input();
        break;
      default:
        break;
    }
    return FALSE;
  }

  static gboolean caret_rest(gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    shell->caret_rest_source_ = 0;
    shell->rest_caret();
    return G_SOURCE_REMOVE;
  }
};

// ------------------------------------------------------------------ shell

GtkShell::GtkShell(ShellApp& app, GtkEventSink& events) : app_(app), events_(events) {
  g_main_thread = std::this_thread::get_id();
  // The database is created or opened and migrated on a thread of its own while the web engine
  // and the windows are made, which takes longer: the setup is then usually done by the time
  // the windows exist.
  setup_thread_ = std::thread([this, alive = alive_] { prepare_setup(alive); });
  context_ = webkit_web_context_new();
  // The web view draws date and time fields in the order of its language, not of the process's
  // locale (a desktop under C or en_US showed "12/17/2026, 08:42"). The pages are Italian and write
  // every date dd/mm/yyyy: their fields read the same. Set before any page's process starts.
  const char* const languages[] = {"it-IT", nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);
  webkit_web_context_register_uri_scheme(context_, std::string(kScheme).c_str(), ShellCallbacks::scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  dispatcher_ = std::make_unique<commands::Dispatcher>(app_);
  const PagePermissions& permissions = app_.context.permissions ? *app_.context.permissions : page_permissions();
  bridge_ = std::make_unique<PageBridge>(
      app_, permissions,
      [this](const std::string& name, const std::string& args, Reply r) {
        dispatcher_->invoke(name, commands::Arguments::from_text(args),
                            [r](commands::Reply answer) { r(std::move(answer)); });
      },
      on_main_thread);
  add_window_services();
  if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
    gboolean blink = FALSE;
    g_object_get(gtk_settings, "gtk-cursor-blink", &blink, nullptr);
    caret_blinks_ = blink;
  }
  if (!bridge_->registration_errors().empty()) panic(bridge_->registration_errors().front());
  events_.attach(this);
}

GtkShell::~GtkShell() {
  *alive_ = false;
  if (setup_thread_.joinable()) setup_thread_.join();
  events_.attach(nullptr);
  if (caret_rest_source_) g_source_remove(caret_rest_source_);
  if (caret_resting_)
    if (GtkSettings* gtk_settings = gtk_settings_get_default())
      g_object_set(gtk_settings, "gtk-cursor-blink", TRUE, nullptr);
  for (auto& [label, w] : windows_)
    if (w->window) g_signal_handlers_disconnect_by_data(w->window, w.get());
  for (auto& [label, w] : windows_)
    if (w->view) g_signal_handlers_disconnect_by_data(w->view, this);
  for (auto& [label, w] : windows_)
    if (w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  windows_.clear();
  if (context_) g_object_unref(context_);
}

bool GtkShell::stays_in_app(std::string_view uri) {
  for (std::string_view own :
       {std::string_view(kOrigin), std::string_view("about:"), std::string_view("blob:"), std::string_view("data:")})
    if (uri.substr(0, own.size()) == own) return true;
  return false;
}

void GtkShell::open_mail_link(const std::string& uri) {
  if (mail_opener_) return mail_opener_(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    log::warn(kLog, "Impossibile aprire il programma di posta: {}", error ? error->message : "?");
    if (error) g_error_free(error);
  }
}

std::string GtkShell::page_address(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kOrigin) + std::string(path);
}

void GtkShell::start() {
  for (const auto& s : app_.context.config.windows) {
    WindowOptions o;
    o.url = page_address(s.url);
    o.title = s.title;
    o.width = s.width;
    o.height = s.height;
    o.min_width = s.min_width;
    o.min_height = s.min_height;
    o.maximized = s.maximized;
    o.resizable = s.resizable;
    // Shown once the setup has read the theme, so that the first frame has its background.
    o.visible = false;
    if (auto w = open_window(s.label, o); !w)
      panic("impossibile creare la finestra " + s.label + ": " + w.error().text());
    if (s.visible) shown_after_setup_.push_back(s.label);
  }
  started_ = true;
  if (setup_prepared_) finish_setup();
}

// On the setup thread: the setup hook (database, language) and the theme; the rest is handed to
// the main thread.
void GtkShell::prepare_setup(std::shared_ptr<bool> alive) {
  if (!app_.lifecycle) {
    setup_error_ = "no application setup";
  } else if (auto r = app_.lifecycle->setup([this](const std::string& title) {
               setup_title_ = title;
               return true;
             });
             !r) {
    setup_error_ = r.error();
  } else {
    auto theme = app_.lifecycle->theme();
    setup_light_ = theme && *theme == "light";
  }
  on_main_thread([this, alive] {
    if (!*alive) return;
    setup_prepared_ = true;
    if (started_) finish_setup();
  });
}

// On the main thread, once the windows exist and the setup thread is done: the title, the theme's
// background, the windows shown, and the page calls that waited.
void GtkShell::finish_setup() {
  if (setup_done_) return;
  if (setup_thread_.joinable()) setup_thread_.join();
  if (!setup_error_.empty()) panic(setup_error_);
  ShellWindow* main = window("main");
  if (!main) panic("window main not found");
  gtk_window_set_title(main->window, setup_title_.c_str());
  background_ = setup_light_ ? kLightBackground : kDarkBackground;
  for (auto& [label, w] : windows_) paint_background(w.get());
  for (const auto& label : shown_after_setup_)
    if (ShellWindow* w = window(label)) gtk_widget_show_all(GTK_WIDGET(w->window));
  shown_after_setup_.clear();
  setup_done_ = true;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& f : pending) f();
}

int GtkShell::run() {
  running_ = true;
  if (!quitting_ && !windows_.empty()) gtk_main();
  running_ = false;
  // The exit steps close what the setup opened: never while it is still opening it.
  if (setup_thread_.joinable()) setup_thread_.join();
  if (app_.lifecycle) app_.lifecycle->exit();
  return exit_code_;
}

void GtkShell::quit(int code, bool relaunch) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  relaunch_ = relaunch;
  if (running_) gtk_main_quit();
}

ShellWindow* GtkShell::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> GtkShell::labels() const {
  std::vector<std::string> out;
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

Result<ShellWindow*> GtkShell::open_window(const std::string& label, const WindowOptions& o) {
  if (label.empty()) return std::unexpected(AppError::validation("etichetta della finestra vuota"));
  if (windows_.count(label))
    return std::unexpected(AppError::validation("una finestra con etichetta " + label + " esiste già"));
  auto w = std::make_unique<ShellWindow>();
  w->label = label;

  w->content = webkit_user_content_manager_new();
  std::string script = bridge_script(label, "webkit");
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandler, nullptr);
  g_object_set_data(G_OBJECT(w->content), "mirelva-window", w.get());
  g_object_set_data(G_OBJECT(w->content), "mirelva-shell", this);
  g_signal_connect(w->content, "script-message-with-reply-received::mirelva", G_CALLBACK(ShellCallbacks::message),
                   w->content);
  webkit_user_content_manager_register_script_message_handler(w->content, kPaintedHandler);
  g_signal_connect(w->content, "script-message-received::painted", G_CALLBACK(ShellCallbacks::painted), this);

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         w->content, "website-policies", policies, "settings", settings, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(w->content);  // the view holds it
  g_signal_connect(w->view, "load-changed", G_CALLBACK(ShellCallbacks::load_changed), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(ShellCallbacks::create), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(ShellCallbacks::decide_policy), this);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_set_data(G_OBJECT(w->window), "mirelva-shell", this);
  gtk_window_set_title(w->window, o.title.c_str());
  gtk_window_set_default_size(w->window, o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w->window, o.resizable);
  if (app_.context.default_window_icon && app_.context.default_window_icon_size == 32 * 32 * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(app_.context.default_window_icon, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
                                               32 * 4, nullptr, nullptr);
    gtk_window_set_icon(w->window, icon);
    g_object_unref(icon);
  }
  if (!o.parent.empty())
    if (ShellWindow* parent = window(o.parent)) {
      gtk_window_set_transient_for(w->window, parent->window);
      gtk_window_set_destroy_with_parent(w->window, TRUE);
    }
  if (o.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(ShellCallbacks::destroyed), w.get());
  paint_background(w.get());
  follow_input(w.get());

  webkit_web_view_load_uri(w->view, o.url.c_str());
  if (o.maximized) {
    w->asked_maximized = true;
    gtk_window_maximize(w->window);
  }
  if (o.visible) gtk_widget_show_all(GTK_WIDGET(w->window));
  ShellWindow* raw = w.get();
  windows_[label] = std::move(w);
  return raw;
}

// The window and its web view take the theme's page background (the view shows it until the
// page paints, the window behind the view while it is laid out).
void GtkShell::paint_background(ShellWindow* w) {
  GdkRGBA colour;
  if (!gdk_rgba_parse(&colour, background_)) return;
  webkit_web_view_set_background_color(w->view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + background_ + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void GtkShell::follow_input(ShellWindow* w) {
  if (!caret_blinks_) return;
  // The view gets the pointer's events and, as the focused widget, the keys.
  g_signal_connect(w->view, "event", G_CALLBACK(ShellCallbacks::input), this);
  if (!caret_rest_source_ && !caret_resting_) on_input();
}

void GtkShell::on_input() {
  if (!caret_blinks_) return;
  GtkSettings* gtk_settings = gtk_settings_get_default();
  if (!gtk_settings) return;
  const gint64 now = g_get_monotonic_time();
  // A moving pointer sends many events: the rest is put off at most once a second.
  if (!caret_resting_ && caret_rest_source_ && now - last_input_us_ < G_USEC_PER_SEC) return;
  last_input_us_ = now;
  if (caret_resting_) {
    caret_resting_ = false;
    g_object_set(gtk_settings, "gtk-cursor-blink", TRUE, nullptr);
  }
  gint timeout_s = 10;
  g_object_get(gtk_settings, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  if (caret_rest_source_) g_source_remove(caret_rest_source_);
  caret_rest_source_ =
      g_timeout_add_seconds(static_cast<guint>(std::max(timeout_s, 1)), ShellCallbacks::caret_rest, this);
}

void GtkShell::rest_caret() {
  GtkSettings* gtk_settings = gtk_settings_get_default();
  if (!gtk_settings || caret_resting_) return;
  caret_resting_ = true;
  g_object_set(gtk_settings, "gtk-cursor-blink", FALSE, nullptr);
}

void GtkShell::forget(ShellWindow* w) {
  auto it = windows_.find(w->label);
  if (it == windows_.end() || it->second.get() != w) return;
  windows_.erase(it);
  // The exit event comes when the last window has closed.
  if (windows_.empty()) quit(exit_code_);
}

void GtkShell::deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
  Json name = event;
  std::string script = "window.mirelva && window.mirelva.__deliver(" + dump(name) + ", " + payload_json + ");";
  for (auto& [l, w] : windows_) {
    if (!label.empty() && l != label) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void GtkShell::on_message(ShellWindow* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  // The bridge gives the answer on the main thread, whichever thread finishes the call.
  Reply answer = [reply, js](Answer o) {
    std::string text =
        o ? "{\"ok\":true,\"value\":" + o->text + "}" : dump(Json{{"ok", false}, {"error", std::move(o.error())}});
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };

  std::string name, args = "{}";
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    auto msg = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (msg.is_object() && msg.contains("name") && msg["name"].is_string()) {
      name = msg["name"].get<std::string>();
      if (msg.contains("args")) args = dump(msg["args"]);
    }
  }
  if (name.empty()) return answer(std::unexpected(Json("messaggio della pagina non valido")));

  const char* uri = webkit_web_view_get_uri(w->view);
  std::string address = uri ? uri : "";
  PageCaller caller;
  caller.window = w->label;
  caller.webview = w->label;
  caller.origin =
      address.rfind(std::string(kScheme) + ":", 0) == 0 ? PageOrigin::local_page() : PageOrigin::remote(address);

  auto call = [this, name, args, caller, answer] { bridge_->handle(name, args, caller, answer); };
  // Nothing reaches the core before the setup hook has put the state in place.
  if (!setup_done_)
    pending_.push_back(std::move(call));
  else
    call();
}

}  // namespace mirelva::shell::gtk
