// Reading the wire form of HTTP/1.x: a request's head (request line and header fields), the
// tokens of a header value, and the reason phrase of a status.
#pragma once

#include <string_view>

#include "web/http.h"

namespace mirelva::web::wire {

const char* reason_phrase(int status);

// True when the comma-separated header value holds the token (case-insensitive).
bool has_token(std::string_view value, std::string_view token);

struct Parsed {
  int error = 0;  // a status to answer before closing; -1: close without an answer
  bool http10 = false;
};

// Parses a request line and its header fields (the whole head, up to its empty line).
Parsed parse_head(std::string_view head, HttpRequest& req);

}  // namespace mirelva::web::wire
