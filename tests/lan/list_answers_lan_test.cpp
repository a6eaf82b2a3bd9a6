// Long list answers are written out as they are produced (chunked, or ended by the close for an
// HTTP/1.0 peer), their bytes those of the list written whole; short ones keep their length; a
// HEAD gets the head of its GET without the list being produced. Peers that stop reading a long list make the server
// hold a bounded amount each. Over real HTTPS on loopback; the server runs in this process, whose resident memory is
// measured.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "models/json_writer.h"
#include "services/company_service.h"
#include "services/document_service.h"
#include "services/maintenance_log_service.h"
#include "services/own_food_service.h"
#include "services/placement_service.h"
#include "services/quality_control_service.h"
#include "services/receiving_delivery_service.h"
#include "services/sale_service.h"
#include "services/sanitization_service.h"
#include "services/temperature_log_service.h"
#include "services/traceability_service.h"
#include "services/user_service.h"
#include "support/lan_fixture.h"
#include "support/rss.h"
#include "support/sanitized.h"

using namespace mirelva;
using namespace mirelva::test;
using namespace mirelva::test::lan;
using namespace std::chrono_literals;

namespace {

// `n` companies of `type` whose names are `name` (numbered unless `same_name`) and whose notes
// take `notes` bytes.
void add_companies(LanEnv& env, int n, const std::string& type, const std::string& name, bool same_name, int notes) {
  auto c = env.db.state->pool->acquire();
  ASSERT_TRUE(c.has_value());
  const std::string name_sql = same_name ? "?2" : "?2 || printf('%05d', i)";
  ASSERT_TRUE((*c)->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                            "INSERT INTO companies (company_type, legal_name, notes) SELECT ?3, " +
                                name_sql + ", substr(replace(hex(zeroblob(?4)), '00', 'tt'), 1, ?4) FROM n",
                            n, name, type, notes)
                  .has_value());
}

std::string whole_text_of_companies(LanEnv& env, const std::optional<std::string>& type) {
  auto rows = type ? services::company_service::get_companies_by_type(*env.db.state->pool, *type)
                   : services::company_service::get_companies(*env.db.state->pool);
  EXPECT_TRUE(rows.has_value());
  return rows ? models::to_json_text(*rows).text : std::string();
}

// `n` rows made by `insert_select` (an INSERT ... SELECT that reads the counter `i` of n, 1 to n).
void add_rows(LanEnv& env, int n, const std::string& insert_select) {
  env.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") " +
           insert_select);
}

// A food with a lot for the sales and the controls to name, and a storage unit for the readings.
void add_lot(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  env.exec("INSERT INTO companies (id, company_type, legal_name) VALUES (9001, 'supplier', 'Fornitore lotti')");
  env.exec("INSERT INTO foods (id, gtin, name, default_unit_of_measure_id) VALUES (9001, '8000000000017', 'Ragù', 1)");
  env.exec(
      "INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
      "VALUES (9001, 'u-9001', 9001, 'L0001', 9001, 'internal', 1, " +
      u + ")");
  env.exec(
      "INSERT INTO storage_units (id, code, name, min_temperature, max_temperature) VALUES (9001, 'C1', 'Cella', 0, "
      "4)");
}

// Sales in runs that cross the pages' boundaries (a page is 64 sales): some dated, then a run of
// one date, older dates given lower ids, a run of empty dates and a run without a date; each
// with a line, every third with two.
void add_sales(LanEnv& env) {
  env.exec("INSERT INTO companies (id, company_type, legal_name) VALUES (9002, 'customer', 'Cliente')");
  add_rows(env, 40,
           "INSERT INTO sales (customer_id, document_number, sale_date) "
           "SELECT 9002, 'V-old-' || i, printf('2023-01-%02d', 1 + i % 28) FROM n");
  add_rows(env, 30,
           "INSERT INTO sales (customer_id, document_number, sale_date, sale_channel_id) "
           "SELECT 9002, 'V-new-' || i, printf('2025-02-%02d', 1 + i % 28), 1 FROM n");
  add_rows(env, 80,
           "INSERT INTO sales (customer_id, document_number, sale_date) SELECT 9002, 'V-tie-' || i, "
           "'2024-05-01' FROM n");
  add_rows(env, 70, "INSERT INTO sales (customer_id, sale_date) SELECT 9002, '' FROM n");
  add_rows(env, 70,
           "INSERT INTO sales (customer_id, document_number, sale_date) SELECT 9002, 'V-null-' || i, "
           "NULL FROM n");
  env.exec("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) SELECT id, 9001, 1.5, 1 FROM sales");
  env.exec("INSERT INTO sale_items (sale_id, lot_id, quantity) SELECT id, 9001, 2 FROM sales WHERE id % 3 = 0");
}

