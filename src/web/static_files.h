// The LAN web files: every path that is no API route is answered from the static folder.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace mirelva::web::static_files {

// GET and HEAD only (405 with "Allow: GET,HEAD" otherwise). `segments` are the decoded path
// segments; a segment that would leave the folder answers 404. A folder path ending in "/"
// serves its index.html, one without the "/" is redirected (307) to it. Files go out with the
// content type of their extension, Last-Modified, single byte ranges (206/416) and the
// If-Modified-Since / If-Unmodified-Since / If-Range conditions (304/412).
void serve(const std::filesystem::path& root, const std::vector<std::string>& segments, const HttpRequest& req,
           HttpResponse& res);

// The content type for a file name's extension; "application/octet-stream" when unknown.
std::string content_type_for(const std::filesystem::path& file);

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"; util::http_date writes them).
std::optional<std::time_t> parse_http_date(std::string_view s);

}  // namespace mirelva::web::static_files
