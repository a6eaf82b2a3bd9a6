// The page-bridge script that every page receives at document start.
#pragma once

#include <string>
#include <string_view>

namespace mirelva::shell {

// The script's text as built into the program (src/shell/core/bridge.js).
std::string_view bridge_script_source();

// The script for one page: the bridge called with its window label and transport
// ("webkit" for the desktop window, "http" for the browser test host).
std::string bridge_script(std::string_view window_label, std::string_view transport);

}  // namespace mirelva::shell
