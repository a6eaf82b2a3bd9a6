// The user on whose behalf a write happens: the logged-in user of a page command, or the owner
// of the bearer token of a LAN request. Never an id taken from a payload.
#pragma once

#include <cstdint>

namespace mirelva {

struct Acting {
  int64_t id = 0;
};

}  // namespace mirelva
