// A randomized model test of the stock: random sequences of receiving (with partial refusals),
// delivery edits and line deletions, placements, productions (automatic and manual) and their
// deletion, quality controls with waste, sales, recalls and reopening, temperature incidents with
// transfers and write-offs and their deletion, run through the dispatcher on a real temporary
// database. The test keeps its own model of every lot's movements and placements; after every step
// that sent a command, each lot's stock, what each unit holds, the warehouse views and the
// dashboard's figures must agree with it, no lot may stand below 0 and no lot may be shown in
// units for more than it has.
//
// MIRELVA_STOCK_SEED picks the seed (each sequence has a fixed one by default), MIRELVA_STOCK_STEPS
// the number of steps. A failure prints the seed and the shortest sequence of steps found that
// still fails.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "repositories/inventory_repository.h"
#include "support/delivery_payloads.h"
#include "support/dispatcher_fixture.h"
#include "support/sanitized.h"
#include "util/time_text.h"

namespace mirelva::test {
namespace {

namespace rx = receiving;

// Quantities are kept in hundredths by the model.
using Cents = int64_t;
// Used where a model quantity enters a command or a message; sums and comparisons stay in whole
// hundredths, so no rounding error builds up in the model.
double kg(Cents c) { return static_cast<double>(c) / 100.0; }
// Rounds instead of truncating: 0.29 * 100 is 28.999999999999996 as a double, which truncation
// would turn into 28 rather than 29.
Cents cents(double q) { return static_cast<Cents>(std::llround(q * 100.0)); }

// These are the values of lots.status_id in the database; check() compares them directly, so they
// must stay equal to the seeded status rows.
constexpr int64_t kActive = 1, kQuarantined = 2, kBlocked = 3, kRecalled = 4;
// The steps use the numbers 1 to kUnits directly as unit ids, so the units the World inserts must
// receive exactly those ids.
constexpr int kUnits = 3;
// No lot is received or produced while this many have stock, or this many exist: the other steps
// go on working on them.
constexpr std::size_t kMaxLiveLots = 12, kMaxLots = 60;

// Takes and gives dates as YYYY-MM-DD. The sum is done on day counts, so it carries over months
// and years: "2026-01-31" plus 1 gives "2026-02-01". The zero-padded form makes text order equal
// date order, which the expiry comparisons rely on.
std::string day_after(const std::string& today, int n) {
  using namespace std::chrono;
  const int y = std::stoi(today.substr(0, 4)), m = std::stoi(today.substr(5, 2)), d = std::stoi(today.substr(8, 2));
  const year_month_day ymd{sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} +
                           days{n}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The order of the values is shared with kOpNames and with the weights in the test, both of which
// are indexed by it. A new step needs an entry in each, a case in World::run and a higher kOps.
enum class Op {
  receive,
  edit_delivery,
  delete_line,
  place,
  produce_fefo,
  produce_manual,
  delete_production,
  quality_control,
  sell,
  recall,
  reopen,
  incident,
  delete_incident,
};
constexpr const char* kOpNames[] = {"receive",        "edit_delivery",     "delete_line",     "place", "produce_fefo",
                                    "produce_manual", "delete_production", "quality_control", "sell",  "recall",
                                    "reopen",         "incident",          "delete_incident"};
constexpr int kOps = 13;

// A step stores no lot or quantity, just a seed. It can therefore still be run after earlier steps
// have been taken out of the sequence: it then makes its choices among whatever lots exist at that
// point.
struct Step {
  Op op;
  uint32_t seed;  // the step's own choices, read against the state it meets
};

// The model ---------------------------------------------------------------------------------

// One movement of a lot: signed quantity, what booked it and under which record.
struct Move {
  int64_t lot;
  Cents q;
  char kind;  // D delivery, O output, P production input, Q quality waste, S sale, R recall, I incident
  // Lets a deletion find the movements to undo: the production batch for O and P, the incident for
  // I. Sales carry 0, because no step deletes a sale.
  int64_t tag;
};

// Mirrors one row of lot_storage. The quantity is what was placed and does not shrink when the lot
// is used; what is still there is worked out by Model::held.
struct Placement {
  int64_t id, lot, unit;
  Cents q;
  bool open;
  // Date of the incident that closed the placement. Deleting an incident reopens a placement when
  // this still equals the incident's own date.
  std::string end;
};

// Holds what the model needs to predict refusals, such as whether the lot can still be removed.
// The stock is left out on purpose, since it follows from the movements.
struct Lot {
  int64_t id = 0;
  std::string number;
  int64_t food = 0;
  bool internal = false;
  std::string expiry;
  int64_t status = kActive;
  int64_t doc = 0;                                 // received: its delivery document
  int64_t batch = 0;                               // produced: its production batch
  // Stays set after a reopening, so an active lot that was once quarantined is still offered to
  // the reopen step, where a refusal is expected.
  bool history = false;                            // a status change was recorded
  // Counts closed placements, not incidents: two placements of a lot closed by one incident count
  // 2. Deleting the incident takes the same number off again.
  int incident_rows = 0;                           // rows of incidents naming the lot
  std::vector<std::pair<int64_t, bool>> controls;  // quality-control entries (id, not accepted)
  int recalls = 0;                                 // recall links
};

// Keeps what is needed to undo the incident: the opened placements are removed, the source and
// wasted ones are opened again.
struct Incident {
  int64_t id;
  std::string date;
  std::vector<int64_t> sources;  // placements closed by a transfer
  std::vector<int64_t> opened;   // placements the transfers opened
  std::vector<int64_t> wasted;   // placements closed by a write-off
};

// No stock is stored anywhere in the model. It is summed from the moves on demand, so undoing a
// command means erasing or changing its moves, with no second figure to keep in step.
struct Model {
  std::map<int64_t, Lot> lots;
  std::vector<Move> moves;
  // Ordered by id, and ids stand for age: held() walks the map backwards to reach the newest
  // placement first.
  std::map<int64_t, Placement> places;
  std::map<int64_t, std::vector<int64_t>> deliveries;  // document -> its lots, in line order
  std::vector<int64_t> batches;
  std::vector<Incident> incidents;

  Cents stock(int64_t lot) const {
    Cents s = 0;
    for (const auto& m : moves)
      if (m.lot == lot) s += m.q;
    return s;
  }
  // Tells whether a lot was used after it came in: ask with 'D' for a received lot and with 'O'
  // for a produced one.
  bool has_moves_besides(int64_t lot, char kind) const {
    for (const auto& m : moves)
      if (m.lot == lot && m.kind != kind) return true;
    return false;
  }
  // Every lot's stock, in one pass.
  std::map<int64_t, Cents> stocks() const {
    std::map<int64_t, Cents> out;
    // Gives a lot without any movement an entry of 0, so that it is not missing from the result.
    for (const auto& [id, l] : lots) out[id] = 0;
    for (const auto& m : moves) out[m.lot] += m.q;
    return out;
  }
  // What each open placement holds: the stock goes to the newest placements first.
  std::map<int64_t, Cents> held() const {
    // Example: a lot with 5.00 in stock has placement 4 of 3.00 and placement 7 of 4.00. Placement
    // 7 is met first and holds 4.00, which leaves 1.00 for placement 4. Closed placements get no
    // entry in the result.
    std::map<int64_t, Cents> out;
    std::map<int64_t, Cents> left = stocks();
    for (auto& [id, s] : left) s = std::max<Cents>(0, s);
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
      const auto& p = it->second;
      if (!p.open) continue;
      Cents& rest = left[p.lot];
      const Cents h = std::max<Cents>(0, std::min(p.q, rest));
      // Takes off the full placed quantity, not what the placement holds, so the rest may drop
      // below 0. The outer max above then gives 0 to each older placement of that lot.
      rest -= p.q;
      out[p.id] = h;
    }
    return out;
  }
  // What the open placements of each lot were given, together.
  std::map<int64_t, Cents> open_sums() const {
    // May exceed the lot's stock, because using a lot does not reduce its placements. Comparisons
    // with the system therefore take the smaller of this sum and the stock.
    std::map<int64_t, Cents> out;
    for (const auto& [id, p] : places)
      if (p.open) out[p.lot] += p.q;
    return out;
  }
};

// The world the steps act in: the database through the dispatcher, and the model.
class World {
 public:
  // Prepares a world directly by SQL, except for the recipe, which goes through the dispatcher and
  // so comes after the login. The log stream is kept by reference and must outlive the World.
  explicit World(std::ostream& log) : log_(log) {
    for (const auto& sql : rx::seed_sql()) env_.exec(sql);
    user_ = env_.login("admin");
    env_.exec("INSERT INTO configurations (key, value) VALUES ('company_id', ?)", std::to_string(rx::kProducer));
    for (int i = 1; i <= kUnits; ++i)
      env_.exec("INSERT INTO storage_units (code, name) VALUES (?, ?)", "U" + std::to_string(i),
                "Frigo " + std::to_string(i));
    // receive() names these same two GTINs and ids in its delivery lines, so deliveries add lots
    // to the foods the recipe uses.
    for (const char* name : {"Farina", "Latte"})
      env_.exec(
          "INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id, producer_id) VALUES (?, ?, 1, 1, 1)",
          std::string(name) == "Farina" ? "8001" : "8002", name);
    flour_ = env_.scalar("SELECT id FROM foods WHERE gtin = '8001'");
    milk_ = env_.scalar("SELECT id FROM foods WHERE gtin = '8002'");
    // One unit of bread takes 1 of flour and 0.5 of milk. produce() repeats these proportions when
    // it predicts what a production takes, so the two must be changed together.
    Json r =
        env_.ok("create_recipe",
                {{"recipe",
                  {{"id", 0},
                   {"name", "Pane"},
                   {"gtin", "2000"},
                   {"default_unit_of_measure_id", 1},
                   {"description", ""},
                   {"shelf_life_days", 3},
                   {"components", Json::array({{{"food_id", flour_}, {"quantity", 1}, {"unit_of_measure_id", 1}},
                                               {{"food_id", milk_}, {"quantity", 0.5}, {"unit_of_measure_id", 1}}})},
                   {"allergen_ids", Json::array()}}}});
    recipe_ = r["id"];
    // Read once, so that every expiry date and the dashboard horizon in the model count from the
    // same day.
    today_ = util::today_local();
  }

