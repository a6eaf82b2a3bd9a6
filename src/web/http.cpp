/*
 * Collects the LAN routes while static initialisers run and hands them to whoever builds the
 * router or looks up a handler. The table, the set of taken routes and the refusals sit behind
 * accessor functions and share one mutex. A route must be registered before it can be marked as a
 * read.
 */
#include "web/http.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "web/router.h"

namespace mirelva::web {
namespace {
// A function-local static is built on first use, so an initialiser in another source file can
// register before this file's own globals would exist.
std::vector<RouteRegistration>& table() {
  static std::vector<RouteRegistration> t;
  return t;
}
std::mutex& table_mu() {
  static std::mutex m;
  return m;
}
// The method and shape of every registered route, and the registrations refused.
std::set<std::string>& routes_taken() {
  static std::set<std::string> s;
  return s;
}
std::vector<std::string>& refused() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace

bool register_route(std::string method, std::string pattern, RouteHandler handler, bool bearer) {
  std::lock_guard lock(table_mu());
  // Built before `method` and `pattern` are moved from; the shape ignores parameter names, so
  // "/api/lots/:id" and "/api/lots/:lot" collide.
  std::string route = method + " " + router::route_shape(pattern);
  if (!routes_taken().insert(std::move(route)).second) {
    refused().push_back(fmt::format("route `{} {}` registered twice", method, pattern));
    return false;
  }
  table().push_back(RouteRegistration{std::move(method), std::move(pattern), std::move(handler), bearer});
  return true;
}

// Compares the pattern text exactly, parameter names included; a pair that matches nothing changes
// nothing.
bool mark_read_route(std::string_view method, std::string_view pattern) {
  std::lock_guard lock(table_mu());
  for (auto& r : table())
    if (r.method == method && r.pattern == pattern) r.reads = true;
  return true;
}

std::vector<std::string> route_registration_errors() {
  std::lock_guard lock(table_mu());
  return refused();
}

const std::vector<RouteRegistration>& registered_routes() { return table(); }

// The pointer leads into the table's vector, so a later registration can invalidate it.
const RouteHandler* registered_handler(std::string_view method, std::string_view pattern) {
  std::lock_guard lock(table_mu());
  for (const auto& r : table())
    if (r.method == method && r.pattern == pattern) return &r.handler;
  return nullptr;
}

}  // namespace mirelva::web