// Controls in the same way: dated ones, a run of one date, a control whose inspector has no user
// row (left out of the list), each with an entry and every other entry with an issue.
void add_controls(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  const std::string notes = "substr(replace(hex(zeroblob(200)), '00', 'nn'), 1, 200)";
  add_rows(env, 50,
           "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date, notes) "
           "SELECT 'QC-a-' || i, " +
               u + ", printf('2024-01-%02d', 1 + i % 28), " + notes + " FROM n");
  add_rows(env, 100,
           "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date, notes) "
           "SELECT 'QC-tie-' || i, " +
               u + ", '2024-03-03', " + notes + " FROM n");
  add_rows(env, 5,
           "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) "
           "SELECT 'QC-nobody-' || i, 99999, '2024-03-03' FROM n");
  add_rows(env, 40,
           "INSERT INTO quality_controls (protocol_number, inspector_user_id, inspection_date) "
           "SELECT 'QC-b-' || i, " +
               u + ", printf('2024-02-%02d', 1 + i % 28) FROM n");
  env.exec(
      "INSERT INTO quality_control_lots (quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
      "outcome) SELECT id, 9001, 10, 9.5, 'partially_accepted' FROM quality_controls");
  env.exec(
      "INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, description, affected_quantity) "
      "SELECT id, 1, 'Confezione rotta', 0.5 FROM quality_control_lots WHERE id % 2 = 0");
}

// Readings in the same way (their pages are of 512), one of a unit that is gone and one by nobody.
void add_readings(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  add_rows(env, 60,
           "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature, "
           "notes) SELECT 9001, " +
               u + ", printf('2024-07-%02d 10:00', 1 + i % 28), 3.25, 'ok' FROM n");
  add_rows(env, 500,
           "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
           "SELECT 9001, " +
               u + ", '2024-06-01 08:00', 2 FROM n");
  add_rows(env, 150,
           "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature, "
           "notes) SELECT 9001, " +
               u +
               ", printf('2023-%02d-01 07:30', 1 + i % 12), -18, "
               "'Controllo mattutino del congelatore' FROM n");
  env.exec(
      "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
      "VALUES (4242, " +
      u + ", '2024-06-01 08:00', 5), (9001, 77777, '2024-06-01 08:00', 1)");
}

// A supplier's incoming lots and produced lots, each with a run of one number across the pages'
// boundaries; another supplier's lots and a lot no production made are left out of the lists.
void add_traceable_lots(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  env.exec("INSERT INTO companies (id, company_type, legal_name) VALUES (9003, 'supplier', 'Grossista')");
  const std::string lot =
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, production_date, "
      "expiration_date, unit_of_measure_id, created_by) SELECT 'u-' || random(), ";
  add_rows(env, 300, lot + "9003, printf('F%04d', i), 9001, 'incoming', NULL, '2025-01-01', 1, " + u + " FROM n");
  add_rows(env, 150, lot + "9003, 'F0100', 9001, 'incoming', '2024-12-01', '', 1, " + u + " FROM n");
  add_rows(env, 300,
           lot + "9003, printf('F%04d', 1000 - i), 9001, 'incoming', NULL, '2025-02-01', 1, " + u + " FROM n");
  add_rows(env, 50, lot + "9001, printf('F%04d', i), 9001, 'incoming', NULL, '2025-01-01', 1, " + u + " FROM n");
  add_rows(env, 600,
           lot + "9001, printf('L%04d', i % 300), 9001, 'internal', '2024-11-11', '2024-12-12', 1, " + u + " FROM n");
  add_rows(env, 120, lot + "9001, 'L0150', 9001, 'internal', '2024-11-11', '2024-12-12', 1, " + u + " FROM n");
  env.exec(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date) SELECT 'B' || id, id, "
      "'2024-11-11' FROM lots WHERE lot_type = 'internal' AND id <> 9001");
}