  // Runs one step; gives the first disagreement found, empty when none.
  std::string run(const Step& s) {
    // Seeding anew for each step makes its random draws independent of how many draws earlier
    // steps made, which shrinking depends on.
    rng_.seed(s.seed);
    sent_ = false;
    std::string fault;
    switch (s.op) {
      case Op::receive:
        fault = receive();
        break;
      case Op::edit_delivery:
        fault = edit_delivery();
        break;
      case Op::delete_line:
        fault = delete_line();
        break;
      case Op::place:
        fault = place();
        break;
      case Op::produce_fefo:
        fault = produce(false);
        break;
      case Op::produce_manual:
        fault = produce(true);
        break;
      case Op::delete_production:
        fault = delete_production();
        break;
      case Op::quality_control:
        fault = quality_control();
        break;
      case Op::sell:
        fault = sell();
        break;
      case Op::recall:
        fault = recall();
        break;
      case Op::reopen:
        fault = reopen();
        break;
      case Op::incident:
        fault = incident();
        break;
      case Op::delete_incident:
        fault = delete_incident();
        break;
    }
    // A fault from the step itself ends the run here: the model may be only half updated, and
    // comparing it with the database would hide the first cause.
    if (!fault.empty()) return fault;
    // A step that found nothing to do sent nothing: the system is as the last check left it.
    if (!sent_) return {};
    return check();
  }

 private:
  // -------------------------------------------------------------------------- helpers
  uint32_t pick(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
  // pick(100) gives 0 to 99, so chance(15) is true for the 15 values 0 to 14.
  bool chance(int percent) { return pick(100) < static_cast<uint32_t>(percent); }
  template <class T>
  const T* any(const std::vector<T>& v) {
    // Points into the given vector, so the vector must outlive the use and must not be changed
    // meanwhile. An empty vector gives null and uses up no random draw.
    return v.empty() ? nullptr : &v[pick(static_cast<uint32_t>(v.size()))];
  }
  // Gives the ids in ascending order, since the lots are a map; a given seed therefore picks the
  // same lot in each run.
  std::vector<int64_t> lots_where(const std::function<bool(const Lot&)>& f) const {
    std::vector<int64_t> out;
    for (const auto& [id, l] : m_.lots)
      if (f(l)) out.push_back(id);
    return out;
  }
  bool full() const {
    std::size_t live = 0;
    // The comparison counts as 1 or 0, so this adds up the lots that have stock.
    for (const auto& [id, c] : m_.stocks()) live += c > 0;
    return live >= kMaxLiveLots || m_.lots.size() >= kMaxLots;
  }
  // A lot for a use: mostly one with stock, now and then any (whose use is refused).
  const int64_t* target(const std::vector<int64_t>& lots) {
    std::vector<int64_t> stocked;
    for (int64_t id : lots)
      if (m_.stock(id) > 0) stocked.push_back(id);
    // With nothing in stock, or one time in five, the choice falls on the whole list, which is how
    // refusals of drained lots get tried. An empty list gives null.
    if (stocked.empty() || chance(20)) return any(lots);
    // The chosen id is copied to a member because the local vector ends with the call. The pointer
    // returned holds good until the next call of target.
    picked_ = stocked[pick(static_cast<uint32_t>(stocked.size()))];
    return &picked_;
  }
  // Taken just before a command, so that the placements it opens can be recognized by their higher
  // ids. An empty table gives 0.
  int64_t max_placement() { return std::max<int64_t>(0, env_.scalar("SELECT COALESCE(MAX(id), 0) FROM lot_storage")); }

  // A call whose success or refusal the model predicted.
  std::string expect(const char* what, bool succeeds, const commands::Value& r) {
    // Set for a refusal as well: check() then runs and shows that the refused command changed
    // nothing.
    sent_ = true;
    log_ << "  " << what << (succeeds ? "" : " (expected refusal)") << " -> "
         << (r ? "ok" : "refused: " + r.error().dump()) << "\n";
    // Both directions count as faults: a refusal the model did not foresee, and a success where it
    // foresaw a refusal. The caller updates the model only after this returns empty.
    if (succeeds && !r) return fmt::format("{} was refused: {}", what, r.error().dump());
    if (!succeeds && r) return fmt::format("{} succeeded though the model refuses it: {}", what, r->dump());
    return {};
  }
  // The placements a call opened (ids above `before`) must be the ones the model expects, in order.
  std::string adopt_placements(int64_t before, const std::vector<Placement>& expected) {
    std::vector<Placement> got;
    auto c = env_.db.state->pool->acquire();
    auto rows = (*c)->query(
        "SELECT id, lot_id, storage_unit_id, quantity FROM lot_storage WHERE id > ? ORDER BY id",
        [](const db::Row& r) -> DbResult<Placement> {
          return Placement{r.int64(0), r.int64(1), r.int64(2), cents(r.real(3)), true, ""};
        },
        before);
    if (!rows) return "reading the new placements failed";
    got = *rows;
    // Comparing the sizes first keeps expected[i] within range in the loop below.
    if (got.size() != expected.size())
      return fmt::format("{} placements opened, the model expects {}", got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].lot != expected[i].lot || got[i].unit != expected[i].unit || got[i].q != expected[i].q)
        return fmt::format("placement {} opened for lot {} in unit {} of {}, the model expects lot {} unit {} of {}",
                           got[i].id, got[i].lot, got[i].unit, kg(got[i].q), expected[i].lot, expected[i].unit,
                           kg(expected[i].q));
      // The model takes over the row with the id the database gave it; the expected placements
      // carry id 0, as the id cannot be known beforehand.
      m_.places[got[i].id] = got[i];
    }
    return {};
  }
  // A lot may leave its delivery only when nothing but its receipt names it.
  bool removable(const Lot& l) const {
    // Placements do not stand in the way, they go with the lot. A use, an incident, a quality
    // control, a recall or a recorded status change does.
    return !m_.has_moves_besides(l.id, 'D') && l.incident_rows == 0 && l.controls.empty() && l.recalls == 0 &&
           !l.history;
  }
  // Removes the lot with its movements and placements. The lists of deliveries and batches are
  // left to the caller, who knows which of them names the lot.
  void drop_lot(int64_t id) {
    std::erase_if(m_.moves, [&](const Move& m) { return m.lot == id; });
    std::erase_if(m_.places, [&](const auto& p) { return p.second.lot == id; });
    m_.lots.erase(id);
  }

