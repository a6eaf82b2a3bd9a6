#pragma once
// Where the window tests find the application, the page checks and their picture folder.
namespace mirelva::test {
const char* gui_screenshot_dir();
const char* app_binary();
const char* axe_script();
const char* sideways_script();
}  // namespace mirelva::test