// Deliveries of the supplier 9003 in the same runs by received date, each with its control and
// a line on a lot; some without a control are left out of the list.
void add_deliveries(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  const std::string doc =
      "INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date) "
      "SELECT 'DDT-' || i, '2024-01-01', 9003, ";
  add_rows(env, 40, doc + "printf('2024-05-%02d', 1 + i % 28) FROM n");
  add_rows(env, 100, doc + "'2024-04-04' FROM n");
  add_rows(env, 60, doc + "printf('2023-%02d-15', 1 + i % 12) FROM n");
  env.exec(
      "INSERT INTO delivery_controls (delivery_document_id, protocol_number, inspector_user_id, inspection_date) "
      "SELECT id, 'CTRL-' || id, " +
      u + ", received_date FROM delivery_documents WHERE id % 17 <> 0");
  env.exec(
      "INSERT INTO delivery_document_items (delivery_document_id, lot_id, quantity, unit_of_measure_id) "
      "SELECT id, 9001, 4, 1 FROM delivery_documents");
}

// Sanitization logs in the same runs by time, every third with two issues.
void add_sanitization_logs(LanEnv& env, int64_t user) {
  const std::string u = std::to_string(user);
  const std::string log =
      "INSERT INTO sanitization_logs (storage_unit_id, area, sanitization_type, performed_by, "
      "performed_at, products_used, notes) SELECT 9001, 'Cucina', 'ordinaria', " +
      u + ", ";
  add_rows(env, 50,
           log + "printf('2024-09-%02d 18:00', 1 + i % 28), 'Detergente alcalino', 'Pulizia di fine turno' FROM n");
  add_rows(env, 120, log + "'2024-08-08 20:00', 'Sanificante', NULL FROM n");
  add_rows(env, 60, log + "printf('2024-07-%02d 06:00', 1 + i % 28), NULL, 'Mattino' FROM n");
  for (int k = 0; k < 2; ++k)
    env.exec(
        "INSERT INTO sanitization_issues (sanitization_log_id, issue_type_id, description, resolved_by) "
        "SELECT id, 1, 'Residui sul piano', " +
        u + " FROM sanitization_logs WHERE id % 3 = 0");
}

// Maintenance logs in the same runs by time.
void add_maintenance_logs(LanEnv& env, int64_t user) {
  const std::string log =
      "INSERT INTO maintenance_logs (storage_unit_id, maintenance_type, description, performed_by, "
      "performed_at, cost, notes, created_by) SELECT 9001, 'ordinaria', "
      "'Sostituzione della guarnizione della porta', " +
      std::to_string(user) + ", ";
  add_rows(env, 50,
           log + "printf('2024-10-%02d', 1 + i % 28), 12.5, 'Tecnico esterno', " + std::to_string(user) + " FROM n");
  add_rows(env, 150, log + "'2024-03-03', NULL, NULL, " + std::to_string(user) + " FROM n");
  add_rows(env, 60, log + "printf('2023-%02d-20', 1 + i % 12), 80, 'Intervento programmato', NULL FROM n");
}

// Rejected lots, most of them recorded in the same second, as a delivery's are.
void add_rejected_lots(LanEnv& env, int64_t user) {
  env.exec("INSERT INTO issue_categories (id, code, name) VALUES (9001, 'pack', 'Imballaggio')");
  env.exec(
      "INSERT INTO issue_types (id, issue_category_id, code, name) VALUES (9001, 9001, 'torn', 'Confezione rotta')");
  const std::string row =
      "INSERT INTO lots_rejected (delivery_document_number, delivery_document_date, supplier_id, "
      "supplier_food_name, supplier_lot_number, received_quantity, rejected_quantity, "
      "unit_of_measure_id, issue_category_id, issue_type_id, created_at, created_by) "
      "SELECT 'DDT-' || i, '2024-01-01', 9003, 'Farina di grano tenero', 'FL' || i, 10, 2, 1, 9001, "
      "9001, ";
  add_rows(env, 40, row + "printf('2024-06-%02d 10:00:00', 1 + i % 28), " + std::to_string(user) + " FROM n");
  add_rows(env, 200, row + "'2024-05-05 09:30:00', " + std::to_string(user) + " FROM n");
  add_rows(env, 60, row + "printf('2023-%02d-01 08:00:00', 1 + i % 12), " + std::to_string(user) + " FROM n");
}

