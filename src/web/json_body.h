// The JSON body of a LAN request read into a payload type with the strict payload reader:
// 415 without a JSON content type, 413 past the body limit, 400 "Failed to parse the request
// body as JSON: {}" for text that is no JSON, 422 "Failed to deserialize the JSON body into the
// target type: {}" for JSON that does not fit the type (a missing field, a wrong type, a key
// given twice).
#pragma once

#include <optional>

#include "models/payload.h"
#include "web/http.h"
#include "web/request.h"

namespace mirelva::web {

// The body as JSON, read strictly; nothing (and the answer filled) on failure.
std::optional<models::Json> read_json_value(const HttpRequest& req, HttpResponse& res);

void json_data_error(HttpResponse& res, const models::JsonError& e);

template <class T>
std::optional<T> read_json(const HttpRequest& req, HttpResponse& res) {
  auto j = read_json_value(req, res);
  if (!j) return std::nullopt;
  auto v = models::decode<T>(*j);
  if (!v) {
    json_data_error(res, v.error());
    return std::nullopt;
  }
  return std::move(*v);
}

}  // namespace mirelva::web
