// The key figures and alerts of the LAN API over real HTTPS on loopback: the answers with a
// token, and the token checked before any query.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/dashboard_service.h"
#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;

namespace {

namespace dash = services::dashboard_service;

struct DashboardLanTest : TokenLanTest {
  DashboardLanTest() : TokenLanTest("dashboard-token") {}
  void prepare() override {
    dash::today_source() = [] {
      using namespace std::chrono;
      return dash::Date{year{2025}, month{3}, day{15}};
    };
  }
  void TearDown() override { dash::today_source() = nullptr; }
};

TEST_F(DashboardLanTest, FiguresAndAlertsWithAToken) {
  auto k = get("/api/dashboard/kpis");
  ASSERT_EQ(k.status, 200) << k.body;
  EXPECT_EQ(k.header("content-type"), "application/json");
  EXPECT_EQ(k.body, R"({"lots_in_stock":0,"stock_quantity":0.0,"deliveries_this_month":0,"sales_this_month":0,)"
                    R"("productions_this_month":0,"lots_needing_action":0})");
  auto a = get("/api/dashboard/alerts");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("content-type"), "application/json");
  EXPECT_EQ(a.body, "[]");

  exec("INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight')");
  exec("INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino')");
  exec("INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('1', 'Farina', 1, 1)");
  exec(
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, created_by) "
      "VALUES ('u', 1, 'A1', 1, 'incoming', 1, 3, " +
      std::to_string(uid) + ")");
  exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by) VALUES "
      "(1, 'incoming', 10, '2025-03-01 10:00:00', 1), (1, 'return', 2.5, '2025-03-02 10:00:00', 1)");
  exec(
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
      "VALUES ('DDT', '2025-03-01', 1, '2025-03-01')");

  k = get("/api/dashboard/kpis");
  ASSERT_EQ(k.status, 200) << k.body;
  EXPECT_EQ(k.body, R"({"lots_in_stock":1,"stock_quantity":7.5,"deliveries_this_month":1,"sales_this_month":0,)"
                    R"("productions_this_month":0,"lots_needing_action":1})");
  a = get("/api/dashboard/alerts");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(
      a.body,
      R"J([{"severity":"warning","category":"gestione","title":"1 lotti da gestire (bloccati/sospesi/richiamati)",)J"
      R"J("count":1,"target_page":"recalls","target_tab":null},)J"
      R"J({"severity":"warning","category":"stoccaggio","title":"1 alimenti in attesa di stoccaggio","count":1,)J"
      R"J("target_page":"lots-in","target_tab":"storage"}])J");
}

TEST_F(DashboardLanTest, TheTokenFirstAndNoQueryWithoutIt) {
  // With the tables gone a query would answer 500: a refusal shows no query ran.
  exec("DROP TABLE lot_storage");
  exec("DROP TABLE lot_balances");
  exec("DROP TABLE sales");
  expect_token_first({{"GET", "/api/dashboard/kpis", ""}, {"GET", "/api/dashboard/alerts", ""}},
                     TokenRefusals{.type = std::nullopt});
  for (std::string target : {"/api/dashboard/kpis", "/api/dashboard/alerts"}) {
    auto broken = get(target);
    EXPECT_EQ(broken.status, 500) << target;
    EXPECT_EQ(broken.body, "Database error");
  }
}

}  // namespace