template <class F>
std::string whole_text(F&& read) {
  auto r = read();
  EXPECT_TRUE(r.has_value());
  return r ? r->text : std::string();
}

}  // namespace

TEST(LanListAnswers, LongListsGoOutInChunksWithTheBytesOfTheWholeList) {
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  // Companies over several pages of rows, with runs of equal names that cross the pages'
  // boundaries (the order within a run is kept), and users enough for a long list.
  add_companies(env, 700, "supplier", "Fornitore ", false, 300);
  add_companies(env, 150, "customer", "Uguale", true, 200);
  add_companies(env, 90, "supplier", "Uguale", true, 10);
  add_companies(env, 3, "carrier", "Vettore ", false, 10);
  for (int i = 0; i < 900; ++i) env.add_user("utente" + std::to_string(i), "Nome" + std::to_string(i), "Cognome");
  const int64_t inspector = env.add_user("ispettore", "Anna", "Verdi");
  auto users = services::user_service::get_users(*env.db.state->pool);
  ASSERT_TRUE(users.has_value());
  const std::string all_users = models::to_json_text(*users).text;
  // Sales, quality controls and temperature readings with runs of equal dates across the pages.
  add_lot(env, inspector);
  add_sales(env);
  add_controls(env, inspector);
  add_readings(env, inspector);
  add_traceable_lots(env, inspector);
  add_deliveries(env, inspector);
  add_sanitization_logs(env, inspector);
  add_maintenance_logs(env, inspector);
  add_rejected_lots(env, inspector);
  auto& pool = *env.db.state->pool;
  ASSERT_TRUE(env.start());

  struct Case {
    std::string target;
    std::string whole;
    bool chunked;
  };
  const std::vector<Case> cases = {
      {"/api/companies", whole_text_of_companies(env, std::nullopt), true},
      {"/api/companies?type=customer", whole_text_of_companies(env, "customer"), true},
      {"/api/companies?type=supplier", whole_text_of_companies(env, "supplier"), true},
      {"/api/companies?type=carrier", whole_text_of_companies(env, "carrier"), false},
      {"/api/companies?type=none", "[]", false},
      {"/api/users", all_users, true},
      {"/api/sales", whole_text([&] { return services::sale_service::get_sales(pool); }), true},
      {"/api/own-foods/qcs", whole_text([&] { return services::quality_control_service::get_qcs(pool); }), true},
      {"/api/temperatures", whole_text([&] { return services::temperature_log_service::get_temperatures(pool); }),
       true},
      {"/api/traceability/supplier-lots?supplier_id=9003",
       models::to_json_text(*services::traceability_service::get_supplier_lots(pool, 9003)).text, true},
      {"/api/traceability/internal-lots",
       models::to_json_text(*services::traceability_service::get_internal_lots(pool)).text, true},
      {"/api/traceability/supplier-lots?supplier_id=4", "[]", false},
      {"/api/deliveries", models::to_json_text(*services::receiving_delivery_service::get_deliveries(pool)).text, true},
      {"/api/rejected-lots", models::to_json_text(*services::receiving_delivery_service::get_rejected_lots(pool)).text,
       true},
      {"/api/maintenance-logs",
       models::to_json_text(*services::maintenance_log_service::get_maintenance_logs(pool)).text, true},
      {"/api/sanitization-logs",
       models::to_json_text(*services::sanitization_service::get_sanitization_logs(pool)).text, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(c.chunked, c.whole.size() > 64 * 1024);
    HttpsClient client(env.port);
    auto get = client.request("GET", c.target, bearer(token));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->header("content-type"), kJson);
    EXPECT_EQ(get->body, c.whole);
    if (c.chunked) {
      EXPECT_EQ(get->header("transfer-encoding"), "chunked");
      EXPECT_FALSE(get->has_header("content-length"));
    } else {
      EXPECT_FALSE(get->has_header("transfer-encoding"));
      EXPECT_EQ(get->header("content-length"), std::to_string(c.whole.size()));
    }
    // HEAD: the head a GET gets, framed the same way, without producing the list; the
    // connection stays in step.
    auto head = client.request("HEAD", c.target, bearer(token));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    if (c.chunked) {
      EXPECT_EQ(head->header("transfer-encoding"), "chunked");
      EXPECT_FALSE(head->has_header("content-length"));
    } else {
      EXPECT_EQ(head->header("content-length"), std::to_string(c.whole.size()));
      EXPECT_FALSE(head->has_header("transfer-encoding"));
    }
    EXPECT_EQ(head->body, "");
    auto again = client.request("GET", c.target, bearer(token));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, c.whole);
    // An HTTP/1.0 peer knows no chunks: a long list goes out as it is produced and the close
    // ends it; a short one keeps its length.
    HttpsClient old(env.port);
    ASSERT_TRUE(old.send("GET " + c.target + " HTTP/1.0\r\nAuthorization: Bearer " + token +
                         "\r\nConnection: keep-alive\r\n\r\n"));
    auto r10 = old.read();
    ASSERT_TRUE(r10);
    EXPECT_EQ(r10->status, 200);
    EXPECT_FALSE(r10->has_header("transfer-encoding"));
    if (c.chunked) {
      EXPECT_FALSE(r10->has_header("content-length"));
      EXPECT_EQ(r10->header("connection"), "close");
    } else {
      EXPECT_EQ(r10->header("content-length"), std::to_string(c.whole.size()));
      EXPECT_EQ(r10->header("connection"), "keep-alive");
    }
    EXPECT_EQ(r10->body, c.whole);
  }
  // Without a token the list is refused as before, with its length.
  auto refused = https(env.port, "GET", "/api/companies");
  EXPECT_EQ(refused.status, 401);
  EXPECT_FALSE(refused.has_header("transfer-encoding"));
}

