// The only file of the window tests that knows where this clone and its build are.
#include "gui_paths.h"

namespace mirelva::test {
const char* gui_screenshot_dir() { return MIRELVA_GUI_SCREENSHOT_DIR; }
const char* app_binary() { return MIRELVA_APP_BINARY; }
const char* axe_script() { return MIRELVA_AXE_SCRIPT; }
const char* sideways_script() { return MIRELVA_SIDEWAYS_SCRIPT; }
}  // namespace mirelva::test