  // ---------------------------------------------------------------------------- steps
  std::string receive() {
    if (full()) return {};
    const int lines = 1 + static_cast<int>(pick(3));
    std::vector<rx::J> items;
    struct Line {
      std::string number;
      int64_t food;
      Cents accepted;
      std::string expiry;
    };
    std::vector<Line> made;
    for (int i = 0; i < lines; ++i) {
      const bool flour = chance(55);
      // Draws 1.00 to 9.99.
      const Cents received = 100 + pick(900);
      Cents accepted = received;
      // Of ten values, 0 and 1 refuse the line in full, 2 to 4 accept a part and the other five
      // accept all. The partial amount runs from 0.01 to 0.01 below the received quantity, so it
      // is never all of it.
      const uint32_t k = pick(10);
      if (k < 2)
        accepted = 0;
      else if (k < 5)
        accepted = 1 + pick(static_cast<uint32_t>(received - 1));
      // The serial number never repeats within a world, so the lot can be found by its number
      // after the delivery is stored.
      const std::string number = fmt::format("R{:04}", ++serial_);
      rx::J line = rx::line(
          number, rx::food(flour ? "8001" : "8002", flour ? "Farina" : "Latte", flour ? flour_ : milk_), kg(received),
          kg(accepted), accepted == received ? std::vector<rx::J>{} : std::vector<rx::J>{rx::issue(rx::kTypeDamaged)});
      // Up to 40 days ahead, so some lots fall inside the 21 days of the dashboard's expiry alert
      // and others outside.
      const std::string expiry = day_after(today_, 1 + static_cast<int>(pick(40)));
      line["expiration_date"] = expiry;
      items.push_back(line);
      made.push_back({number, flour ? flour_ : milk_, accepted, expiry});
    }
    const std::string doc_number = fmt::format("DDT-{}", serial_);
    auto r = env_.call("receive_delivery", Json{{"data", rx::delivery(items, doc_number)}});
    if (auto f = expect("receive", true, r); !f.empty()) return f;
    const int64_t doc = env_.scalar("SELECT id FROM delivery_documents WHERE document_number = ?", doc_number);
    // The entry is made even when each line was refused. Such a delivery keeps an empty list, and
    // edit_delivery passes it over.
    auto& lots = m_.deliveries[doc];
    for (const auto& l : made) {
      // A line refused in full creates no lot, so there is no id to look up for it.
      if (l.accepted == 0) continue;
      Lot lot;
      lot.id = env_.scalar("SELECT id FROM lots WHERE number = ?", l.number);
      lot.number = l.number;
      lot.food = l.food;
      lot.expiry = l.expiry;
      lot.doc = doc;
      m_.lots[lot.id] = lot;
      // Only the accepted part enters the stock: 5.00 received with 3.00 accepted books 3.00.
      m_.moves.push_back({lot.id, l.accepted, 'D', doc});
      lots.push_back(lot.id);
    }
    log_ << "  received " << made.size() << " lines in document " << doc << "\n";
    return {};
  }

  // The delivery as the page shows it; its lines of lots.
  Json listed(int64_t doc) {
    // Goes through the command instead of reading the tables, so the edit sends back the same JSON
    // the system gave out. An unknown document gives a null value.
    for (auto& d : env_.ok("get_deliveries"))
      if (d["document"]["id"] == doc) return d;
    return Json();
  }

  std::string edit_delivery() {
    std::vector<int64_t> docs;
    for (const auto& [doc, lots] : m_.deliveries)
      if (!lots.empty()) docs.push_back(doc);
    const int64_t* doc = any(docs);
    if (!doc) return {};
    Json d = listed(*doc);
    if (d.is_null()) return "a delivery of the model is not listed";
    Json items = Json::array();
    bool refused = false;
    std::map<int64_t, Cents> accepted;
    std::vector<int64_t> removed;
    // Each item is a copy: it is changed and put into a new list, and a removed lot is simply not
    // put there.
    for (auto item : d["items"]) {
      if (item["lot_id"].is_null() || item["lot_id"] == 0) continue;  // a line refused in full stays as it is
      const int64_t lot = item["lot_id"];
      if (!m_.lots.contains(lot)) return fmt::format("the delivery lists lot {} the model does not know", lot);
      // At least one lot of the document stays: with three lots no more than two can be taken out
      // in one edit.
      if (removed.size() + 1 < m_.deliveries[*doc].size() && chance(15)) {
        removed.push_back(lot);
        // A single lot that cannot be removed makes the whole edit a refusal, including the
        // changes to its other lines.
        if (!removable(m_.lots[lot])) refused = true;
        continue;
      }
      Cents a = cents(item["accepted_quantity"].get<double>());
      if (chance(60)) {
        // Accepted minus stock is what has been used. The first choice stays near that limit: with
        // 8.00 accepted and 5.00 in stock, 3.00 is used and the new quantity falls between 2.75
        // and 3.24. The second choice lowers the quantity or keeps it, and the third raises it by
        // up to 5.00.
        const Cents used = a - m_.stock(lot);
        const uint32_t k = pick(3);
        a = k == 0   ? std::max<Cents>(1, used + static_cast<Cents>(pick(50)) - 25)  // around what was used
            : k == 1 ? std::max<Cents>(1, a - static_cast<Cents>(pick(static_cast<uint32_t>(a))))
                     : a + 1 + pick(500);
        // Accepting less than was already used would leave the lot below 0, so the system has to
        // refuse it.
        if (a < used) refused = true;
      }
      // Received must not be less than accepted, so it grows along when the accepted quantity was
      // raised above it.
      const Cents received = std::max(a, cents(item["received_quantity"].get<double>()));
      item["received_quantity"] = kg(received);
      item["controlled_quantity"] = kg(received);
      item["accepted_quantity"] = kg(a);
      // Outcome and issues are set again from the new quantities, so the line stays consistent: an
      // issue is given exactly when a part was not accepted.
      item["outcome"] = a == received ? "accepted" : "partially_accepted";
      item["issues"] = a == received ? Json::array() : Json::array({rx::issue(rx::kTypeDamaged)});
      accepted[lot] = a;
      items.push_back(item);
    }
    d["items"] = items;
    auto r = env_.call("update_delivery", Json{{"data", d}});
    if (auto f = expect("update_delivery", !refused, r); !f.empty()) return f;
    // A refused edit must leave every line as it was, so the removals and quantities gathered
    // above are dropped.
    if (refused) return {};
    for (int64_t lot : removed) {
      drop_lot(lot);
      std::erase(m_.deliveries[*doc], lot);
    }
    // The receipt is changed in place and no correcting movement is added. The stock and the limit
    // for later placements follow, as both are summed from the moves.
    for (auto& mv : m_.moves)
      if (mv.kind == 'D' && accepted.contains(mv.lot)) mv.q = accepted[mv.lot];
    return {};
  }

  std::string delete_line() {
    std::vector<int64_t> lots = lots_where([](const Lot& l) { return !l.internal; });
    const int64_t* lot = any(lots);
    if (!lot) return {};
    // A copy, because drop_lot erases the map entry while the document and lot ids are still
    // needed afterwards.
    const Lot l = m_.lots[*lot];
    const bool ok = removable(l);
    auto r = env_.call("delete_lot_from_delivery", Json{{"deliveryDocumentId", l.doc}, {"lotId", l.id}});
    if (auto f = expect("delete_lot_from_delivery", ok, r); !f.empty()) return f;
    if (ok) {
      drop_lot(l.id);
      std::erase(m_.deliveries[l.doc], l.id);
    }
    return {};
  }

  // Places a received lot anew: keeps some of its open placements, adds others.
  std::string place() {
    std::vector<int64_t> lots = lots_where([](const Lot& l) { return !l.internal; });
    const int64_t* lot = any(lots);
    if (!lot) return {};
    // The limit for placing is the accepted quantity of the receipt, not the present stock: a lot
    // of 8.00 of which 3.00 was used may still be placed for 8.00.
    Cents received = 0;
    for (const auto& mv : m_.moves)
      if (mv.lot == *lot && mv.kind == 'D') received += mv.q;
    Json list = Json::array();
    std::vector<std::pair<int64_t, Cents>> wanted;  // unit, quantity
    Cents sum = 0;
    // Each open placement has an even chance of being named again with the same unit and quantity,
    // which is how the command recognizes the ones to keep.
    for (const auto& [id, p] : m_.places)
      if (p.lot == *lot && p.open && chance(50)) {
        wanted.emplace_back(p.unit, p.q);
        sum += p.q;
      }
    const int extra = static_cast<int>(pick(3));
    for (int i = 0; i < extra; ++i) {
      // Each of up to two additions may be as large as the whole receipt, so the sum often goes
      // over it and the refusal is tried as well.
      const Cents q = 1 + pick(static_cast<uint32_t>(std::max<Cents>(1, received)));
      wanted.emplace_back(1 + pick(kUnits), q);
      sum += q;
    }
    // An empty list would not say which lot is meant. One entry with unit 0 and quantity 0 names
    // the lot and asks for no placement at all.
    if (wanted.empty())
      list.push_back({{"id", 0},
                      {"lot_id", *lot},
                      {"storage_unit_id", 0},
                      {"quantity", 0},
                      {"start_date", ""},
                      {"end_date", nullptr}});
    for (auto [unit, q] : wanted)
      list.push_back({{"id", 0},
                      {"lot_id", *lot},
                      {"storage_unit_id", unit},
                      {"quantity", kg(q)},
                      {"start_date", ""},
                      {"end_date", nullptr}});
    const bool ok = sum <= received;
    const int64_t before = max_placement();
    auto r = env_.call("set_lot_storage", Json{{"lotStorage", list}});
    if (auto f = expect("set_lot_storage", ok, r); !f.empty()) return f;
    if (!ok) return {};
    // The open placements the list names again (same unit, same quantity) stay; the others go.
    std::vector<Placement> added;
    // Each open placement can answer for one wanted entry only. If unit 2 with 3.00 is wanted
    // twice and one such placement is open, the first entry keeps it and the second is expected as
    // new.
    std::set<int64_t> kept;
    for (auto [unit, q] : wanted) {
      bool found = false;
      for (const auto& [id, p] : m_.places)
        if (p.lot == *lot && p.open && !kept.contains(id) && p.unit == unit && p.q == q) {
          kept.insert(id);
          found = true;
          break;
        }
      if (!found) added.push_back({0, *lot, unit, q, true, ""});
    }
    // Closed placements stay in the model, since an incident may still name them and open them
    // again when it is deleted.
    std::erase_if(m_.places,
                  [&](const auto& e) { return e.second.lot == *lot && e.second.open && !kept.contains(e.first); });
    return adopt_placements(before, added);
  }