TEST(LanListAnswers, PeersThatStopReadingALongListHoldLittleOfTheServer) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  // About 10 MB of list.
  add_companies(env, 1000, "supplier", "Fornitore ", false, 10000);
  ASSERT_TRUE(env.start());
  const size_t whole = whole_text_of_companies(env, std::nullopt).size();
  ASSERT_GT(whole, 10'000'000u);

  malloc_trim(0);
  const long start_mb = rss_mb();
  RssWatch watch(10ms);
  // Sixteen peers ask for the list and read nothing of it for two seconds.
  std::vector<std::unique_ptr<HttpsClient>> peers;
  for (int i = 0; i < 16; ++i) {
    ClientOptions o;
    o.source = "127.0.30." + std::to_string(2 + i);
    o.timeout = 30s;
    peers.push_back(std::make_unique<HttpsClient>(env.port, o));
    ASSERT_TRUE(peers.back()->connected()) << peers.back()->error();
    ASSERT_TRUE(
        peers.back()->send("GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  }
  std::this_thread::sleep_for(2s);
  const long stalled_peak = watch.finish();
  // A page of rows and a piece of text each, not the list: well under what one whole list takes.
  EXPECT_LT(stalled_peak - start_mb, 40) << "start " << start_mb << " MB";
  // Then each reads its answer, whole.
  for (auto& p : peers) {
    auto r = p->read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.size(), whole);
  }
}

TEST(LanListAnswers, AListThatFailsHalfWayIsCutShortNeverEndedAsWhole) {
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  // About 20 MB of list: far more than the socket buffers take while the peer does not read.
  add_companies(env, 2000, "supplier", "Fornitore ", false, 10000);
  ASSERT_TRUE(env.start());
  ClientOptions o;
  o.timeout = 30s;
  HttpsClient peer(env.port, o);
  ASSERT_TRUE(peer.send("GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  std::this_thread::sleep_for(500ms);  // the server writes until the buffers are full
  // The next pages cannot be read any more.
  {
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute("ALTER TABLE companies RENAME TO companies_gone").has_value());
  }
  // The answer never ends as if it were whole: the connection closes without the last chunk.
  EXPECT_FALSE(peer.read().has_value());
}

TEST(LanListAnswers, SalesAddedAndRemovedDuringALongListLeaveEveryOtherSaleListedOnce) {
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  // About 20 MB of sales, some thirty on each date.
  env.exec("INSERT INTO companies (id, company_type, legal_name) VALUES (9002, 'customer', 'Cliente')");
  add_rows(env, 10000,
           "INSERT INTO sales (customer_id, document_number, sale_date) SELECT 9002, "
           "'V' || i || '-' || substr(replace(hex(zeroblob(1000)), '00', 'dd'), 1, 1950), "
           "printf('2024-%02d-%02d', 1 + i % 12, 1 + i % 28) FROM n");
  const int64_t last_before = env.scalar("SELECT MAX(id) FROM sales");
  const auto doomed = [](int64_t id) { return id % 7 == 0; };
  ASSERT_TRUE(env.start());

  ClientOptions o;
  o.timeout = 60s;
  HttpsClient peer(env.port, o);
  ASSERT_TRUE(peer.send("GET /api/sales HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  // While the list is on its way: every seventh sale goes, and new sales come on the same dates,
  // before and after the part already sent.
  std::atomic<bool> sent{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    for (int64_t id = 7; id <= last_before && !sent; id += 7) {
      ASSERT_TRUE((*c)->execute("DELETE FROM sales WHERE id = ?", id).has_value());
      ASSERT_TRUE((*c)->execute("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (9002, 'nuova', ?)",
                                fmt::format("2024-{:02}-{:02}", 1 + id % 12, 1 + id % 28))
                      .has_value());
      ++writes;
    }
  });
  std::this_thread::sleep_for(300ms);  // the server writes until the buffers are full
  auto r = peer.read();
  sent = true;
  writer.join();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->header("transfer-encoding"), "chunked");
  EXPECT_GT(writes.load(), 0);

  auto list = nlohmann::json::parse(r->body, nullptr, false);
  ASSERT_TRUE(list.is_array());
  std::map<int64_t, int> seen;
  for (const auto& sale : list) ++seen[sale.at("id").get<int64_t>()];
  for (const auto& [id, times] : seen) EXPECT_EQ(times, 1) << "sale " << id;
  for (int64_t id = 1; id <= last_before; ++id) {
    if (doomed(id)) continue;
    EXPECT_TRUE(seen.contains(id)) << "sale " << id << " is missing";
  }
}

// Received lots with their placements, the reference options of documents and the production
// history are read a page at a time too: the same rows in the same order as the whole lists, with
// rows alike in every column of the order (lots of one expiry, food and number; incidents of one
// time; batches of one creation time) across the pages' boundaries.
TEST(LanListAnswers, PlacementsReferenceOptionsAndProductionsGoOutInPages) {
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  const int64_t user = env.add_user("ispettore", "Anna", "Verdi");
  const std::string u = std::to_string(user);
  env.exec(
      "INSERT INTO companies (id, company_type, legal_name) VALUES (9003, 'supplier', 'Grossista'), "
      "(9004, 'supplier', 'Mulino')");
  env.exec(
      "INSERT INTO foods (id, gtin, name, default_unit_of_measure_id) VALUES (9001, '8000000000017', 'Ragù', 1), "
      "(9002, '8000000000024', 'Farina', 1)");
  // Two units of one name, so that placements alike in all but their unit's id come in one lot.
  env.exec(
      "INSERT INTO storage_units (id, code, name, min_temperature, max_temperature) VALUES "
      "(9001, 'C1', 'Cella', 0, 4), (9002, 'B1', 'Banco', 0, 8), (9003, 'C2', 'Cella', 0, 4)");
  // 300 received lots on 3 expiries, 2 foods and 40 numbers: many lots share all three.
  add_rows(env, 300,
           "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
           "status_id, created_by) SELECT 'u-' || i, 9003 + (i % 3 = 0), 'F' || (i % 40), 9001 + i % 2, 'incoming', "
           "printf('2025-%02d-01', 1 + i % 3), 1, 1 + (i % 7 = 0), " +
               u + " FROM n");
  env.exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) SELECT id, 'incoming', 10, 1, '2024-12-01', " +
      u + " FROM lots");
  env.exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) SELECT id, 'incoming', 5, 1, '2024-12-02', " +
      u + " FROM lots WHERE id % 4 = 0");
  env.exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) SELECT id, 9001, 3, "
      "'2024-12-03 10:00' FROM lots WHERE id % 3 = 0");
  env.exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date) SELECT id, 9003, 2, "
      "'2024-12-03 10:00' FROM lots WHERE id % 5 = 0");
  env.exec(
      "INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date, end_date) SELECT id, 9002, 1, "
      "'2024-11-01 10:00', '2024-11-02 10:00' FROM lots WHERE id % 2 = 0");
  // Produced lots and their batches, many created in the same second; some with two outputs.
  add_rows(env, 200,
           "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, "
           "created_by) SELECT 'p-' || i, 9003, 'L' || (i % 30), 9001, 'internal', '2025-03-03', 1, " +
               u + " FROM n");
  env.exec(
      "INSERT INTO production_batches (batch_code, output_lot_id, production_date, created_at) SELECT 'B' || id, "
      "id, '2024-11-11', CASE WHEN id % 4 = 0 THEN '2024-11-11 10:00:00' ELSE printf('2024-11-%02d 08:00:00', "
      "1 + id % 28) END FROM lots WHERE lot_type = 'internal'");
  env.exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) SELECT id, 'production_output', 7, 1, '2024-11-11', " +
      u + " FROM lots WHERE lot_type = 'internal'");
  env.exec(
      "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
      "created_by) SELECT id, 'production_output', 3, 1, '2024-11-12', " +
      u + " FROM lots WHERE lot_type = 'internal' AND id % 3 = 0");
  // Non-conformities of controls with repeated protocol numbers, and incidents, many detected at
  // the same time, some resolved.
  env.exec(
      "INSERT INTO delivery_documents (id, document_number, document_date, sender_id, received_date) VALUES "
      "(9001, 'DDT-1', '2024-01-01', 9003, '2024-01-02')");
  add_rows(env, 30,
           "INSERT INTO delivery_controls (delivery_document_id, protocol_number, inspector_user_id, inspection_date) "
           "SELECT 9001, 'CTRL-' || (i % 4), " +
               u + ", '2024-01-02' FROM n");
  env.exec("INSERT INTO issue_categories (id, code, name) VALUES (9001, 'pack', 'Imballaggio')");
  env.exec("INSERT INTO issue_types (id, issue_category_id, code, name) VALUES (9001, 9001, 'torn', 'Rotta')");
  env.exec(
      "INSERT INTO delivery_control_issues (delivery_control_id, issue_type_id, controlled_quantity, "
      "accepted_quantity, rejected_quantity, outcome, description, created_by) SELECT id, 9001, 1, 0, 1, "
      "'rejected', 'Confezione rotta', " +
      u + " FROM delivery_controls");
  add_rows(env, 2000,
           "INSERT INTO temperature_incidents (storage_unit_id, detected_at, resolved_at, detected_temperature, "
           "description, responsible_user_id) SELECT 9001, printf('2024-06-%02d 08:00', 1 + i % 5), "
           "CASE WHEN i % 9 = 0 THEN '2024-07-01' WHEN i % 9 = 1 THEN '' END, 9.5, 'Porta aperta ' || i, " +
               u + " FROM n");
  auto& pool = *env.db.state->pool;
  ASSERT_TRUE(env.start());

  const std::string lot_storage = models::to_json_text(*services::placement_service::get_lot_storage(pool)).text;
  const std::string options = models::to_json_text(*services::document_service::get_reference_options(pool)).text;
  const std::string productions = models::to_json_text(*services::own_food_service::get_production_history(pool)).text;
  struct Case {
    std::string target;
    std::string whole;
  };
  for (const Case& c : {Case{"/api/lot-storage", lot_storage}, Case{"/api/documents/reference-options", options},
                        Case{"/api/own-foods/productions", productions}}) {
    SCOPED_TRACE(c.target);
    ASSERT_GT(c.whole.size(), 64u * 1024);
    HttpsClient client(env.port);
    auto get = client.request("GET", c.target, bearer(token));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->header("transfer-encoding"), "chunked");
    EXPECT_EQ(get->header("content-type"), kJson);
    EXPECT_EQ(get->body, c.whole);
  }
  // Rows alike in every column of the order come by lot, then by entry and placement.
  auto rows = nlohmann::json::parse(lot_storage);
  for (size_t k = 1; k < rows.size(); ++k) {
    const auto& a = rows[k - 1];
    const auto& b = rows[k];
    if (a["expiration_date"] != b["expiration_date"] || a["food_name"] != b["food_name"] ||
        a["lot_number"] != b["lot_number"] || a["storage_name"] != b["storage_name"])
      continue;
    EXPECT_LE(a["lot_id"].get<int64_t>(), b["lot_id"].get<int64_t>()) << k;
  }
}

