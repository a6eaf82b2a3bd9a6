/*
 * Turns the registered routes into a tree with one level per path segment and finds the handler
 * for a request by walking it. The constructor fills the tree; after that the const methods only
 * read it. `handle`, `admits_body` and `writes` all split the path in the same way and go through
 * `match`, so they agree on which route a request names. `admits_body` may refuse a request from
 * its head alone, while `handle` runs the handler, answers 405 or turns to the static files.
 */
#include "web/router.h"

#include <map>

#include "core/panic.h"
#include "web/auth.h"
#include "web/static_files.h"

namespace mirelva::web::router {

struct Router::Pattern {
  std::string text;
  std::vector<std::string> param_names;  // in order of appearance
  struct Method {
    std::string name;
    RouteHandler handler;
    bool bearer;
    bool reads;
  };
  std::vector<Method> methods;  // in registration order
  // Exact match on the method name, with no fallback from HEAD to GET: callers that want one ask a
  // second time.
  const Method* entry(const std::string& m) const {
    for (const auto& e : methods)
      if (e.name == m) return &e;
    return nullptr;
  }
  const RouteHandler* find(const std::string& m) const {
    auto* e = entry(m);
    return e ? &e->handler : nullptr;
  }
  std::string allow() const {
    std::string out;
    for (const auto& [name, h, bearer, reads] : methods) {
      if (!out.empty()) out += ',';
      out += name;
      // HEAD is listed right after GET unless it has a handler of its own, because `handle` serves
      // it through GET: methods GET and PUT give "GET,HEAD,PUT".
      if (name == "GET" && !find("HEAD")) out += ",HEAD";
    }
    return out;
  }
};

// One position in the tree. Parameters share a single child whatever their names, and `pattern`
// stays null on a node that is only a prefix of longer routes.
struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  const Pattern* pattern = nullptr;
};

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist and be hexadecimal, else the '%' is copied as it is. Decoded output
    // is not scanned again: "%2541" gives "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