  // Lots the automatic choice takes from, first expiring first.
  std::vector<int64_t> fefo(int64_t food) const {
    std::vector<int64_t> out;
    // Lots that are not active or have no stock are left out, so the automatic choice never meets
    // them.
    for (const auto& [id, l] : m_.lots)
      if (l.food == food && l.status == kActive && m_.stock(id) > 0) out.push_back(id);
    std::sort(out.begin(), out.end(), [&](int64_t a, int64_t b) {
      const auto& x = m_.lots.at(a);
      const auto& y = m_.lots.at(b);
      // Lots that expire on the same day are ordered by number. Without this second key the order
      // would be undefined, and so would the lots the model expects to be used.
      return std::tie(x.expiry, x.number) < std::tie(y.expiry, y.number);
    });
    return out;
  }

  std::string produce(bool manual) {
    // The total number of lots is the limit here; how many have stock is not asked, because a
    // production also uses stock up.
    if (m_.lots.size() >= kMaxLots) return {};
    // Gives 0.50 to 3.00 in steps of 0.50, so that the milk, half of it, is still a whole number
    // of hundredths: 0.50 needs 0.25.
    const Cents quantity = 50 * (1 + pick(6));
    const std::vector<std::pair<int64_t, Cents>> needs = {{flour_, quantity}, {milk_, quantity / 2}};
    std::vector<std::pair<int64_t, Cents>> takes;  // lot, quantity
    bool ok = true;
    Json selected = Json::array();
    for (auto [food, need] : needs) {
      if (manual) {
        std::vector<int64_t> lots = lots_where([&](const Lot& l) { return l.food == food; });
        const int64_t* lot = target(lots);
        // With no lot of this food at all the request is still sent, without a selection for it,
        // and must be refused.
        if (!lot) {
          ok = false;
          continue;
        }
        selected.push_back({{"food_id", food}, {"quantity", kg(need)}, {"lot_id", *lot}});
        // In a manual choice the one selected lot has to cover the whole need by itself; the rest
        // is not taken from another lot.
        if (m_.lots[*lot].status != kActive || m_.stock(*lot) < need) ok = false;
        takes.emplace_back(*lot, need);
      } else {
        Cents rest = need;
        // Example: a need of 2.00 with lots of 1.50 and 3.00 in this order takes 1.50 from the
        // first and 0.50 from the second. Something left over after the last lot means a refusal.
        for (int64_t lot : fefo(food)) {
          if (rest == 0) break;
          const Cents t = std::min(rest, m_.stock(lot));
          takes.emplace_back(lot, t);
          rest -= t;
        }
        if (rest > 0) ok = false;
      }
    }
    const int64_t unit = 1 + pick(kUnits);
    const std::string expiry = day_after(today_, 1 + static_cast<int>(pick(40)));
    Json req = {{"recipe_id", recipe_},           {"food_type", "alimento"},  {"food_name", ""},
                {"quantity", kg(quantity)},       {"unit_of_measure_id", 1},  {"production_date", today_},
                {"expiration_date", expiry},      {"status_id", 1},           {"storage_unit_id", unit},
                {"manual_lot_selection", manual}, {"selected_lots", selected}};
    // Read before the call, so that the placement of the output lot can be told from the older
    // ones.
    const int64_t before = max_placement();
    auto r = env_.call("execute_production", Json{{"request", req}});
    if (auto f = expect(manual ? "execute_production (manual)" : "execute_production", ok, r); !f.empty()) return f;
    if (!ok) return {};
    Lot lot;
    // Ids and number of the output lot are chosen by the system, so they come from its answer; the
    // quantities booked below come from the model.
    lot.id = (*r)["output_lot_id"];
    lot.number = (*r)["output_lot_number"];
    lot.batch = (*r)["batch_id"];
    lot.food = env_.scalar("SELECT food_id FROM lots WHERE id = ?", lot.id);
    lot.internal = true;
    lot.expiry = expiry;
    m_.lots[lot.id] = lot;
    m_.batches.push_back(lot.batch);
    m_.moves.push_back({lot.id, quantity, 'O', lot.batch});
    // The inputs are booked under the same batch as the output, which is how delete_production
    // finds them again.
    for (auto [source, q] : takes) m_.moves.push_back({source, -q, 'P', lot.batch});
    // The whole output is expected as one placement in the chosen unit.
    return adopt_placements(before, {{0, lot.id, unit, quantity, true, ""}});
  }

  std::string delete_production() {
    const int64_t* batch = any(m_.batches);
    if (!batch) return {};
    // Copied, because erasing the batch from the vector at the end would change what the pointer
    // refers to.
    const int64_t b = *batch;
    int64_t out = 0;
    for (const auto& [id, l] : m_.lots)
      if (l.internal && l.batch == b) out = id;
    if (!m_.lots.contains(out)) return fmt::format("the output lot of production {} is missing", b);
    const Lot& l = m_.lots.at(out);
    // A production can be undone while its output is untouched: any use, quality control, recall
    // or incident of the output lot makes it a refusal.
    const bool ok = !m_.has_moves_besides(out, 'O') && l.controls.empty() && l.recalls == 0 && l.incident_rows == 0;
    auto r = env_.call("delete_production", Json{{"productionId", b}});
    if (auto f = expect("delete_production", ok, r); !f.empty()) return f;
    if (!ok) return {};
    // Erasing the input movements gives the quantities back to the lots they were taken from. The
    // output's own movement goes with drop_lot below.
    std::erase_if(m_.moves, [&](const Move& mv) { return mv.kind == 'P' && mv.tag == b; });
    drop_lot(out);
    std::erase(m_.batches, b);
    return {};
  }

  std::string quality_control() {
    std::vector<int64_t> lots = lots_where([](const Lot& l) { return l.internal; });
    const int64_t* lot = target(lots);
    if (!lot) return {};
    const Cents stock = m_.stock(*lot);
    // Runs from 0.01 to 0.20 above the stock: with 3.00 in stock a draw of 3.01 to 3.20 must be
    // refused.
    const Cents controlled = 1 + pick(static_cast<uint32_t>(std::max<Cents>(1, stock) + 20));
    const uint32_t k = pick(3);
    // The third choice can also draw 0. The outcome is therefore derived from the quantities and
    // not from the choice, and 0 accepted always reads as rejected.
    const Cents accepted = k == 0 ? controlled : k == 1 ? 0 : pick(static_cast<uint32_t>(controlled));
    const std::string outcome = accepted == controlled ? "accepted" : accepted == 0 ? "rejected" : "partially_accepted";
    Json issues = Json::array();
    if (outcome != "accepted")
      issues.push_back({{"id", 0},
                        {"issue_type_id", 1},
                        {"description", "muffa"},
                        {"affected_quantity", kg(controlled - accepted)},
                        {"corrective_action", nullptr}});
    Json entry = {{"id", 0},
                  {"lot_id", *lot},
                  {"controlled_quantity", kg(controlled)},
                  {"accepted_quantity", kg(accepted)},
                  {"outcome", outcome},
                  {"issues", issues}};
    Json qc = {{"id", 0},
               {"protocol_number", fmt::format("QC-{}", ++serial_)},
               {"inspector_user_id", user_},
               {"inspection_date", today_},
               {"notes", nullptr},
               {"lots", Json::array({entry})}};
    // A drained lot cannot be controlled, and no more can be controlled than is there.
    const bool ok = stock > 0 && controlled <= stock;
    auto r = env_.call("create_qc", Json{{"data", qc}});
    if (auto f = expect("create_qc", ok, r); !f.empty()) return f;
    if (!ok) return {};
    // The world is the only user of its database, so the highest id belongs to the entry just
    // created.
    const int64_t id = env_.scalar("SELECT MAX(id) FROM quality_control_lots");
    m_.lots[*lot].controls.emplace_back(id, outcome != "accepted");
    // What was controlled but not accepted leaves the stock as waste. A control of 2.00 with 1.50
    // accepted takes 0.50; the part not controlled is untouched.
    if (controlled > accepted) m_.moves.push_back({*lot, -(controlled - accepted), 'Q', id});
    return {};
  }

  std::string sell() {
    std::vector<int64_t> lots = lots_where([](const Lot& l) { return l.internal; });
    const int64_t* lot = target(lots);
    if (!lot) return {};
    const Cents stock = m_.stock(*lot);
    // Reaches up to 0.10 above the stock, so selling too much is tried now and then.
    const Cents q = 1 + pick(static_cast<uint32_t>(std::max<Cents>(1, stock) + 10));
    // Quarantined, blocked and recalled lots cannot be sold, however much stock they have.
    const bool ok = m_.lots[*lot].status == kActive && q <= stock;
    Json sale = {{"customer_id", rx::kCustomer},
                 {"document_number", fmt::format("FT {}", ++serial_)},
                 {"sale_date", today_},
                 {"items", Json::array({{{"lot_id", *lot}, {"quantity", kg(q)}, {"unit_of_measure_id", 1}}})}};
    auto r = env_.call("create_sale", Json{{"data", sale}});
    if (auto f = expect("create_sale", ok, r); !f.empty()) return f;
    if (ok) m_.moves.push_back({*lot, -q, 'S', 0});
    return {};
  }

