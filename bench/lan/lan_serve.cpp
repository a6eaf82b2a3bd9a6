// Runs the LAN server alone for the load scripts: a fresh database in a temporary folder with
// one user and one access token, the server on 0.0.0.0:<port>, and one line on standard output
// ("READY <port> <token>") once it listens. Ends (stopping the server) when standard input
// closes or on SIGINT/SIGTERM.
//
//   mirelva_lan_serve [port] [--data DIR] [--tablets N]
//
// --data DIR serves the database DIR/data/mirelva.db (a copy of a kitchen, say) and leaves the
// folder in place at the end; its first active user gets the token. --tablets N adds N more tokens of
// that user, "mix-tablet-<i>-0123456789abcdef" for i from 0, one for each tablet of a load.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/database_init.h"
#include "app/platform.h"
#include "app/startup.h"
#include "core/log.h"
#include "services/access_token_service.h"
#include "support/temp_env.h"
#include "web/answer_cache.h"
#include "web/certificate.h"
#include "web/lan_server.h"

using namespace mirelva;

namespace {

int g_wake[2];
void on_signal(int) {
  char c = 1;
  ssize_t n = ::write(g_wake[1], &c, 1);
  (void)n;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 8787;
  std::string data;
  int tablets = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc)
      data = argv[++i];
    else if (a == "--tablets" && i + 1 < argc)
      tablets = std::atoi(argv[++i]);
    else
      port = static_cast<uint16_t>(std::atoi(argv[i]));
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "mirelva-lan-bench-XXXXXX").string();
  if (data.empty() && !::mkdtemp(tmpl.data())) return 1;
  std::filesystem::path root = data.empty() ? std::filesystem::path(tmpl) : std::filesystem::path(data);
  std::error_code ec;
  auto exe_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  const char* res = std::getenv("MIRELVA_RESOURCE_DIR");
  test::TestPlatform platform(root, res && *res ? std::filesystem::path(res) : exe_dir);
  log::open(root / "log");

  auto state = app::init_database(platform);
  if (!state) {
    std::cerr << "database: " << state.error() << "\n";
    return 1;
  }
  const std::string token = "bench-token-0123456789abcdef";
  {
    auto c = (*state)->pool->acquire();
    if (!c) return 1;
    for (int i = 0; i < 5 && data.empty(); ++i) {
      auto u = (*c)->execute(
          "INSERT INTO users (nick_name, password_hash, first_name, last_name, role, active) VALUES (?, 'x', ?, ?, "
          "'admin', 1)",
          "user" + std::to_string(i), "Nome" + std::to_string(i), "Cognome" + std::to_string(i));
      if (!u) {
        std::cerr << "seeding users: " << u.error().text() << "\n";
        return 1;
      }
    }
    auto user = (*c)->query_optional("SELECT id FROM users WHERE active = 1 ORDER BY id LIMIT 1",
                                     [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); });
    if (!user || !*user) {
      std::cerr << "no active user\n";
      return 1;
    }
    std::vector<std::string> tokens{token};
    for (int i = 0; i < tablets; ++i) tokens.push_back("mix-tablet-" + std::to_string(i) + "-0123456789abcdef");
    for (const auto& t : tokens) {
      auto added = (*c)->execute(
          "INSERT INTO access_tokens (user_id, token_hash, name, expires_at, active) VALUES (?, ?, 'bench', NULL, 1)",
          **user, services::access_token_service::hash_token(t));
      if (!added) {
        std::cerr << "seeding the tokens: " << added.error().text() << "\n";
        return 1;
      }
    }
  }
  // The address in the access link is only shown; the load stays on loopback.
  web::lan_server::set_local_ip_source([]() -> mirelva::Result<std::string> { return "127.0.0.1"; });

  // wrk opens every connection from one address: the per-peer limit is lifted for it.
  web::ServerLimits lim;
  lim.max_connections_per_peer = lim.max_connections;
  web::lan_server::set_limits(lim);

  commands::RecordingEventSink events;
  app::App a;
  a.platform = &platform;
  a.events = &events;
  a.state = *state;
  auto r = web::lan_server::start_server(a, port);
  if (!r) {
    std::cerr << r.error() << "\n";
    return 1;
  }
  std::cout << "READY " << port << " " << token << std::endl;

  if (::pipe(g_wake) != 0) return 1;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  pollfd fds[2] = {{0, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    if (fds[0].revents) {
      char buf[256];
      if (::read(0, buf, sizeof buf) <= 0) break;
    }
  }
  web::lan_server::stop_server(a);
  const auto kept = web::answer_cache::counts();
  std::cout << "ANSWERS served from memory " << kept.served << ", built " << kept.built << std::endl;
  (*state)->pool->close();
  log::close();
  if (data.empty()) std::filesystem::remove_all(root, ec);
  return 0;
}
