// Entry of the desktop application without a window (a build without the GTK shell): runs the
// setup and keeps the core serving until SIGINT or SIGTERM, then runs the exit steps.
#include <signal.h>

#include <iostream>

#include "app/log.h"
#include "app/startup.h"

int main() {
  using namespace mirelva;
  app::App a;
  auto context = shell::generated_context();
  app::LinuxPlatform platform(context.config.identifier);
  app::RecordingEventSink events;
  // Block the exit signals before any thread starts, so that only sigwait below sees them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  app::prepare_process(a, platform, events);

  if (auto r = app::setup_app(a, nullptr); !r) app::panic(r.error());
  int sig = 0;
  sigwait(&set, &sig);
  app::on_exit(a);
  return 0;
}
