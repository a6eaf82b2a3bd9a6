// A day of tablets at once, for bench/lan/mix.sh: each tablet its own keep-alive HTTPS connection
// from its own loopback address (127.0.0.<2 + i>) with its own token, sending one request after
// the other for the time given: 70% light reads (foods, companies, storage units, users,
// suppliers, plans, equipment), 20% writes (a temperature reading, a sanitization log), 10%
// heavier reads (a forward trace, the warehouse situation, one unit's placements).
//
//   mirelva_lan_mix PORT TABLETS SECONDS UNITS LOTS USER ACKED_FILE [--any-token TOKEN]
//
// UNITS and LOTS: how many storage units and lots the requests pick from (ids 1..N); USER: the
// user the writes name. Every write answered 200 is written to ACKED_FILE as "t <notes>" (a
// reading) or "s <area>" (a log), each text unique, so the script can look for each one in the
// database file afterwards. --any-token sends that one token from every tablet (the anchor, which
// checks none). Prints one line per class: requests, rate, p50, p99, max; then the total rate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "https_client.h"

using namespace mirelva::test::lan;
using Clock = std::chrono::steady_clock;

namespace {

enum Kind { kLight, kWrite, kHeavy, kKinds };
const char* kKindName[kKinds] = {"light", "write", "heavy"};

struct Tally {
  std::vector<double> ms[kKinds];
  long failed[kKinds] = {0, 0, 0};
  long bad_status[kKinds] = {0, 0, 0};
  std::vector<std::string> acked;
};

double pct(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s PORT TABLETS SECONDS UNITS LOTS USER ACKED_FILE [--any-token TOKEN]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const int tablets = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const int units = std::max(1, std::atoi(argv[4]));
  const int lots = std::max(1, std::atoi(argv[5]));
  const std::string user = argv[6];
  const std::string acked_file = argv[7];
  std::string any_token;
  if (argc > 9 && std::string(argv[8]) == "--any-token") any_token = argv[9];

  const std::vector<std::string> light = {"/api/foods",
                                          "/api/companies",
                                          "/api/storage-units",
                                          "/api/users",
                                          "/api/traceability/suppliers",
                                          "/api/sanitization-plans",
                                          "/api/maintenance-plans",
                                          "/api/equipment"};
  std::vector<Tally> tallies(static_cast<size_t>(tablets));
  std::atomic<bool> go{false};
  const auto run_for = std::chrono::seconds(seconds);
  Clock::time_point start;
  std::vector<std::thread> threads;
  for (int t = 0; t < tablets; ++t) {
    threads.emplace_back([&, t] {
      Tally& tally = tallies[static_cast<size_t>(t)];
      const std::string token = any_token.empty() ? "mix-tablet-" + std::to_string(t) + "-0123456789abcdef" : any_token;
      const std::vector<std::pair<std::string, std::string>> get_headers = {{"Authorization", "Bearer " + token}};
      const std::vector<std::pair<std::string, std::string>> post_headers = {{"Authorization", "Bearer " + token},
                                                                             {"Content-Type", "application/json"}};
      ClientOptions opts;
      opts.source = "127.0.0." + std::to_string(2 + t);
      opts.timeout = std::chrono::milliseconds(30000);
      std::mt19937 rng(static_cast<unsigned>(1000 + t));
      std::unique_ptr<HttpsClient> client;
      long n = 0;
      while (!go.load()) std::this_thread::yield();
      while (Clock::now() - start < run_for) {
        const int roll = static_cast<int>(rng() % 100);
        Kind kind = roll < 70 ? kLight : roll < 90 ? kWrite : kHeavy;
        std::string method = "GET", target, body, mark;
        if (kind == kLight) {
          target = light[rng() % light.size()];
        } else if (kind == kWrite) {
          method = "POST";
          mark = "mix-" + std::to_string(t) + "-" + std::to_string(n++);
          if (rng() % 2 == 0) {
            target = "/api/temperatures";
            body = R"({"id": 0, "storage_unit_id": )" + std::to_string(1 + rng() % units) +
                   R"(, "recorded_by_user_id": )" + user +
                   R"(, "recorded_at": "2026-01-01T08:30", "temperature": 3, "notes": ")" + mark + R"("})";
            mark = "t " + mark;
          } else {
            target = "/api/sanitization-logs";
            body = R"({"id": 0, "area": ")" + mark + R"(", "sanitization_type": "daily", "performed_by": )" + user +
                   R"(, "performed_at": "2026-01-01", "issues": []})";
            mark = "s " + mark;
          }
        } else {
          switch (rng() % 3) {
            case 0:
              method = "POST";
              target = "/api/traceability/forward";
              body = R"({"lot_id": )" + std::to_string(1 + rng() % lots) + "}";
              break;
            case 1:
              target = "/api/warehouse";
              break;
            default:
              target = "/api/lot-storage/by-storage/" + std::to_string(1 + rng() % units);
              break;
          }
        }
        if (!client || !client->connected()) client = std::make_unique<HttpsClient>(port, opts);
        const auto t0 = Clock::now();
        auto res = client->connected()
                       ? client->request(method, target, method == "GET" ? get_headers : post_headers, body)
                       : std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!res) {
          ++tally.failed[kind];
          client.reset();
          continue;
        }
        tally.ms[kind].push_back(ms);
        if (res->status != 200) {
          ++tally.bad_status[kind];
          if (tally.bad_status[kind] <= 3)
            std::fprintf(stderr, "%s %s: %d %s\n", method.c_str(), target.c_str(), res->status,
                         res->body.substr(0, 200).c_str());
        } else if (kind == kWrite) {
          tally.acked.push_back(mark);
        }
        if (res->header("connection") == "close") client.reset();
      }
    });
  }
  start = Clock::now();
  go.store(true);
  for (auto& th : threads) th.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::ofstream acked(acked_file);
  Tally all;
  for (auto& tl : tallies) {
    for (int k = 0; k < kKinds; ++k) {
      all.ms[k].insert(all.ms[k].end(), tl.ms[k].begin(), tl.ms[k].end());
      all.failed[k] += tl.failed[k];
      all.bad_status[k] += tl.bad_status[k];
    }
    for (const auto& a : tl.acked) acked << a << "\n";
  }
  size_t total = 0;
  for (int k = 0; k < kKinds; ++k) {
    auto& v = all.ms[k];
    total += v.size();
    double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    std::printf("%-6s %8zu req  %9.1f req/s  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  non-200 %ld  failed %ld\n",
                kKindName[k], v.size(), static_cast<double>(v.size()) / elapsed, pct(v, 0.5), pct(v, 0.99), mx,
                all.bad_status[k], all.failed[k]);
  }
  std::printf("total  %8zu req  %9.1f req/s over %.1f s, %d tablets\n", total, static_cast<double>(total) / elapsed,
              elapsed, tablets);
  return 0;
}
