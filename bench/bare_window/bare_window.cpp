// The anchor of the start-up and memory budgets: a bare GTK window holding one WebKitGTK web view
// that shows a page in the login page's background colour with one box in the colour of its
// panel's user icon, where the icon shows, nothing else (no bridge, no database, no files served).
// The window has the application's default size. Like the login page, the page posts a start-up
// mark to the window once it is drawn (the frame after the next one), and the window prints the
// wall clock then, in milliseconds since 1970, as the application logs it:
//   painted <ms> ms
// bench/startup_vs_bare.sh runs it beside the application.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
    "background:#10140f}div{position:absolute;left:496px;top:238px;width:32px;height:32px;background:#bdd8b3}"
    "</style></head><body><div></div><script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.painted.postMessage('bare')));</script></body></html>";

// The wall clock in milliseconds since 1970, as the application logs it.
long long wall_clock_ms() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void on_painted(WebKitUserContentManager*, gpointer, gpointer) {
  static bool done = false;
  if (done) return;
  done = true;
  std::printf("painted %lld ms\n", wall_clock_ms());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 550);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