namespace {

// A lone ":" and "{}" carry no name and count as literals. `name` is written only when the result
// is true.
bool is_param(const std::string& seg, std::string& name) {
  if (seg.size() >= 2 && seg.front() == ':') {
    name = seg.substr(1);
    return true;
  }
  if (seg.size() >= 3 && seg.front() == '{' && seg.back() == '}') {
    name = seg.substr(1, seg.size() - 2);
    return true;
  }
  return false;
}

std::vector<std::string> split_raw(const std::string& p) {
  std::vector<std::string> out;
  size_t start = (!p.empty() && p[0] == '/') ? 1 : 0;
  for (;;) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) {
      out.push_back(p.substr(start));
      break;
    }
    out.push_back(p.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> split_path(const std::string& raw_path) {
  // Splitting comes before decoding, so an escaped slash stays inside its segment: "/a%2Fb" is the
  // one segment "a/b".
  auto segs = split_raw(raw_path);
  for (auto& s : segs) s = percent_decode(s);
  return segs;
}

Router::Router(WebState state, const std::vector<RouteRegistration>& routes)
    : state_(std::move(state)), root_(std::make_unique<Node>()) {
  for (const auto& r : routes) {
    Node* n = root_.get();
    std::vector<std::string> names;
    for (const auto& seg : split_raw(r.pattern)) {
      std::string name;
      if (is_param(seg, name)) {
        if (!n->param) n->param = std::make_unique<Node>();
        n = n->param.get();
        names.push_back(name);
      } else {
        auto& child = n->literals[seg];
        if (!child) child = std::make_unique<Node>();
        n = child.get();
      }
    }
    // The first registration to reach a node sets the text and parameter names; later ones of the
    // same shape only add methods. Nodes keep plain pointers to patterns, which stay valid as
    // `patterns_` grows because each is allocated separately.
    if (!n->pattern) {
      patterns_.push_back(std::make_unique<Pattern>());
      patterns_.back()->text = r.pattern;
      patterns_.back()->param_names = names;
      n->pattern = patterns_.back().get();
    }
    auto* p = const_cast<Pattern*>(n->pattern);
    // The first handler registered for a method is kept. GET counts as a read without being
    // marked.
    if (!p->find(r.method)) p->methods.push_back({r.method, r.handler, r.bearer, r.reads || r.method == "GET"});
  }
}

// Defined here because destroying the `unique_ptr` members needs the complete `Node` and
// `Pattern`, which the header only declares.
Router::~Router() = default;

// Each frame remembers which child it has tried, so a literal that leads nowhere falls back to the
// parameter. With routes "/x/list/a" and "/x/{id}/b", the path "/x/list/b" fails under "list",
// then matches with the value "list".
const Router::Pattern* Router::match(const std::vector<std::string>& segments, std::vector<std::string>& values) const {
  // Depth-first, literals first: the first complete match wins.
  struct Frame {
    const Node* node;
    size_t depth;
    int stage;  // 0: try literal, 1: try parameter, 2: done
  };
  std::vector<Frame> stack{{root_.get(), 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.depth == segments.size()) {
      if (f.node->pattern) return f.node->pattern;
      stack.pop_back();
      // A parent at stage 2 reached this node through its parameter, so the value pushed for it is
      // withdrawn; a literal child pushed none.
      if (!stack.empty() && stack.back().stage == 2) values.pop_back();
      continue;
    }
    if (f.stage == 0) {
      f.stage = 1;
      auto it = f.node->literals.find(segments[f.depth]);
      if (it != f.node->literals.end()) {
        stack.push_back({it->second.get(), f.depth + 1, 0});
        continue;
      }
    }
    if (f.stage == 1) {
      f.stage = 2;
      // An empty segment never fills a parameter: "/api/units/" does not match "/api/units/{id}".
      if (f.node->param && !segments[f.depth].empty()) {
        values.push_back(segments[f.depth]);
        stack.push_back({f.node->param.get(), f.depth + 1, 0});
        continue;
      }
    }
    stack.pop_back();
    if (!stack.empty() && stack.back().stage == 2) values.pop_back();
  }
  return nullptr;
}

void Router::handle(HttpRequest& req, HttpResponse& res) const {
  // The undecoded path is preferred, since `split_path` does the decoding itself.
  auto segments = split_path(req.raw_path.empty() ? req.path : req.raw_path);
  std::vector<std::string> values;
  const Pattern* p = match(segments, values);
  if (!p) {
    static_files::serve(state_.static_dir, segments, req, res);
    return;
  }
  const RouteHandler* h = p->find(req.method);
  if (!h && req.method == "HEAD") h = p->find("GET");
  if (!h) {
    res = HttpResponse{};
    res.status = 405;
    res.headers.emplace_back("allow", p->allow());
    return;
  }
  req.path_params.clear();
  // Values and names pair up by position, left to right along the path.
  for (size_t i = 0; i < values.size() && i < p->param_names.size(); ++i)
    req.path_params[p->param_names[i]] = values[i];
  (*h)(state_, req, res);
}

bool Router::admits_body(const HttpRequest& req, HttpResponse& res) const {
  std::vector<std::string> values;
  const Pattern* p = match(split_path(req.raw_path.empty() ? req.path : req.raw_path), values);
  // An unknown path or a missing method is let through here, so that `handle` gives the answer.
  if (!p) return true;
  const Pattern::Method* m = p->entry(req.method);
  if (!m && req.method == "HEAD") m = p->entry("GET");
  if (!m) return true;
  if (req.method == "POST" && !m->bearer && p == match(split_path("/api/auth"), values)) {
    // The token check, open without a token, takes only a small body: a larger one, or one
    // whose length is not said up front, is refused before it is read.
    const std::string length = req.header("Content-Length");
    // Six digits at most keep `std::stoul` from throwing on overflow. "1024" passes and "1025"
    // does not; "0001024" is refused for its seven characters, whatever its value.
    bool small = !req.has_header("Transfer-Encoding") && !length.empty() && length.size() <= 6 &&
                 length.find_first_not_of("0123456789") == std::string::npos && std::stoul(length) <= kOpenBodyLimit;
    if (small) return true;
    res = HttpResponse{};
    res.text(413, "Failed to buffer the request body: length limit exceeded");
    return false;
  }
  if (!m->bearer) return true;
  // The bearer handlers built in route.h check the token again when they run; this earlier check
  // spares reading a body that would be refused.
  auto user = auth::check_bearer_token(req, *state_.pool);
  if (user) return true;
  res = std::move(user.error());
  return false;
}

bool Router::writes(const HttpRequest& req) const {
  if (req.method == "GET" || req.method == "HEAD") return false;
  std::vector<std::string> values;
  const Pattern* p = match(split_path(req.raw_path.empty() ? req.path : req.raw_path), values);
  if (!p) return false;
  const Pattern::Method* m = p->entry(req.method);
  // A route counts as writing unless marked as a read, so a POST registered with `bearer_read`
  // gives false.
  return m && !m->reads;
}

std::shared_ptr<Router> build_router(WebState state) {
  const auto refused = route_registration_errors();
  if (!refused.empty()) {
    std::string all;
    // The refusals are joined into one message, so a single failed start shows them all.
    for (const auto& e : refused) all += (all.empty() ? "" : "; ") + e;
    panic("LAN route registrations refused: " + all);
  }
  return std::make_shared<Router>(std::move(state), registered_routes());
}

std::string route_shape(const std::string& pattern) {
  std::string out;
  std::string name;
  for (const auto& seg : split_raw(pattern)) {
    out += '/';
    // Parameter names are dropped, so two patterns with equal shapes end at the same tree node.
    out += is_param(seg, name) ? std::string(":") : seg;
  }
  return out;
}

}  // namespace mirelva::web::router
