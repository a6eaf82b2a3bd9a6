/*
 * Compiles the members that the header's extern declaration leaves uninstantiated elsewhere.
 */
#include "util/json_instance.h"

template class nlohmann::basic_json<>;