  std::string recall() {
    // A recall starts from a quality control that did not accept everything, so lots without one
    // are not offered.
    std::vector<int64_t> lots = lots_where([](const Lot& l) {
      return std::any_of(l.controls.begin(), l.controls.end(), [](const auto& c) { return c.second; });
    });
    const int64_t* lot = any(lots);
    if (!lot) return {};
    Lot& l = m_.lots[*lot];
    int64_t entry = 0;
    // Takes the latest such entry, as the controls are kept in the order they were made.
    for (const auto& [id, bad] : l.controls)
      if (bad) entry = id;
    static const char* kinds[] = {"recalled", "quarantined", "blocked"};
    const std::string what = kinds[pick(3)];
    auto r = env_.call("create_recall", Json{{"data",
                                              {{"qc_lot_id", entry},
                                               {"lot_id", l.id},
                                               {"consequence", what},
                                               {"reason", "Listeria"},
                                               {"authority_notified", true}}}});
    if (auto f = expect(("create_recall " + what).c_str(), true, r); !f.empty()) return f;
    const int64_t recall = env_.scalar("SELECT MAX(id) FROM recalls");
    const int64_t status = what == "recalled" ? kRecalled : what == "quarantined" ? kQuarantined : kBlocked;
    // A recalled lot stays recalled: a later quarantine or block is accepted and linked to the
    // lot, but does not change its status.
    if (!(l.status == kRecalled && status != kRecalled)) {
      l.status = status;
      l.history = true;
    }
    ++l.recalls;
    // A recall empties the lot with one movement of all that is left; quarantine and block leave
    // the stock alone. An empty lot gets no movement.
    if (status == kRecalled && m_.stock(l.id) > 0) m_.moves.push_back({l.id, -m_.stock(l.id), 'R', recall});
    return {};
  }

  std::string reopen() {
    // Active lots with a past status change and recalled lots are offered on purpose, to try the
    // refusals too.
    std::vector<int64_t> lots =
        lots_where([](const Lot& l) { return l.internal && (l.status != kActive || l.history); });
    const int64_t* lot = any(lots);
    if (!lot) return {};
    Lot& l = m_.lots[*lot];
    // Quarantine and block can be lifted, a recall cannot.
    const bool ok = l.status == kQuarantined || l.status == kBlocked;
    auto r = env_.call("reopen_lot", Json{{"lotId", l.id}, {"reason", "Analisi negative"}});
    if (auto f = expect("reopen_lot", ok, r); !f.empty()) return f;
    if (ok) {
      l.status = kActive;
      // The recall links go, while the history mark stays.
      l.recalls = 0;
    }
    return {};
  }

  std::string incident() {
    const int64_t unit = 1 + pick(kUnits);
    // A copy made before the command: the amounts moved and thrown away are those the placements
    // held at that moment.
    const auto held = m_.held();
    Json transfers = Json::array(), wastes = Json::array();
    std::vector<Placement> added;
    Incident inc;
    bool ok = true;
    std::vector<std::pair<int64_t, Cents>> written;  // placement, quantity
    for (const auto& [id, p] : m_.places) {
      if (!p.open || p.unit != unit) continue;
      const Cents h = held.at(id);
      // Of four values, 0 writes the placement off, 1 transfers it and the other two leave it out
      // of the incident.
      const uint32_t k = pick(4);
      if (h == 0) {
        // Nothing left in it: offering it now and then is refused.
        if (pick(10) == 0) {
          wastes.push_back({{"lot_storage_id", id}});
          ok = false;
        }
        continue;
      }
      if (k == 0) {
        wastes.push_back({{"lot_storage_id", id}});
        // What is thrown away is what the placement still holds, which can be less than what was
        // placed there.
        written.emplace_back(id, h);
      } else if (k == 1) {
        // Half of the transfers are split in two shares of at least 0.01 each, which together make
        // up the held quantity. When it is not split the second share is 0 and is skipped below.
        const Cents first = h > 1 && chance(50) ? 1 + pick(static_cast<uint32_t>(h - 1)) : h;
        for (Cents share : {first, h - first}) {
          if (share == 0) continue;
          // Never gives the origin itself: from unit 2 the draws 0 and 1 lead to units 3 and 1,
          // from unit 3 to units 1 and 2.
          const int64_t to = 1 + (unit + pick(kUnits - 1)) % kUnits;
          transfers.push_back({{"lot_storage_id", id}, {"quantity", kg(share)}, {"to_device", to}});
          added.push_back({0, p.lot, to, share, true, ""});
        }
        // Noted once per placement, even when it was split over two transfers, because it is
        // closed only once.
        inc.sources.push_back(id);
      }
    }
    if (transfers.empty() && wastes.empty()) return {};
    // Turns the serial number into a distinct minute: 1500 gives 2026-01-02T01:00. Incidents need
    // different dates, since the date tells which incident closed a placement.
    inc.date = fmt::format("2026-01-{:02}T{:02}:{:02}", 1 + serial_ / 1440 % 28, serial_ / 60 % 24, serial_ % 60);
    ++serial_;
    Json data = {{"reporting_type", 2},        {"date", inc.date},
                 {"operator_id", user_},       {"origin_storage_id", unit},
                 {"detected_temperature", 12}, {"corrective_actions", "transfer_food_action"},
                 {"transfers", transfers},     {"wastes", wastes}};
    const int64_t before = max_placement();
    auto r = env_.call("save_temperature_incident", Json{{"data", data}});
    if (auto f = expect("save_temperature_incident", ok, r); !f.empty()) return f;
    if (!ok) return {};
    inc.id = env_.scalar("SELECT MAX(id) FROM temperature_incidents");
    // The sources are closed whole; what they held lives on in the placements opened at the
    // destinations, so no movement is booked for them.
    for (int64_t id : inc.sources) {
      m_.places[id].open = false;
      m_.places[id].end = inc.date;
      ++m_.lots[m_.places[id].lot].incident_rows;
    }
    for (auto [id, q] : written) {
      m_.places[id].open = false;
      m_.places[id].end = inc.date;
      const int64_t lot = m_.places[id].lot;
      ++m_.lots[lot].incident_rows;
      // Only a write-off changes the stock.
      m_.moves.push_back({lot, -q, 'I', inc.id});
      inc.wasted.push_back(id);
    }
    // The new placements are compared in the order the transfers were sent, so added must be
    // filled in that same order.
    if (auto f = adopt_placements(before, added); !f.empty()) return f;
    for (const auto& [id, p] : m_.places)
      if (id > before) inc.opened.push_back(id);
    m_.incidents.push_back(inc);
    return {};
  }

  std::string delete_incident() {
    if (m_.incidents.empty()) return {};
    const std::size_t i = pick(static_cast<uint32_t>(m_.incidents.size()));
    // A copy, since the entry is erased from the vector at the end.
    const Incident inc = m_.incidents[i];
    bool ok = true;
    // The transfers can be taken back only while each placement they opened is still open. One
    // that a later incident closed, or that a new placing of the lot replaced, makes the deletion
    // a refusal.
    for (int64_t id : inc.opened)
      if (!m_.places.contains(id) || !m_.places[id].open) ok = false;
    auto r = env_.call("remove_temperature_incident", Json{{"id", inc.id}, {"userId", user_}});
    if (auto f = expect("remove_temperature_incident", ok, r); !f.empty()) return f;
    if (!ok) return {};
    for (int64_t id : inc.opened) m_.places.erase(id);
    for (const auto& list : {inc.sources, inc.wasted})
      for (int64_t id : list) {
        auto it = m_.places.find(id);
        if (it == m_.places.end()) continue;
        // The date shows that this incident is still the one that closed the placement; otherwise
        // it stays closed.
        if (it->second.end == inc.date) it->second.open = true;
        --m_.lots[it->second.lot].incident_rows;
      }
    // Brings the stock that was thrown away back, by removing its movements.
    std::erase_if(m_.moves, [&](const Move& mv) { return mv.kind == 'I' && mv.tag == inc.id; });
    m_.incidents.erase(m_.incidents.begin() + static_cast<std::ptrdiff_t>(i));
    return {};
  }

