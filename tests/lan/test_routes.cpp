// Routes that exist only in the LAN test binary: they show what the router and the request
// readers do for handlers of every shape (path parameter, query, JSON body, multipart, slow).
#include "test_routes.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "models/payload.h"
#include "web/auth.h"
#include "web/json_body.h"
#include "web/request.h"

namespace mirelva::test::lan {

// Registers small handlers while the binary's globals are initialised, through kRegistered. In the
// token-checked ones, control goes through authed, then the path, query or body reader; each of
// these writes its own refusal into res and returns an empty result, so the handler only has to
// return. slow skips the token and reports through g_slow_started that it is being served.
struct TestItemDto {
  std::string name;
  int64_t quantity = 0;
  std::optional<std::string> note;
};
MIRELVA_PAYLOAD(TestItemDto, name, quantity, note);

// Declared in test_routes.h for other files, so it must stay outside the unnamed namespace. It is
// atomic so that handlers and a waiting test can use it from different threads.
std::atomic<int> g_slow_started{0};

namespace {

using web::HttpRequest;
using web::HttpResponse;
using web::WebState;

// On false, res already holds the refusal and the caller must return without touching it.
bool authed(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  auto user = web::auth::check_bearer_token(req.headers, *st.pool);
  if (!user) {
    res = user.error();
    return false;
  }
  return true;
}

void get_item(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  auto id = web::path_i64(req, res);
  if (!id) return;
  res.json(200, nlohmann::json{{"id", *id}}.dump());
}

void put_item(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  // The path is read first, so a bad id is answered before the body is parsed.
  auto id = web::path_i64(req, res);
  if (!id) return;
  auto body = web::read_json<TestItemDto>(req, res);
  if (!body) return;
  res.json(200, nlohmann::json{{"id", *id}, {"name", body->name}, {"quantity", body->quantity}}.dump());
}

void post_items(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  auto body = web::read_json<TestItemDto>(req, res);
  if (!body) return;
  // bytes is the size of the raw body, not of the parsed fields: {"name":"a","quantity":2} gives
  // 25.
  res.json(200, nlohmann::json{{"name", body->name}, {"quantity", body->quantity}, {"bytes", req.body.size()}}.dump());
}

void literal_special(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  res.text(200, "special");
}

void query_route(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  auto n = web::query_i64(req, res, "n");
  if (!n) return;
  // Two levels of empty: no outer value means a refusal was written, no inner value means label
  // was absent. With n=5 and no label the answer is "5:-".
  auto label = web::query_opt_text(req, res, "label");
  if (!label) return;
  res.text(200, std::to_string(*n) + ":" + label->value_or("-"));
}

void upload(const WebState& st, const HttpRequest& req, HttpResponse& res) {
  if (!authed(st, req, res)) return;
  auto parts = web::read_multipart(req, res);
  if (!parts) return;
  // The first part named file decides the answer; later ones are ignored.
  for (const auto& p : *parts)
    if (p.name == "file") {
      res.text(200, p.filename + ":" + std::to_string(p.content.size()) + ":" + p.content_type);
      return;
    }
  res.text(400, "Nessun file");
}

// Answers after ?ms= milliseconds (no token: used by the serving tests).
void slow(const WebState&, const HttpRequest& req, HttpResponse& res) {
  auto it = req.query.find("ms");
  int ms = it == req.query.end() ? 500 : std::stoi(it->second);
  // Counted before the sleep, so a test that sees the number rise knows the request is still in
  // progress.
  ++g_slow_started;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  res.text(200, "done");
}

// The && chain stops at the first registration that returns false, leaving the rest unregistered.
// Both {id} and :id are used as parameter styles, and DELETE shares get_item, so it deletes
// nothing.
[[maybe_unused]] const bool kRegistered = web::register_route("GET", "/api/test/items/{id}", get_item) &&
                                          web::register_route("PUT", "/api/test/items/{id}", put_item) &&
                                          web::register_route("DELETE", "/api/test/items/:id", get_item) &&
                                          web::register_route("POST", "/api/test/items/special", literal_special) &&
                                          web::register_route("POST", "/api/test/items", post_items) &&
                                          web::register_route("GET", "/api/test/items", post_items) &&
                                          web::register_route("GET", "/api/test/query", query_route) &&
                                          web::register_route("POST", "/api/test/upload", upload) &&
                                          web::register_route("GET", "/api/test/slow", slow);

}  // namespace
}  // namespace mirelva::test::lan
