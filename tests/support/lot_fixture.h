// The fixture of the page-command tests on lots and what was made from them: lots with an opening
// stock, movements, production batches linking a lot to its sources, a lot's status and stock,
// the rows a refused call must leave as they were, and the code in a recall's confirmation.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/dispatcher_fixture.h"

namespace mirelva::test {

// The lot statuses of the template database.
constexpr int64_t kActive = 1, kQuarantined = 2, kBlocked = 3, kRecalled = 4, kExpired = 5;

class LotTest : public DispatcherTest {
 protected:
  // `confirmed`: what follows the recall code in the confirmation of the commands tested.
  explicit LotTest(std::string confirmed) : confirmed_(std::move(confirmed)) {}

  // A lot with an opening movement of `stock` (none when 0) in unit `unit`.
  int64_t lot(const std::string& number, double stock = 0, int64_t status = kActive, int64_t food = 1,
              int64_t unit = 1) {
    exec(
        "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, status_id, "
        "created_by) VALUES ('u', 1, ?, ?, 'internal', ?, ?, ?)",
        number, food, unit, status, user);
    const int64_t id = scalar("SELECT MAX(id) FROM lots");
    if (stock != 0) move(id, "incoming", stock);
    return id;
  }
  void move(int64_t lot, const std::string& type, double quantity, std::optional<int64_t> origin = std::nullopt,
            const std::string& notes = "") {
    exec(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, origin_id, notes, "
        "created_by) VALUES (?, ?, ?, '2026-01-01 10:00:00', ?, NULLIF(?, ''), ?)",
        lot, type, quantity, origin, notes, user);
  }
  // A production batch that made `output` from `sources`.
  void batch(int64_t output, std::vector<int64_t> sources) {
    exec("INSERT INTO production_batches (batch_code, output_lot_id, production_date) VALUES ('PROD', ?, '2026-01-02')",
         output);
    const int64_t b = scalar("SELECT MAX(id) FROM production_batches");
    for (int64_t s : sources)
      exec("INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity) VALUES (?, ?, 1)",
           b, s);
  }
  int64_t status(int64_t lot) { return scalar("SELECT status_id FROM lots WHERE id = ?", lot); }
  double stock(int64_t lot) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(
        "SELECT COALESCE(SUM(CASE movement_type WHEN 'incoming' THEN quantity ELSE -quantity END), 0) "
        "FROM inventory_movements WHERE lot_id = ?",
        [](const db::Row& row) -> DbResult<double> { return row.real(0); }, lot);
    return r && *r ? **r : -999;
  }
  // Row counts of recalls, their lots, status history, movements and audit rows, and the lots'
  // statuses: what a refused call leaves as it was.
  std::vector<int64_t> footprint() {
    std::vector<int64_t> out;
    for (const char* t : {"recalls", "recall_lots", "lot_status_history", "inventory_movements", "audit_logs"})
      out.push_back(scalar(std::string("SELECT COUNT(*) FROM ") + t));
    out.push_back(scalar("SELECT SUM(status_id * id) FROM lots"));
    return out;
  }
  // The code of a confirmation "Richiamo RCL-<14 digits> <confirmed>...".
  std::string code_of(const Json& answer) {
    std::smatch m;
    const std::string s = answer.get<std::string>();
    EXPECT_TRUE(std::regex_search(s, m, std::regex("^Richiamo (RCL-[0-9]{14}) " + confirmed_))) << s;
    return m.empty() ? std::string() : m[1].str();
  }

  int64_t user = 0;

 private:
  std::string confirmed_;
};

}  // namespace mirelva::test
