// Reading a LAN request's inputs: path parameters, the query, JSON bodies and multipart
// bodies. Each reader either gives the value or fills the answer (a plain-text 400, 413, 415
// or 422) and gives nothing, so a handler reads like:
//
//   auto user = auth::check_bearer_token(req, state.pool);       // first: the token
//   if (!user) { res = user.error(); return; }
//   auto id = web::path_i64(req, res);           if (!id) return;
//   auto body = web::read_json<UnitPayload>(req, res); if (!body) return;   (json_body.h)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace mirelva::web {

inline constexpr size_t kBodyLimit = 2 * 1024 * 1024;

// The query string as decoded pairs ("+" is a blank, %XX escapes decoded).
std::multimap<std::string, std::string> parse_query(std::string_view query);

// A path parameter as a signed 64-bit integer; 400 "Invalid URL: Cannot parse `{}` to a `i64`".
std::optional<int64_t> path_i64(const HttpRequest& req, HttpResponse& res, const std::string& name = "id");

// Query values. A missing required key, a key given twice or a value of the wrong form answers
// 400 "Failed to deserialize query string: {detail}". The optional forms give an empty inner
// value for an absent key.
std::optional<std::string> query_text(const HttpRequest& req, HttpResponse& res, const std::string& key);
std::optional<int64_t> query_i64(const HttpRequest& req, HttpResponse& res, const std::string& key);
std::optional<double> query_f64(const HttpRequest& req, HttpResponse& res, const std::string& key);
std::optional<std::optional<std::string>> query_opt_text(const HttpRequest& req, HttpResponse& res,
                                                         const std::string& key);
std::optional<std::optional<int64_t>> query_opt_i64(const HttpRequest& req, HttpResponse& res, const std::string& key);
std::optional<std::optional<double>> query_opt_f64(const HttpRequest& req, HttpResponse& res, const std::string& key);

// The body of a JSON request, before it is parsed: 413 "Failed to buffer the request body:
// length limit exceeded" past the body limit, 415 "Expected request with `Content-Type:
// application/json`" without a JSON content type. True when the body may be parsed.
bool check_json_body(const HttpRequest& req, HttpResponse& res);
bool is_json_content_type(std::string_view content_type);

// The parts of a multipart/form-data body: 413 past the body limit, 400 "Invalid `boundary`
// for `multipart/form-data` request" without a usable boundary, 400 "Error parsing
// `multipart/form-data` request" for a malformed body.
std::optional<std::vector<MultipartPart>> read_multipart(const HttpRequest& req, HttpResponse& res);
// The boundary of a multipart/form-data content type, or nothing.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// Splits a multipart body; nothing when it is malformed.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace mirelva::web
