// The shell services that need the windows: windows and web views, dialogs, process, opener.
// All run on the GTK main thread (the page bridge calls them from the message handler).
#include <gio/gio.h>

#include <algorithm>

#include "shell/core/opener.h"
#include "shell/gtk/gtk_shell.h"

namespace mirelva::shell::gtk {
namespace {

// Registers the operations a page can call on windows, dialogs, process exit and link opening with
// the shell's PageBridge. A call arrives with Json arguments, which small readers turn into typed
// values with defaults. Most window operations pass through one wrapper that finds the target
// window, runs the operation and answers at once, while the dialogs keep the reply on the heap
// until the user responds. GtkShell's constructor runs the registration after creating the bridge,
// and then panics if the bridge has collected registration errors.
Outcome fail(std::string text) { return std::unexpected(Json(std::move(text))); }

// Falls back to `dflt` both when the key is missing and when its value is not a string, so a page
// that sends a wrong type gets the default rather than an exception. An empty string that is
// present counts as a value and is returned as it is.
std::string text_or(const Json& args, const char* key, std::string dflt = {}) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : dflt;
}

// Accepts fractional numbers, since a page's numbers may carry decimals, and cuts them towards
// zero: 800.9 becomes 800. A number sent as text, such as "800", is not a number here and gives
// `dflt`.
int int_or(const Json& args, const char* key, int dflt) {
  auto it = args.find(key);
  return it != args.end() && it->is_number() ? static_cast<int>(it->get<double>()) : dflt;
}

// Takes Json true and false alone; 1 or "true" gives `dflt`.
bool bool_or(const Json& args, const char* key, bool dflt) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : dflt;
}

// A window has no GdkWindow until it is realized. Until then the answer is an empty set of flags,
// so each state tested on it reads as false.
GdkWindowState state_of(ShellWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Centres the window on the monitor it is on, within the work area, which leaves out panels and
// docks. Does nothing when the display reports no monitor.
void center_window(ShellWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
  // Without a GdkWindow there is no position to look up, so the primary monitor is used. A display
  // may have no primary monitor either, hence the fallback to monitor 0 on the next line.
  GdkMonitor* monitor = g ? gdk_display_get_monitor_at_window(display, g) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  // The area's own origin is added because monitors share one coordinate space. With a 1920x1040
  // area at (1920, 0) and an 800x600 window, x is 1920 + 560 = 2480 and y is 0 + 220 = 220.
  gtk_window_move(w->window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// A native message dialog; answers true for OK/Yes, false otherwise.
void message_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  std::string kind = text_or(args, "kind", "info");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  std::string buttons = text_or(args, "buttons", "ok");
  std::string message = text_or(args, "message");
  // The message goes in as an argument of "%s", not as the format itself, so a percent sign in the
  // page's text is printed literally. The buttons start at GTK_BUTTONS_NONE because they are added
  // below with the page's own labels.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  std::string title = text_or(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (buttons == "yes_no") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "cancelLabel", "No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "okLabel", "Sì").c_str(), GTK_RESPONSE_YES);
  } else if (buttons == "ok_cancel") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "cancelLabel", "Annulla").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
  } else {
    // An unknown `buttons` value ends up here too, so the dialog has at least one button to close
    // it with.
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
  }
  // The response callback is a plain C function pointer and cannot capture anything, so the reply
  // moves to the heap and travels as the signal's user data. The handler owns it from then on and
  // deletes it after the one answer.
  auto* held = new Reply(std::move(reply));
  // Closing the dialog by its title bar or with Escape also emits a response, with a code that is
  // neither OK nor YES, so the page gets false.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* r = static_cast<Reply*>(data);
                     (*r)(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
                     delete r;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   held);
  gtk_widget_show_all(dialog);
}

