/*
 * Builds the script text for one page by appending a call, with a JSON argument, to the bridge
 * source.
 */
#include "shell/core/bridge_script.h"

#include <nlohmann/json.hpp>

namespace mirelva::shell {

std::string bridge_script(std::string_view window_label, std::string_view transport) {
  nlohmann::json config = {{"label", std::string(window_label)}, {"transport", std::string(transport)}};
  std::string s(bridge_script_source());
  s += "(";
  // Bytes that are not valid UTF-8 become replacement characters here, where dump would otherwise
  // throw.
  s += config.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  s += ");\n";
  return s;
}

}  // namespace mirelva::shell
