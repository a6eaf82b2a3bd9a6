// The request/response seam of the LAN API. Handlers see only these types; the HTTPS server
// fills them from the wire and writes them back. Routes register themselves by method and
// pattern ("/api/lots/:id") from static initialisers.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "util/text.h"

namespace mirelva::web {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(util::ascii_lower(x)) < static_cast<unsigned char>(util::ascii_lower(y));
    });
  }
};

using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct MultipartPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct HttpRequest {
  std::string method;
  std::string path;          // decoded path, without the query
  std::string raw_path;      // the path as sent (percent-encoded)
  std::string query_string;  // raw, without '?'
  Headers headers;
  std::map<std::string, std::string> path_params;  // filled by the router
  std::multimap<std::string, std::string> query;   // decoded query pairs
  std::string body;
  std::vector<MultipartPart> parts;  // multipart/form-data bodies
  std::string remote_addr;
  // Set by the server when the body was longer than the body limit and left unread (the
  // request readers answer 413 for it once the handler has checked the token).
  bool body_too_large = false;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

struct HttpResponse {
  int status = 200;
  std::string content_type;  // empty: none
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the answer's body is read from this stream (body_length bytes, sent in chunks)
  // instead of `body`: large files are not held in memory.
  std::shared_ptr<std::istream> body_stream;
  uint64_t body_length = 0;
  // When set, `body` is only the start of the answer's body and the rest is produced as it goes
  // out: each call appends the next piece to its argument and returns More, or Done once the
  // body is whole; Failed cuts the answer short (the connection closes). The server sends such
  // an answer in chunks, holding one piece at a time; to a HEAD request or an HTTP/1.0 peer it
  // produces the whole first and answers with its length.
  enum class Produced { More, Done, Failed };
  std::function<Produced(std::string& out)> body_producer;
  // About how many bytes the producer holds until it is done (counted like a large body in hand).
  size_t producer_holds = 0;

  void text(int st, std::string b) {
    status = st;
    content_type = "text/plain; charset=utf-8";
    body = std::move(b);
  }
  void json(int st, std::string b) {
    status = st;
    content_type = "application/json";
    body = std::move(b);
  }
};

// What every LAN handler receives: the folders and the shared pool.
struct WebState {
  std::filesystem::path static_dir;   // web/static in the resource folder
  std::filesystem::path locales_dir;  // locales in the resource folder
  std::filesystem::path data_dir;     // the application data folder
  std::shared_ptr<db::Pool> pool;
};

using RouteHandler = std::function<void(const WebState&, const HttpRequest&, HttpResponse&)>;

struct RouteRegistration {
  std::string method;   // "GET", "POST", "PUT", "DELETE", "PATCH"
  std::string pattern;  // "/api/users", "/api/lots/:id"
  RouteHandler handler;
  // The handler answers only a valid bearer token: the server checks the token as soon as the
  // request's head has come and reads no body for a refused one.
  bool bearer = false;
  // The handler only reads the database though it is not a GET (its input comes as a body): the
  // server runs it with the reads, not with the writes.
  bool reads = false;
};

// Adds a route to the table the router is built from; returns whether it was added (for static
// initialisers). A method already registered on the same route (the same literal segments with
// parameters at the same places, whatever they are called) is refused and noted in
// route_registration_errors(), as a command registered twice is.
bool register_route(std::string method, std::string pattern, RouteHandler handler, bool bearer = false);
// Marks the route registered for a method and pattern as one that only reads; returns true.
bool mark_read_route(std::string_view method, std::string_view pattern);
// Registrations refused so far. Empty in a sound build; the router is not built otherwise.
std::vector<std::string> route_registration_errors();
// Every registered route, in registration order.
const std::vector<RouteRegistration>& registered_routes();
// The handler registered for a method and pattern, or nullptr.
const RouteHandler* registered_handler(std::string_view method, std::string_view pattern);

}  // namespace mirelva::web
