/*
 * Checks content type and size before it parses, so a refused body costs no parsing, then sorts
 * the reader's errors into syntax and data errors; read_json reuses json_data_error when decoding
 * into the type fails.
 */
#include "web/json_body.h"

namespace mirelva::web {

void json_data_error(HttpResponse& res, const models::JsonError& e) {
  res.text(422, "Failed to deserialize the JSON body into the target type: " + e.to_string());
}

std::optional<models::Json> read_json_value(const HttpRequest& req, HttpResponse& res) {
  if (!check_json_body(req, res)) return std::nullopt;
  auto j = models::parse_strict(req.body);
  if (!j) {
    if (j.error().is_syntax())
      res.text(400, "Failed to parse the request body as JSON: " + j.error().to_string());
    else
      json_data_error(res, j.error());
    return std::nullopt;
  }
  return std::move(*j);
}

}  // namespace mirelva::web