  // ---------------------------------------------------------------------------- checks
  std::string check() {
    // Each lot's stock (the signed sum of its movements), never below 0, and its status.
    const auto model_stock = m_.stocks();
    // Gives 0 for a lot the model does not know, so a stray row leads to a reported difference and
    // not to an exception.
    auto stock_of = [&](int64_t lot) { return model_stock.count(lot) ? model_stock.at(lot) : Cents{0}; };
    struct Row {
      int64_t id;
      double stock;
      int64_t status;
    };
    std::vector<Row> rows;
    {
      // The connection is held only inside these braces and is released before the commands below
      // are sent.
      auto c = env_.db.state->pool->acquire();
      auto read = (*c)->query(
          "SELECT l.id, (SELECT COALESCE(SUM(CASE WHEN m.movement_type IN ('incoming','production_output','return',"
          "'adjustment') THEN m.quantity WHEN m.movement_type IN ('sale','production_input','waste') THEN -m.quantity "
          "ELSE 0 END), 0.0) FROM inventory_movements m WHERE m.lot_id = l.id), l.status_id FROM lots l",
          [](const db::Row& r) -> DbResult<Row> {
            return Row{r.int64(0), r.real(1), r.int64(2)};
          });
      if (!read) return "reading the stocks failed";
      rows = std::move(*read);
    }
    for (const auto& r : rows) {
      // The database sums doubles, so a drained lot may stand a tiny fraction below 0; real
      // deficits are at least 0.01.
      if (r.stock < -1e-6) return fmt::format("lot {} stands at {}", r.id, r.stock);
      // Comes before the comparisons, since at() below throws for a lot that is not in the model.
      if (!m_.lots.contains(r.id)) return fmt::format("lot {} exists, the model has none", r.id);
      if (cents(r.stock) != stock_of(r.id))
        return fmt::format("lot {} has {}, the model {}", r.id, r.stock, kg(stock_of(r.id)));
      if (r.status != m_.lots.at(r.id).status)
        return fmt::format("lot {} has status {}, the model {}", r.id, r.status, m_.lots.at(r.id).status);
    }
    // Each row was found in the model above, so equal counts also show that no lot of the model is
    // missing from the database.
    if (rows.size() != m_.lots.size()) return fmt::format("{} lots, the model {}", rows.size(), m_.lots.size());

    // What each unit holds: the by-unit view against the model, never more than a lot has.
    const auto held = m_.held();
    auto open_sums = m_.open_sums();
    // The lookup adds a 0 for a lot without open placements, which is why the map is not const.
    auto open_sum = [&](int64_t lot) { return open_sums[lot]; };
    // Collects what all units show of each lot, so that it can be compared with the lot's whole
    // stock after the loop.
    std::map<int64_t, Cents> shown;
    for (int unit = 1; unit <= kUnits; ++unit) {
      std::map<int64_t, Cents> expected, got;
      for (const auto& [id, p] : m_.places)
        if (p.open && p.unit == unit && held.at(id) > 0) expected[id] = held.at(id);
      for (const auto& row : env_.ok("get_lot_storage_by_storage_id", {{"storageId", unit}})) {
        const int64_t id = row["lot_storage_id"];
        got[id] = cents(row["stored_quantity"].get<double>());
        shown[row["lot_id"].get<int64_t>()] += got[id];
        // This figure is for the whole lot, not for the unit: with 5.00 in stock and open
        // placements of 3.00 and 4.00 it is 5.00 in either unit.
        if (cents(row["allocated_quantity"].get<double>()) !=
            std::min(stock_of(row["lot_id"]), open_sum(row["lot_id"])))
          return fmt::format("unit {}: lot {} allocated {}", unit, row["lot_id"].dump(),
                             row["allocated_quantity"].dump());
      }
      // Whole maps are compared, so a placement that is missing, one too many or one that holds
      // nothing is found as well as a wrong quantity.
      if (got != expected) {
        std::string g, e;
        for (auto [id, q] : got) g += fmt::format(" {}:{}", id, kg(q));
        for (auto [id, q] : expected) e += fmt::format(" {}:{}", id, kg(q));
        return fmt::format("unit {} shows{}; the model{}", unit, g, e);
      }
    }
    for (auto [lot, q] : shown)
      if (q > stock_of(lot))
        return fmt::format("lot {} is shown in units for {}, it has {}", lot, kg(q), kg(stock_of(lot)));

    // The placement view of the received lots.
    for (const auto& row : env_.ok("get_lot_storage")) {
      const int64_t lot = row["lot_id"];
      const Cents stock = stock_of(lot), sum = open_sum(lot);
      // The two figures share out the stock: 8.00 in stock with 5.00 placed gives 5.00 allocated
      // and 3.00 to allocate. After 4.00 has been used they become 4.00 and 0, not a negative
      // remainder.
      if (cents(row["allocated_quantity"].get<double>()) != std::min(stock, sum) ||
          cents(row["quantity_to_allocate"].get<double>()) != std::max<Cents>(0, stock - sum))
        return fmt::format("the placement view gives lot {} allocated {} to allocate {}; the model {} and {}", lot,
                           row["allocated_quantity"].dump(), row["quantity_to_allocate"].dump(),
                           kg(std::min(stock, sum)), kg(std::max<Cents>(0, stock - sum)));
      if (!row["lot_storage_id"].is_null() &&
          cents(row["stored_quantity"].get<double>()) != held.at(row["lot_storage_id"].get<int64_t>()))
        return fmt::format("the placement view gives placement {} {}", row["lot_storage_id"].dump(),
                           row["stored_quantity"].dump());
    }

    // The warehouse situation: received lots by food.
    std::map<int64_t, std::array<Cents, 3>> by_food;
    for (const auto& mv : m_.moves) {
      const Lot& l = m_.lots.at(mv.lot);
      if (l.internal) continue;
      // The three figures are what came in, what went out as a positive number, and the difference
      // between them.
      auto& f = by_food[l.food];
      if (mv.q > 0)
        f[0] += mv.q;
      else
        f[1] -= mv.q;
      f[2] += mv.q;
    }
    // The bare lookup makes sure that each food with a received lot has a row, even if its figures
    // are all 0.
    for (const auto& [id, l] : m_.lots)
      if (!l.internal) by_food[l.food];
    std::map<int64_t, std::array<Cents, 3>> situation;
    for (const auto& row : env_.ok("get_warehouse_situation"))
      situation[row["food_id"]] = {cents(row["quantity_in"].get<double>()), cents(row["quantity_out"].get<double>()),
                                   cents(row["quantity_available"].get<double>())};
    if (situation != by_food) return "the warehouse situation differs from the model";

    // The production warehouse: produced lots by food.
    struct Produced {
      int64_t lots = 0;
      Cents total = 0;
      std::string next;
      bool operator==(const Produced&) const = default;
    };
    std::map<int64_t, Produced> produced, listed;
    for (const auto& [id, l] : m_.lots) {
      if (!l.internal) continue;
      auto& p = produced[l.food];
      // Drained lots count here as well, while the next expiry below looks at lots with stock
      // only.
      ++p.lots;
      p.total += stock_of(id);
      if (stock_of(id) > 0 && (p.next.empty() || l.expiry < p.next)) p.next = l.expiry;
    }
    for (const auto& row : env_.ok("get_production_warehouse"))
      listed[row["food_id"]] = {
          row["lots_count"], cents(row["total_quantity"].get<double>()),
          row["next_expiration"].is_null() ? std::string() : row["next_expiration"].get<std::string>()};
    if (listed != produced) return "the production warehouse differs from the model";

    // The dashboard.
    int64_t in_stock = 0, needing = 0, expiring = 0, awaiting = 0;
    Cents total = 0;
    // The last day of the expiry alert, itself included, as the comparison below uses <=.
    const std::string horizon = day_after(today_, 21);
    for (const auto& [id, l] : m_.lots) {
      const Cents s = stock_of(id);
      if (s <= 0) continue;
      ++in_stock;
      total += s;
      // A lot that is not active calls for action only while some of it is left; a recalled lot
      // has been emptied and drops out.
      if (l.status != kActive) ++needing;
      // A lot that is quarantined or blocked is counted as one to handle and not as one that
      // expires. The dates compare as text.
      if (l.status == kActive && l.expiry >= today_ && l.expiry <= horizon) ++expiring;
      // Only received lots wait for a place, namely when their stock is more than their open
      // placements were given.
      if (!l.internal && s > open_sum(id)) ++awaiting;
    }
    Json kpis = env_.ok("get_dashboard_kpis");
    if (kpis["lots_in_stock"] != in_stock || cents(kpis["stock_quantity"].get<double>()) != total ||
        kpis["lots_needing_action"] != needing)
      return fmt::format("the dashboard shows {}; the model {} lots, {} in stock, {} needing action", kpis.dump(),
                         in_stock, kg(total), needing);
    std::map<std::string, int64_t> alerts;
    for (const auto& a : env_.ok("get_dashboard_alerts")) alerts[a["category"]] = a["count"];
    // A category the system leaves out reads as 0, so an alert without lots may be absent.
    if (alerts["scadenze"] != expiring || alerts["stoccaggio"] != awaiting || alerts["gestione"] != needing)
      return fmt::format("the alerts count {} expiring, {} awaiting storage, {} to handle; the model {}, {}, {}",
                         alerts["scadenze"], alerts["stoccaggio"], alerts["gestione"], expiring, awaiting, needing);
    return {};
  }