// A sale of many long lines is written out over several pages, cut between its lines: the list's
// bytes are those of the list written whole.
TEST(LanListAnswers, ASaleOfManyLongLinesIsCutBetweenItsLines) {
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  const int64_t user = env.add_user("ispettore", "Anna", "Verdi");
  add_lot(env, user);
  env.exec(
      "UPDATE foods SET name = 'Ragù ' || substr(replace(hex(zeroblob(500)), '00', 'rr'), 1, 495) "
      "WHERE id = 9001");
  add_sales(env);
  // Three sales of 1,500 lines each (about 1 MB of text apiece) among the others, one of them
  // alone on its date and two on the date of a run.
  for (const char* date : {"2024-05-01", "2025-01-01", "2024-05-01"}) {
    env.exec(std::string("INSERT INTO sales (customer_id, document_number, sale_date) VALUES (9002, 'V-grande', '") +
             date + "')");
    add_rows(env, 1500,
             "INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) SELECT (SELECT MAX(id) FROM "
             "sales), 9001, i, 1 FROM n");
  }
  auto& pool = *env.db.state->pool;
  ASSERT_TRUE(env.start());
  const std::string whole = whole_text([&] { return services::sale_service::get_sales(pool); });
  ASSERT_GT(whole.size(), 3'000'000u);
  HttpsClient client(env.port);
  auto get = client.request("GET", "/api/sales", bearer(token));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, whole);
}