// A native file chooser; widens the file scope with what the user picked.
void file_dialog(PageBridge& bridge, GtkWindow* parent, const Json& args, bool save, Reply reply) {
  // Saving names one file, so `directory` and `multiple` are forced off whatever the page asks
  // for.
  bool directory = !save && bool_or(args, "directory", false);
  bool multiple = !save && bool_or(args, "multiple", false);
  bool recursive = bool_or(args, "recursive", false);
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_or(args, "title");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  // GTK asks before an existing file is chosen, so a path answered for a save has already been
  // confirmed by the user.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (auto f = args.find("filters"); f != args.end() && f->is_array())
    for (const auto& filter : *f) {
      if (!filter.is_object()) continue;
      GtkFileFilter* ff = gtk_file_filter_new();
      gtk_file_filter_set_name(ff, text_or(filter, "name").c_str());
      // Extensions come without the dot: "pdf" becomes the pattern "*.pdf". Entries that are not
      // strings are skipped.
      if (auto ex = filter.find("extensions"); ex != filter.end() && ex->is_array())
        for (const auto& e : *ex)
          if (e.is_string()) gtk_file_filter_add_pattern(ff, ("*." + e.get<std::string>()).c_str());
      // The chooser takes over the floating reference of the filter, so there is no unref here.
      gtk_file_chooser_add_filter(fc, ff);
    }
  std::string start = text_or(args, "defaultPath");
  // The start path is used in one of three ways. An existing folder is opened. When saving,
  // "/home/u/report.pdf" is split into the folder "/home/u" and the suggested name "report.pdf",
  // which works for a file that does not exist yet; a bare "report.pdf" sets the name alone. When
  // opening, the file itself is preselected.
  if (!start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(fc, start.c_str());
    else if (save) {
      auto p = std::filesystem::path(start);
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else
      gtk_file_chooser_set_filename(fc, start.c_str());
  }
  // What the response handler needs after this function has returned. The bridge is held by plain
  // pointer, so it must outlive the dialog; the reply is owned.
  struct Pending {
    PageBridge* bridge;
    Reply reply;
    bool directory, multiple, recursive;
  };
  auto* pending = new Pending{&bridge, std::move(reply), directory, multiple, recursive};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Stays null unless the user accepts, and that null is what tells the page
                     // that the choice was cancelled.
                     Json picked = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       Json all = Json::array();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* i = files; i; i = i->next) {
                         // Copied into a std::string first, because GTK's own string is freed at
                         // the end of this pass.
                         std::string path = static_cast<char*>(i->data);
                         // The scope is widened before the reply goes out, so the page can use the
                         // path as soon as it has it. `recursive` matters for folders alone; a
                         // picked file is allowed by itself.
                         if (p->directory)
                           p->bridge->file_scope().allow_folder(path, p->recursive);
                         else
                           p->bridge->file_scope().allow_file(path);
                         all.push_back(path);
                         g_free(i->data);
                       }
                       g_slist_free(files);
                       if (p->multiple)
                         picked = all;
                       else if (!all.empty())
                         picked = all[0];
                     }
                     p->reply(picked);
                     delete p;
                     // A native chooser is not a widget and no container owns it: this drops the
                     // reference obtained on creation, which has kept it alive while shown.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The opener's desktop through GIO: default applications and the listed web browsers. No
// program is started by name.
class GioDesktop : public Desktop {
 public:
  std::vector<DesktopApp> browsers() override {
    std::vector<DesktopApp> out;
    for_each_browser([&](GAppInfo* a) {
      const char* name = g_app_info_get_name(a);
      const char* exe = g_app_info_get_executable(a);
      // The id needs no null check because for_each_browser skips entries without one, while the
      // name and the executable can be null.
      out.push_back({g_app_info_get_id(a), name ? name : "", exe ? exe : ""});
      // False keeps the iteration going, so the whole list is collected.
      return false;
    });
    return out;
  }
  Result<void> open_default(const std::string& uri) override {
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    return result(ok, error);
  }
  // Looks the browser up again by id among the currently listed ones instead of relying on the
  // other fields of `browser`. An application that is no longer listed, or was not a listed
  // browser at all, gives an error and nothing is launched.
  Result<void> open_with(const std::string& uri, const DesktopApp& browser) override {
    GError* error = nullptr;
    bool ok = false, found = false;
    for_each_browser([&](GAppInfo* a) {
      if (browser.id != g_app_info_get_id(a)) return false;
      found = true;
      // A one-element list on the stack is enough, as GIO only reads it during the call. The cast
      // is there because GList stores a non-const pointer.
      GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
      ok = g_app_info_launch_uris(a, &uris, nullptr, &error);
      // Stops at the match even when the launch failed; `ok` and `error` carry that outcome to the
      // result below.
      return true;
    });
    if (!found) return std::unexpected(AppError::io("applicazione non trovata: " + browser.id));
    return result(ok, error);
  }