  std::ostream& log_;
  DispatcherEnv env_;
  Model m_;
  std::mt19937 rng_;
  int64_t user_ = 0, flour_ = 0, milk_ = 0, recipe_ = 0;
  // Never reset within a world: it keeps lot, delivery, protocol and sale numbers as well as
  // incident dates apart.
  int serial_ = 0;
  int64_t picked_ = 0;
  bool sent_ = false;  // the step sent a command
  std::string today_;
};

// Runs the steps on a fresh database; gives the index of the first failing step and its fault.
std::pair<std::size_t, std::string> replay(const std::vector<Step>& steps, std::ostream& log) {
  // A new world each time, so the same steps give the same result no matter what ran before.
  World w(log);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    log << "#" << i << " " << kOpNames[static_cast<int>(steps[i].op)] << " (" << steps[i].seed << ")\n";
    if (auto f = w.run(steps[i]); !f.empty()) return {i, f};
  }
  // An index equal to the number of steps, together with an empty fault, means that all of them
  // passed.
  return {steps.size(), {}};
}

// What tells one fault from another: the step's kind and the message without its numbers.
std::string signature(const std::vector<Step>& steps, std::size_t at, const std::string& fault) {
  // Example: "lot 12 has 3.5, the model 4" and "lot 7 has 1, the model 2.25" become the same text
  // once digits, dots and dashes are gone. Ids and quantities change when steps are taken out, so
  // they must not count.
  std::string out = kOpNames[static_cast<int>(steps[at].op)];
  for (char ch : fault)
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-') out += ch;
  return out;
}

// The shortest sequence found that still fails the same way, by taking out chunks of steps, then
// single steps.
std::vector<Step> shrink(std::vector<Step> steps, const std::string& wanted) {
  // The logs of these trial runs are thrown away; the caller replays the result once more to get a
  // trace.
  std::ostringstream sink;
  // For 600 steps the chunks are 300, 150, 75 and so on down to 1. Large pieces go first, because
  // each trial builds a whole world and an early cut makes the later ones cheaper.
  for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t start = 0; start < steps.size();) {
      std::vector<Step> fewer(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
      if (start + chunk < steps.size())
        fewer.insert(fewer.end(), steps.begin() + static_cast<std::ptrdiff_t>(start + chunk), steps.end());
      sink.str({});
      auto [at, fault] = replay(fewer, sink);
      // A shorter sequence counts only if it fails in the same way, otherwise shrinking could
      // drift to another fault. It is also cut after its failing step. The start stays where it is
      // then, since the following steps have moved up to it.
      if (!fault.empty() && signature(fewer, at, fault) == wanted)
        steps.assign(fewer.begin(), fewer.begin() + static_cast<std::ptrdiff_t>(at + 1));
      else
        start += chunk;
    }
    if (chunk == 1) break;
  }
  return steps;
}

// An unset or empty variable gives the fallback; text that does not begin with a number gives 0.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Several shorter sequences on fresh databases rather than one long one: a world fills up (no lot
// is received or produced once enough exist) within about a thousand steps, and the steps after it
// mostly meet drained lots again; each fresh world goes through the filling again, in its own order.
// The sequences are separate tests, which run side by side.
class StockModel : public ::testing::TestWithParam<uint64_t> {};

TEST_P(StockModel, RandomSequencesKeepEveryStockTrue) {
  // A seed from the environment takes the place of the parameter in each of the instances, which
  // then all run the same sequence.
  const uint64_t seed = env_number("MIRELVA_STOCK_SEED", GetParam());
  // Under the sanitizers, which look for memory faults along the paths every kind of step takes
  // early on, each sequence is shorter.
  const std::size_t count = env_number("MIRELVA_STOCK_STEPS", kSanitized ? 150 : 600);
  // The seed repeats a sequence with the same standard library; how the distribution below turns
  // numbers into choices is left to each library.
  std::mt19937_64 rng(seed);
  // Weights: more of what fills the world than of what empties it.
  const int weights[kOps] = {10, 5, 3, 8, 12, 6, 3, 6, 7, 2, 2, 7, 4};
  std::discrete_distribution<int> which(std::begin(weights), std::end(weights));
  std::vector<Step> steps;
  for (std::size_t i = 0; i < count; ++i) steps.push_back({static_cast<Op>(which(rng)), static_cast<uint32_t>(rng())});
  // The first steps receive, so the others find lots.
  for (std::size_t i = 0; i < 3 && i < steps.size(); ++i) steps[i].op = Op::receive;

  std::ostringstream log;
  auto [at, fault] = replay(steps, log);
  // MIRELVA_STOCK_TRACE=1 prints every step and what the system answered.
  if (env_number("MIRELVA_STOCK_TRACE", 0) != 0) std::cout << log.str();
  if (fault.empty()) return;
  // The steps after the failing one never ran, so they are dropped before shrinking starts.
  steps.resize(at + 1);
  const auto shortest = shrink(steps, signature(steps, at, fault));
  std::ostringstream trace;
  // Runs the shortened sequence once more, now with a log, as its quantities and ids differ from
  // those of the first failure.
  auto [last, last_fault] = replay(shortest, trace);
  ADD_FAILURE() << "seed " << seed << ": step " << at << " fails: " << fault << "\nshortest sequence ("
                << shortest.size() << " steps) fails with: " << last_fault << "\n"
                << trace.str();
}

INSTANTIATE_TEST_SUITE_P(Seeds, StockModel, ::testing::Values(20260301, 20260302, 20260303));

}  // namespace
}  // namespace mirelva::test