// A page of a list holds about a page of text whatever its rows' size: peers that ask for a list
// of rows of a megabyte each and read nothing make the process grow by a few rows each, not by
// the 64 rows of a page.
TEST(LanListAnswers, PagesAreBoundedByTheirBytes) {
  MIRELVA_SKIP_WHEN_SANITIZED();
  LanEnv env;
  const std::string token = "worker-token";
  env.add_token(env.add_user("operaio"), token);
  add_companies(env, 40, "supplier", "Fornitore ", false, 1'000'000);
  ASSERT_TRUE(env.start());
  malloc_trim(0);
  const long start_mb = rss_mb();
  RssWatch watch(10ms);
  std::vector<std::unique_ptr<HttpsClient>> peers;
  for (int i = 0; i < 4; ++i) {
    ClientOptions o;
    o.source = "127.0.31." + std::to_string(2 + i);
    o.timeout = 60s;
    peers.push_back(std::make_unique<HttpsClient>(env.port, o));
    ASSERT_TRUE(peers.back()->connected()) << peers.back()->error();
    ASSERT_TRUE(
        peers.back()->send("GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  }
  std::this_thread::sleep_for(2s);
  const long stalled_peak = watch.finish();
  // A page of rows as many as the list's 40 would be 40 MB of rows and as much of text for each
  // peer; a page of text is a few rows.
  EXPECT_LT(stalled_peak - start_mb, 120) << "start " << start_mb << " MB";
  for (auto& p : peers) {
    auto r = p->read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_GT(r->body.size(), 40'000'000u);
  }
}
