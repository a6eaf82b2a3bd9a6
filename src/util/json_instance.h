// The JSON value type is instantiated once, in json_instance.cpp, instead of in every file that
// uses it: it is the largest template of the build.
#pragma once

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