 private:
  // Calls `f` for every application listed for http or https addresses (each once) until it
  // answers true.
  template <class F>
  static void for_each_browser(F f) {
    // An application usually handles both schemes and would turn up twice; the ids already visited
    // are skipped in the second list.
    std::vector<std::string> seen;
    for (const char* type : {"x-scheme-handler/https", "x-scheme-handler/http"}) {
      GList* apps = g_app_info_get_all_for_type(type);
      bool done = false;
      for (GList* l = apps; l && !done; l = l->next) {
        GAppInfo* a = G_APP_INFO(l->data);
        const char* id = g_app_info_get_id(a);
        if (!id || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.emplace_back(id);
        done = f(a);
      }
      // Frees the whole list and its references even after an early stop, which is why `done` ends
      // the inner loop rather than returning from it.
      g_list_free_full(apps, g_object_unref);
      if (done) return;
    }
  }
  // Turns GIO's success flag and error into a Result and takes ownership of `error`. The message
  // is copied before the error is freed.
  static Result<void> result(bool ok, GError* error) {
    if (ok) return {};
    std::string text = error ? error->message : "errore sconosciuto";
    if (error) g_error_free(error);
    return std::unexpected(AppError::io(text));
  }
};

}  // namespace

void GtkShell::add_window_services() {
  PageBridge& b = *bridge_;
  // The window a call names (args.label), or the caller's own.
  auto target = [this](const ServiceCall& c) -> ShellWindow* {
    return window(text_or(c.args, "label", c.caller.window));
  };
  // Wraps an operation on a window into a bridge handler: an unknown label answers with an error,
  // so `f` can rely on a non-null window. The handler captures `target` and `f` by value because
  // it outlives this function.
  auto on_window = [target](std::function<Outcome(ShellWindow*, const ServiceCall&)> f) {
    return [target, f](const ServiceCall& c, Reply r) {
      ShellWindow* w = target(c);
      if (!w) return r(fail("finestra non trovata: " + text_or(c.args, "label", c.caller.window)));
      r(f(w, c));
    };
  };

  // ---------------------------------------------------------------- windows and web views
  b.add("webview.create_webview_window", [this](const ServiceCall& c, Reply r) {
    std::string label = text_or(c.args, "label");
    // Accepts the options nested under "options" or placed directly beside the label. `contains`
    // has to be tested first, since indexing a const Json with a missing key is undefined
    // behaviour.
    const Json& o = c.args.contains("options") && c.args["options"].is_object() ? c.args["options"] : c.args;
    WindowOptions opts;
    opts.url = text_or(o, "url", page_address("index.html"));
    // A bare path names an embedded page.
    if (opts.url.find(':') == std::string::npos) opts.url = page_address(opts.url);
    opts.title = text_or(o, "title");
    opts.width = int_or(o, "width", 800);
    opts.height = int_or(o, "height", 600);
    opts.min_width = int_or(o, "minWidth", 0);
    opts.min_height = int_or(o, "minHeight", 0);
    opts.resizable = bool_or(o, "resizable", true);
    opts.maximized = bool_or(o, "maximized", false);
    opts.center = bool_or(o, "center", false);
    opts.visible = bool_or(o, "visible", true);
    opts.parent = text_or(o, "parent");
    // An empty or already used label is refused by open_window, and its text goes back to the page
    // as the error. An unknown parent label is no error: the window simply opens without a parent.
    auto w = open_window(label, opts);
    if (!w) return r(fail(w.error().text()));
    r(Json(nullptr));
  });
  // One handler serves both names below, because each window holds exactly one web view and the
  // two share a label.
  auto all_labels = [this](const ServiceCall&, Reply r) {
    Json out = Json::array();
    for (auto& l : labels()) out.push_back(l);
    r(out);
  };
  b.add("window.get_all_windows", all_labels);
  b.add("webview.get_all_webviews", all_labels);
  b.add("window.close", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          // GTK queues the close for a later turn of the main loop, so the window still exists
          // when the reply is sent. Its destruction then leads to GtkShell::forget, which quits
          // once no window is left.
          gtk_window_close(w->window);
          return Json(nullptr);
        }));
  b.add("window.center", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          center_window(w);
          return Json(nullptr);
        }));
  b.add("window.set_focus", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          gtk_window_present(w->window);
          return Json(nullptr);
        }));
  b.add("window.maximize", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          gtk_window_maximize(w->window);
          return Json(nullptr);
        }));
  b.add("window.internal_toggle_maximize", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          if (gtk_window_is_maximized(w->window))
            gtk_window_unmaximize(w->window);
          else
            gtk_window_maximize(w->window);
          return Json(nullptr);
        }));
  b.add("window.title", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          const char* t = gtk_window_get_title(w->window);
          return Json(t ? t : "");
        }));
  // Registers a yes/no query. Capturing by reference is fine for this helper because it is called
  // only within this function; the handler it registers lives longer and holds its own copy of
  // `f`.
  auto state_flag = [&](const char* op, std::function<bool(ShellWindow*)> f) {
    b.add(op, on_window([f](ShellWindow* w, const ServiceCall&) -> Outcome { return Json(f(w)); }));
  };
  state_flag("window.is_maximized", [](ShellWindow* w) { return gtk_window_is_maximized(w->window) != 0; });
  state_flag("window.is_minimized", [](ShellWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  state_flag("window.is_fullscreen", [](ShellWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
  state_flag("window.is_always_on_top", [](ShellWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0; });
  state_flag("window.is_focused", [](ShellWindow* w) { return gtk_window_is_active(w->window) != 0; });
  state_flag("window.is_visible", [](ShellWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w->window)) != 0; });
  state_flag("window.is_decorated", [](ShellWindow* w) { return gtk_window_get_decorated(w->window) != 0; });
  state_flag("window.is_resizable", [](ShellWindow* w) { return gtk_window_get_resizable(w->window) != 0; });
  // GTK has no separate maximizable setting to query, so this gives the same answer as
  // is_resizable.
  state_flag("window.is_maximizable", [](ShellWindow* w) { return gtk_window_get_resizable(w->window) != 0; });
  state_flag("window.is_minimizable", [](ShellWindow*) { return true; });
  state_flag("window.is_closable", [](ShellWindow* w) { return gtk_window_get_deletable(w->window) != 0; });
  state_flag("window.is_enabled", [](ShellWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w->window)) != 0; });
  b.add("window.scale_factor", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w->window)));
        }));
  b.add("window.inner_size", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          int width = 0, height = 0;
          // Sizes are in GTK's logical pixels, so on a display with scale factor 2 a width of 800
          // covers 1600 device pixels.
          gtk_window_get_size(w->window, &width, &height);
          return size_json(width, height);
        }));
  b.add("window.outer_size", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
          // Frame extents include the window manager's borders and title bar. The rectangle starts
          // zeroed, so a window not yet realized answers 0 by 0.
          GdkRectangle r{};
          if (g) gdk_window_get_frame_extents(g, &r);
          return size_json(r.width, r.height);
        }));
  b.add("window.inner_position", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          int x = 0, y = 0;
          gtk_window_get_position(w->window, &x, &y);
          return position_json(x, y);
        }));
  b.add("window.outer_position", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
          GdkRectangle r{};
          if (g) gdk_window_get_frame_extents(g, &r);
          return position_json(r.x, r.y);
        }));
  b.add("webview.webview_size", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          GtkAllocation a;
          gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
          return size_json(a.width, a.height);
        }));
  b.add("webview.webview_position", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          GtkAllocation a;
          gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
          return position_json(a.x, a.y);
        }));
  b.add("webview.internal_toggle_devtools", on_window([](ShellWindow* w, const ServiceCall&) -> Outcome {
          WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
          // The inspector has a web view of its own only once it has been opened, so a non-null
          // result here means there is one to close. Showing it depends on the developer extras
          // that open_window enables.
          if (webkit_web_inspector_get_web_view(inspector))
            webkit_web_inspector_close(inspector);
          else
            webkit_web_inspector_show(inspector);
          return Json(nullptr);
        }));

  // ---------------------------------------------------------------- dialogs
  b.add("dialog.message", [this](const ServiceCall& c, Reply r) {
    // Dialogs attach to the caller's window and ignore any "label" argument. If that window is
    // already gone the dialog opens without a parent.
    ShellWindow* w = window(c.caller.window);
    message_dialog(w ? w->window : nullptr, c.args, std::move(r));
  });
  b.add("dialog.open", [this](const ServiceCall& c, Reply r) {
    ShellWindow* w = window(c.caller.window);
    file_dialog(*bridge_, w ? w->window : nullptr, c.args, false, std::move(r));
  });
  b.add("dialog.save", [this](const ServiceCall& c, Reply r) {
    ShellWindow* w = window(c.caller.window);
    file_dialog(*bridge_, w ? w->window : nullptr, c.args, true, std::move(r));
  });

  // ---------------------------------------------------------------- process
  // The answer reaches the page first; the exit steps then run when the event loop ends.
  b.add("process.exit", [this](const ServiceCall& c, Reply r) {
    int code = int_or(c.args, "code", 0);
    r(Json(nullptr));
    // Only the first quit counts: a later call returns early and leaves the exit code and the
    // relaunch flag as they were.
    quit(code);
  });
  b.add("process.restart", [this](const ServiceCall&, Reply r) {
    r(Json(nullptr));
    // Ends the loop the same way as an exit with code 0, but with the relaunch flag set.
    quit(0, true);
  });

  // ---------------------------------------------------------------- opener
  static GioDesktop desktop;
  add_opener_services(b, desktop);
}

}  // namespace mirelva::shell::gtk
