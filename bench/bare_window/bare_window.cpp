// The anchor of the start-up and memory budgets: a bare GTK window holding one WebKitGTK web view
// that shows a page in the login page's background colour with one box in the colour of its
// panel's user icon, where the icon shows (what bench/xvfb_common.sh waits for), nothing else (no
// bridge, no database, no files served). The window has the application's default size. bench/startup_vs_bare.sh runs it beside the application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
    "background:#10140f}div{position:absolute;left:496px;top:238px;width:32px;height:32px;background:#bdd8b3}"
    "</style></head><body><div></div></body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 550);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
