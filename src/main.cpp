// Entry of the desktop application: the GTK window shell around the core.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/startup.h"
#include "shell/core/embedded_files.h"
#include "shell/core/page_permissions.h"
#include "shell/gtk/gtk_shell.h"

namespace {

// SIGINT and SIGTERM end the program through its exit steps. They are taken from before the shell
// is made: its setup starts at once on a thread of its own and may be done (and a supervisor may
// send the signal) before the event loop runs. The loop hands them over once the shell exists.
struct ExitSignals {
  mirelva::shell::gtk::GtkShell* shell = nullptr;
  bool pending = false;  // a signal came before the shell existed
};

gboolean on_exit_signal(gpointer data) {
  auto* s = static_cast<ExitSignals*>(data);
  if (s->shell)
    s->shell->quit(0);
  else
    s->pending = true;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirelva;
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "Mirelva: nessun display grafico disponibile: la finestra non può essere aperta.\n"
              << "Impostare DISPLAY (X11) o WAYLAND_DISPLAY, oppure avviare senza schermo con:\n"
              << "  xvfb-run -a " << argv[0] << "\n";
    return 2;
  }

  app::App a;
  a.context.files = &shell::ui_files();
  a.context.permissions = &shell::page_permissions();
  app::LinuxPlatform platform(std::string(shell::kIdentifier));
  shell::gtk::GtkEventSink events;
  app::prepare_process(a, platform, events);
  // One process per data folder: a second start leaves before it makes a window, opens the
  // database or starts a LAN server.
  if (auto held = app::claim_data_folder(a); !held) {
    // The process holding the folder brings its window to the front.
    if (auto dir = platform.data_dir();
        held.error() == app::kAlreadyRunning && dir && app::ask_running_to_present(*dir)) {
      std::cerr << "Mirelva: " << app::kHandedOver << "\n";
      return 0;
    }
    std::cerr << "Mirelva: " << held.error() << "\n";
    return 1;
  }

  int code = 0;
  bool relaunch = false;
  ExitSignals signals;
  g_unix_signal_add(SIGINT, on_exit_signal, &signals);
  g_unix_signal_add(SIGTERM, on_exit_signal, &signals);
  {
    shell::gtk::GtkShell window_shell(a, events);
    // A later start on the same data folder brings this window to the front (main thread).
    auto shell_alive = std::make_shared<bool>(true);
    a.data_folder_lock->answer_later_starts([&window_shell, shell_alive] {
      shell::gtk::on_main_thread([&window_shell, shell_alive] {
        if (!*shell_alive) return;
        if (auto* w = window_shell.window("main")) gtk_window_present(w->window);
      });
    });
    platform.set_exit_control(&window_shell);
    signals.shell = &window_shell;
    if (signals.pending) window_shell.quit(0);
    window_shell.start();
    code = window_shell.run();  // the exit steps run when the event loop ends
    relaunch = window_shell.relaunch_requested();
    signals.shell = nullptr;
    platform.set_exit_control(nullptr);
    *shell_alive = false;
  }
  if (relaunch) {
    execv("/proc/self/exe", argv);
    std::cerr << "Mirelva: riavvio non riuscito\n";
  }
  std::_Exit(code);
}
