#include "app/platform.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/core/shell_app.h"

using namespace mirelva;

namespace {

struct RecordingExit : shell::ExitControl {
  std::vector<int> codes;
  void request_exit(int code) override { codes.push_back(code); }
};

}  // namespace

// A request to end the process goes to the window shell the platform was given, which ends its
// event loop; the process itself goes on until the exit steps have run.
TEST(LinuxPlatform, ExitRequestsGoToTheWindowShellItWasGiven) {
  app::LinuxPlatform platform("mirelva-test");
  RecordingExit window;
  platform.set_exit_control(&window);
  platform.request_exit(3);
  platform.request_exit(0);
  EXPECT_EQ(window.codes, (std::vector<int>{3, 0}));
}

// Without a window shell (before it exists, or once it is gone) the process ends at once with the
// code.
TEST(LinuxPlatform, WithoutAWindowShellAnExitRequestEndsTheProcess) {
  app::LinuxPlatform platform("mirelva-test");
  EXPECT_EXIT(platform.request_exit(5), ::testing::ExitedWithCode(5), "");
  RecordingExit window;
  platform.set_exit_control(&window);
  platform.set_exit_control(nullptr);
  EXPECT_EXIT(platform.request_exit(4), ::testing::ExitedWithCode(4), "");
  EXPECT_TRUE(window.codes.empty());
}
