#include "web/http.h"

#include <mutex>

namespace mirelva::web {
namespace {
std::vector<RouteRegistration>& table() {
  static std::vector<RouteRegistration> t;
  return t;
}
std::mutex& table_mu() {
  static std::mutex m;
  return m;
}
}  // namespace

bool register_route(std::string method, std::string pattern, RouteHandler handler, bool bearer) {
  std::lock_guard lock(table_mu());
  table().push_back(RouteRegistration{std::move(method), std::move(pattern), std::move(handler), bearer});
  return true;
}

bool mark_read_route(std::string_view method, std::string_view pattern) {
  std::lock_guard lock(table_mu());
  for (auto& r : table())
    if (r.method == method && r.pattern == pattern) r.reads = true;
  return true;
}

const std::vector<RouteRegistration>& registered_routes() { return table(); }

const RouteHandler* registered_handler(std::string_view method, std::string_view pattern) {
  std::lock_guard lock(table_mu());
  for (const auto& r : table())
    if (r.method == method && r.pattern == pattern) return &r.handler;
  return nullptr;
}

}  // namespace mirelva::web