namespace mirelva::test {
namespace {

// One week of a restaurant, as a new user meets it: two deliveries (one in part refused), a
// production, a quality control, a sale, a fridge incident after them, a recall and a freezer
// incident after it. After each day no lot stands below 0, no unit shows more of a lot than it
// has, and the lots stand as listed; the produced lot is in the fridge until the incident.
class OneWeekTest : public DispatcherTest {
 protected:
  // The three units must get the ids 1 to 3 in this order, because the test refers to them by
  // these numbers.
  void SetUp() override {
    DispatcherTest::SetUp();
    for (const auto& sql : rx::seed_sql()) exec(sql);
    user = login("admin");
    exec("INSERT INTO configurations (key, value) VALUES ('company_id', ?)", std::to_string(rx::kProducer));
    for (const char* name : {"Frigo", "Freezer", "Dispensa"})
      exec("INSERT INTO storage_units (code, name) VALUES (?, ?)", std::string(name).substr(0, 3), name);
  }
  int64_t lot(const std::string& number) { return scalar("SELECT id FROM lots WHERE number = ?", number); }
  // Uses the repository's own SQL expression for a lot's stock, so the test follows the same
  // definition as the application.
  double stock(const std::string& number) {
    auto c = db.state->pool->acquire();
    auto r = (*c)->query_optional(
        "SELECT " + repositories::inventory_repository::lot_stock_of("l.id") + " FROM lots l WHERE l.number = ?",
        [](const db::Row& row) -> DbResult<double> { return row.real(0); }, number);
    // A value no day expects, so a missing lot or a failed query shows up as a failed comparison.
    return r && *r ? **r : -999;
  }
  // Sends the lot's complete list of placements, here a single one.
  void place(const std::string& number, int64_t unit, double q) {
    ok("set_lot_storage", {{"lotStorage", Json::array({{{"id", 0},
                                                        {"lot_id", lot(number)},
                                                        {"storage_unit_id", unit},
                                                        {"quantity", q},
                                                        {"start_date", ""},
                                                        {"end_date", nullptr}}})}});
  }
  // What a unit holds, by lot number.
  std::map<std::string, double> in_unit(int64_t unit) {
    // Adds up the rows, since a lot can have more than one placement in the same unit.
    std::map<std::string, double> out;
    for (const auto& row : ok("get_lot_storage_by_storage_id", {{"storageId", unit}}))
      out[row["lot_number"]] += row["stored_quantity"].get<double>();
    return out;
  }
  Json incident(int64_t unit, Json transfers, Json wastes, const std::string& date) {
    return {{"data",
             {{"reporting_type", 2},
              {"date", date},
              {"operator_id", user},
              {"origin_storage_id", unit},
              {"detected_temperature", 14},
              {"corrective_actions", "transfer_food_action"},
              {"transfers", transfers},
              {"wastes", wastes}}}};
  }
  // Gives 0 when the unit does not show the lot, which the last day uses to check that a recalled
  // lot is no longer offered.
  int64_t placement(int64_t unit, const std::string& number) {
    for (const auto& row : ok("get_lot_storage_by_storage_id", {{"storageId", unit}}))
      if (row["lot_number"] == number) return row["lot_storage_id"];
    return 0;
  }
  int64_t user = 0;
};

TEST_F(OneWeekTest, NoLotGoesBelowZeroAndTheProducedLotLiesInTheFridge) {
  constexpr int64_t kFridge = 1, kFreezer = 2, kPantry = 3;
  // Every lot expires on the same day, so the lot number decides what a production uses first: the
  // mozzarella comes from M1 and not from M2.
  const std::string expiry = day_after(util::today_local(), 10);
  auto received = [&](std::vector<rx::J> lines, const std::string& number) {
    for (auto& l : lines) l["expiration_date"] = expiry;
    ok("receive_delivery", {{"data", rx::delivery(lines, number)}});
  };
  int64_t recipe = 0;
  // The system chooses these numbers during the week. The expected tables therefore say "P" and
  // "P2", which are replaced once the day's action has run.
  std::string pizza, pizza2;
  auto produce = [&](double quantity, int64_t unit) {
    Json r = ok("execute_production", {{"request",
                                        {{"recipe_id", recipe},
                                         {"food_type", "alimento"},
                                         {"food_name", ""},
                                         {"quantity", quantity},
                                         {"unit_of_measure_id", 1},
                                         {"production_date", util::today_local()},
                                         {"expiration_date", expiry},
                                         {"status_id", 1},
                                         {"storage_unit_id", unit},
                                         {"manual_lot_selection", false},
                                         {"selected_lots", Json::array()}}}});
    return r["output_lot_number"].get<std::string>();
  };
  // Meant for controls that do not accept everything: it always adds an issue over the rest and
  // returns the entry's id, which a recall needs.
  auto control = [&](const std::string& number, double controlled, double accepted) {
    Json entry = {{"id", 0},
                  {"lot_id", lot(number)},
                  {"controlled_quantity", controlled},
                  {"accepted_quantity", accepted},
                  {"outcome", accepted == 0 ? "rejected" : "partially_accepted"},
                  {"issues", Json::array({{{"id", 0},
                                           {"issue_type_id", 1},
                                           {"description", "bruciata"},
                                           {"affected_quantity", controlled - accepted},
                                           {"corrective_action", nullptr}}})}};
    ok("create_qc", {{"data",
                      {{"id", 0},
                       {"protocol_number", ""},
                       {"inspector_user_id", user},
                       {"inspection_date", util::today_local()},
                       {"notes", nullptr},
                       {"lots", Json::array({entry})}}}});
    return scalar("SELECT MAX(id) FROM quality_control_lots");
  };
  struct Day {
    const char* what;
    std::function<void()> act;
    // Just the lots named here are compared on that day; the others are covered by the general
    // checks at the end of the loop.
    std::map<std::string, double> stocks;                    // by lot number ("P", "P2": the productions)
    std::map<int64_t, std::map<std::string, double>> units;  // what units hold, by lot number
  };
  // The actions share the recipe and the lot numbers by reference and build on each other, so the
  // days have to run in this order.
  const std::vector<Day> week = {
      {"two deliveries, placed",
       [&] {
         // Of 10 received mozzarella 8 are accepted, so M1 starts the week at 8.
         received({rx::line("M1", rx::food("8001", "Mozzarella"), 10, 8, {rx::issue(rx::kTypeDamaged)}),
                   rx::line("F1", rx::food("8002", "Farina"), 10, 10)},
                  "DDT-1");
         received(
             {rx::line("L1", rx::food("8003", "Latte"), 6, 6), rx::line("M2", rx::food("8001", "Mozzarella"), 4, 4)},
             "DDT-2");
         place("M1", kFridge, 8);
         place("F1", kPantry, 10);
         place("L1", kFridge, 6);
         place("M2", kFreezer, 4);
         // One pizza takes 1 of flour and 0.5 of mozzarella. The 4 pizzas of the next day lower F1
         // from 10 to 6 and M1 from 8 to 6.
         Json comps = Json::array({{{"food_id", scalar("SELECT id FROM foods WHERE gtin = '8002'")},
                                    {"quantity", 1},
                                    {"unit_of_measure_id", 1}},
                                   {{"food_id", scalar("SELECT id FROM foods WHERE gtin = '8001'")},
                                    {"quantity", 0.5},
                                    {"unit_of_measure_id", 1}}});
         recipe = ok("create_recipe", {{"recipe",
                                        {{"id", 0},
                                         {"name", "Pizza"},
                                         {"gtin", "2001"},
                                         {"default_unit_of_measure_id", 1},
                                         {"description", ""},
                                         {"shelf_life_days", 2},
                                         {"components", comps},
                                         {"allergen_ids", Json::array()}}}})["id"];
       },
       {{"M1", 8}, {"F1", 10}, {"L1", 6}, {"M2", 4}},
       {{kFridge, {{"M1", 8}, {"L1", 6}}}, {kFreezer, {{"M2", 4}}}, {kPantry, {{"F1", 10}}}}},
      {"production of 4 pizzas in the fridge",
       [&] { pizza = produce(4, kFridge); },
       {{"M1", 6}, {"F1", 6}, {"L1", 6}, {"M2", 4}, {"P", 4}},
       {{kFridge, {{"M1", 6}, {"L1", 6}, {"P", 4}}}, {kPantry, {{"F1", 6}}}}},
      {"quality control wastes half a pizza",
       [&] { control(pizza, 1, 0.5); },
       {{"P", 3.5}},
       {{kFridge, {{"M1", 6}, {"L1", 6}, {"P", 3.5}}}}},
      {"sale of 2 pizzas",
       [&] {
         ok("create_sale",
            {{"data",
              {{"customer_id", rx::kCustomer},
               {"document_number", "FT 1"},
               {"sale_date", util::today_local()},
               {"items", Json::array({{{"lot_id", lot(pizza)}, {"quantity", 2}, {"unit_of_measure_id", 1}}})}}}});
       },
       {{"P", 1.5}},
       {{kFridge, {{"M1", 6}, {"L1", 6}, {"P", 1.5}}}}},
      {"fridge incident: mozzarella to the freezer, milk and pizza thrown away",
       [&] {
         // The moved mozzarella keeps its stock of 6 and changes units; the milk and the 1.5
         // pizzas left go down to 0.
         ok("save_temperature_incident",
            incident(kFridge,
                     Json::array({Json{
                         {"lot_storage_id", placement(kFridge, "M1")}, {"quantity", 6}, {"to_device", kFreezer}}}),
                     Json::array({Json{{"lot_storage_id", placement(kFridge, "L1")}},
                                  Json{{"lot_storage_id", placement(kFridge, pizza)}}}),
                     "2026-03-06T07:30"));
       },
       {{"M1", 6}, {"L1", 0}, {"P", 0}, {"M2", 4}},
       {{kFridge, {}}, {kFreezer, {{"M1", 6}, {"M2", 4}}}}},
      {"second production in the freezer, rejected and recalled",
       [&] {
         // Two pizzas take 2 of flour and 1 of mozzarella, so F1 goes from 6 to 4. M1 goes from 6
         // to 5, now in the freezer.
         pizza2 = produce(2, kFreezer);
         // Rejecting 0.5 leaves 1.5 of the 2 pizzas, and the recall that follows takes these to 0.
         const int64_t entry = control(pizza2, 0.5, 0);
         ok("create_recall", {{"data",
                               {{"qc_lot_id", entry},
                                {"lot_id", lot(pizza2)},
                                {"consequence", "recalled"},
                                {"reason", "Listeria"},
                                {"authority_notified", true}}}});
       },
       {{"M1", 5}, {"F1", 4}, {"M2", 4}, {"P2", 0}},
       {{kFreezer, {{"M1", 5}, {"M2", 4}}}}},
      {"freezer incident: everything it holds thrown away",
       [&] {
         EXPECT_EQ(placement(kFreezer, pizza2), 0) << "a recalled lot of stock 0 is not offered";
         ok("save_temperature_incident", incident(kFreezer, Json::array(),
                                                  Json::array({Json{{"lot_storage_id", placement(kFreezer, "M1")}},
                                                               Json{{"lot_storage_id", placement(kFreezer, "M2")}}}),
                                                  "2026-03-07T07:30"));
       },
       {{"M1", 0}, {"M2", 0}, {"F1", 4}, {"P", 0}, {"P2", 0}},
       {{kFridge, {}}, {kFreezer, {}}, {kPantry, {{"F1", 4}}}}},
  };
  for (const auto& day : week) {
    // Has to come before the names are looked up, since this is where the numbers of the produced
    // lots become known.
    day.act();
    for (const auto& [name, expected] : day.stocks)
      EXPECT_DOUBLE_EQ(stock(name == "P" ? pizza : name == "P2" ? pizza2 : name), expected) << day.what << ": " << name;
    for (const auto& [unit, expected] : day.units) {
      std::map<std::string, double> wanted;
      for (const auto& [name, q] : expected) wanted[name == "P" ? pizza : name == "P2" ? pizza2 : name] = q;
      // The whole content of the unit must match, so an empty expected map means that the unit
      // shows no lot.
      EXPECT_EQ(in_unit(unit), wanted) << day.what << ": unit " << unit;
    }
    // Covers all lots in the database, including those the day's table does not name.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lots l WHERE " + repositories::inventory_repository::lot_stock_of("l.id") +
                     " < 0"),
              0)
        << day.what;
    for (const auto& row : ok("get_lot_storage")) EXPECT_GE(row["quantity_to_allocate"].get<double>(), 0) << day.what;
    for (const auto& row : ok("get_production_warehouse"))
      EXPECT_GE(row["total_quantity"].get<double>(), 0) << day.what;
  }
}

}  // namespace
}  // namespace mirelva::test
