// A synthetic ten-year kitchen in a copy of the template database, for timing the data views.
//
//   mirelva_kitchen TEMPLATE OUT [--scale S] [--seed N]
//
// Scale 1 is the full kitchen (about 2 M lots and 10 M movements); smaller scales shrink the
// counts of deliveries, productions and sales (the registries keep a floor so every flow still
// runs). Everything comes from one seeded generator and a simulated clock, and every timestamp
// is written explicitly, so two runs with the same arguments give the same file byte for byte.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/lot_balances_sql.h"
#include "db/placement_rows_sql.h"

namespace {

// Ends the process with status 1, so no caller tests for failure after a helper returns. std::exit
// runs no destructors of locals: main's Db is not closed and the output file can stay half
// written. The next run deletes it before it starts.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "mirelva_kitchen: %s\n", what.c_str());
  std::exit(1);
}

// splitmix64: small, fast and the same on every platform.
struct Rng {
  // The whole state of the generator. Each draw advances it, so adding, removing or moving a
  // single draw changes all the data generated after it for the same seed. Pass an Rng by
  // reference: a copy would repeat the same sequence.
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Takes the top 53 bits, as many as a double holds exactly, and scales them to [0, 1). As 1.0 is
  // never reached, chance(0) never succeeds and chance(1) always does.
  double uni() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Both ends are included: range(1, 5) gives 1, 2, 3, 4 or 5. hi must not be below lo; with hi =
  // lo - 1 the modulus would be zero.
  int64_t range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % uint64_t(hi - lo + 1)); }
  bool chance(double p) { return uni() < p; }
  // Rounds to two decimals, so quantities and prices start as whole hundredths, and hi itself can
  // come out through the rounding.
  double real(double lo, double hi) { return std::round((lo + (hi - lo) * uni()) * 100.0) / 100.0; }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(int64_t z, int& y, int& m, int& d) {
  // Moves the origin to 1 March of year 0, so that the leap day is the last day of the counted
  // year. Example: 16801 becomes 736269, which is era 5, day 5784 of the era, year 15, day 306 of
  // that year, month 10 counted from March: 2016-01-01.
  z += 719468;
  // An era is 400 years, 146097 days. Division truncates towards zero, so a negative z is first
  // lowered by 146096 to round down instead.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The year within the era, 0 to 399: the leap days gathered so far are taken out before dividing
  // by 365.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0 to February = 11; the 153 days of five consecutive months give the
  // uneven month lengths without a table.
  int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the counted year that began the March before, so they belong to the
  // next civil year.
  y = int(yoe + era * 400 + (m <= 2));
}
constexpr int64_t kStartDay = 16801;  // 2016-01-01
// Ten years of 365 days plus the leap days of 2016, 2020 and 2024. The simulated days run from 0
// to 3652.
constexpr int kDays = 3653;           // to 2025-12-31

// `day` counts from kStartDay, not from 1970. It may pass the last simulated day, as expiry and
// next due dates do.
std::string date(int64_t day) {
  int y, m, d;
  civil(kStartDay + day, y, m, d);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
  return b;
}
// `sec` is the second of the day and must stay below 86400, since nothing carries over into the
// date. stamp(0, 28800) gives "2016-01-01 08:00:00".
std::string stamp(int64_t day, int sec) {
  char b[32];
  std::snprintf(b, sizeof b, " %02d:%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
  return date(day) + b;
}
// Keeps just the digits of the stamp, so the first 8 characters are the date and the rest the
// time; the batch code relies on that split.
std::string compact(int64_t day, int sec) {  // YYYYMMDDHHMMSS
  std::string s = stamp(day, sec);
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}
// Uses two draws. The masks set the version digit to 4 and the top two bits of the fourth group to
// binary 10, which is the form of a random (version 4) UUID.
std::string uuid(Rng& r) {
  uint64_t a = r.next(), b = r.next();
  a = (a & ~0xf000ULL) | 0x4000ULL;
  b = (b & ~(3ULL << 62)) | (2ULL << 62);
  char s[40];
  std::snprintf(s, sizeof s, "%08x-%04x-%04x-%04x-%012llx", unsigned(a >> 32), unsigned(a >> 16 & 0xffff),
                unsigned(a & 0xffff), unsigned(b >> 48), (unsigned long long)(b & 0xffffffffffffULL));
  return s;
}

// Owns the connection and the statements prepared on it. Callers keep the plain statement
// pointers, must not finalize them and must not use them once the Db is gone.
class Db {
 public:
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die("cannot open " + path);
  }
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // statements.
  ~Db() {
    for (auto* s : stmts_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(sql + ": " + (err ? err : "?"));
  }
  // The persistent flag tells SQLite that the statement will be kept and reused many times. The
  // tables it names must already exist, as a statement that does not compile ends the run.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      die(std::string(sql) + ": " + sqlite3_errmsg(db_));
    stmts_.push_back(s);
    return s;
  }
  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> stmts_;
};

// Binds the values in order and runs the statement once.
struct Null {};
// One overload per kind of value that run accepts, chosen at compile time; i is SQLite's parameter
// number, which starts at 1. Null is a type of its own so that a NULL can stand in an argument
// list.
void bind1(sqlite3_stmt* s, int i, Null) { sqlite3_bind_null(s, i); }
void bind1(sqlite3_stmt* s, int i, int v) { sqlite3_bind_int64(s, i, v); }
void bind1(sqlite3_stmt* s, int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
void bind1(sqlite3_stmt* s, int i, double v) { sqlite3_bind_double(s, i, v); }
// SQLITE_TRANSIENT makes SQLite copy the text. The argument is often a temporary that dies after
// run returns, while the binding stays on the statement until it is replaced.
void bind1(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}
void bind1(sqlite3_stmt* s, int i, const char* v) { sqlite3_bind_text(s, i, v, -1, SQLITE_TRANSIENT); }
// An empty optional binds NULL; a filled one goes on to the overload for its value.
template <class T>
void bind1(sqlite3_stmt* s, int i, const std::optional<T>& v) {
  if (v)
    bind1(s, i, *v);
  else
    sqlite3_bind_null(s, i);
}
template <class... A>
void run(sqlite3_stmt* s, const A&... a) {
  // The fold over the comma operator goes from left to right, so the first value gets parameter 1.
  // Pass a value for each parameter: resetting does not clear bindings, and one left out would
  // keep the value of the previous call.
  int i = 0;
  (bind1(s, ++i, a), ...);
  // A statement that returns a row counts as a failure here, so queries such as s_children are
  // stepped by hand instead.
  if (sqlite3_step(s) != SQLITE_DONE) die(std::string(sqlite3_sql(s)) + ": " + sqlite3_errmsg(sqlite3_db_handle(s)));
  sqlite3_reset(s);
}

// Maintenance targets: items 1-40, then storage units 1-20. Sanitization targets, one plan each:
// units 1-6, items 1-2, then two areas; `part` 0 is the unit, 1 the item, 2 the area.
constexpr int kMaintTargets = 60;
constexpr int kSanTargets = 10;
// Gives the id when target p is of the kind `part` asks for, else nothing. Target 7 is item 1:
// san_id(7, 1) is 1 and san_id(7, 0) is empty. For each p from 1 to 10 exactly one of unit, item
// and area is set.
std::optional<int64_t> san_id(int p, int part) {
  if (part == 0 && p <= 6) return p;
  if (part == 1 && p > 6 && p <= 8) return p - 6;
  return std::nullopt;
}
std::optional<std::string> san_area(int p) {
  if (p <= 8) return std::nullopt;
  return std::string(p == 9 ? "Cucina" : "Spogliatoi");
}
// The same target as SQL text, for the plan rows that are built as strings; the daily logs bind
// san_id and san_area, so plan and log name the same target. san_target(3, 0) is 3, san_target(3,
// 2) is NULL and san_target(9, 2) is 'Cucina' in quotes.
std::string san_target(int p, int part) {
  if (part == 2) return san_area(p) ? "'" + *san_area(p) + "'" : "NULL";
  auto id = san_id(p, part);
  return id ? std::to_string(*id) : "NULL";
}

// Spreads `total` events over the days: how many fall on `day`.
int64_t share(int64_t total, int64_t day) { return total * (day + 1) / kDays - total * day / kDays; }

// The generator's own record of a lot, so that stock is never read back from the database. Whoever
// writes a movement that changes the stock must keep `remaining` in step with it.
struct Lot {
  int32_t food;
  int32_t unit;       // storage unit of its open placement, 0 when none
  int64_t placement;  // open lot_storage row, 0 when none
  // In the unit of measure of its food. 0.005 or less counts as used up.
  double remaining;
  int32_t expires;  // day of its expiry: it is no longer taken for a production after it
};

struct Recipe {
  int32_t food;  // the internal food it makes
  // Every fifth recipe. Its product can be an ingredient of later recipes.
  bool semi;
  int32_t shelf;
  int level = 1;  // productions from purchased goods to this product, on its longest chain
  std::vector<std::pair<int32_t, double>> components;  // food, quantity per unit of product
};

struct Options {
  std::string templ, out;
  double scale = 1.0;
  uint64_t seed = 20160101;
};

}  // namespace

// Copies the template, fills the registries, then simulates the days one after another, with stock
// held in memory and rows written as they arise; derived tables come last. Registries come first
// because the daily loop picks foods, recipes, companies and units by ids worked out from their
// order of insertion.
int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value falls through to the positional arguments, and the
    // count check below then refuses the call.
    if (a == "--scale" && i + 1 < argc)
      o.scale = std::atof(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    else
      pos.push_back(a);
  }
  // Written as a negated range so that NaN is refused too. Text that atof cannot read gives 0 and
  // is refused as well.
  if (pos.size() != 2 || !(o.scale > 0 && o.scale <= 1))
    die("usage: mirelva_kitchen TEMPLATE OUT [--scale S] [--seed N]");
  o.templ = pos[0];
  o.out = pos[1];
  auto t0 = std::chrono::steady_clock::now();

  namespace fs = std::filesystem;
  // The side files must go with the database: a journal or WAL left by an earlier run could
  // otherwise be taken for part of the new copy. copy_file also fails when its target exists,
  // while removing a file that is not there is no error.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(o.out + suffix);
  fs::copy_file(o.templ, o.out);

  Rng r{o.seed};
  // Scales and rounds, but not below the floor. At scale 0.01 the 1700 purchased foods would be
  // 17, so 120 are made; at 0.1 there are 170.
  auto scaled = [&](double full, int64_t floor) { return std::max<int64_t>(floor, std::llround(full * o.scale)); };
  const int64_t kSuppliers = 40, kManufacturers = 20, kCarriers = 5, kCustomers = scaled(400, 40);
  const int64_t kPurchasedFoods = scaled(1700, 120), kRecipes = scaled(300, 30), kUnits = 50, kUsers = 10;
  const int64_t kDeliveries = scaled(200000, 200), kProductions = scaled(300000, 300);
  const int64_t kSaleLines = scaled(1000000, 1000), kRecalls = scaled(300, 5);
  // Two readings a day, at 00:00 and 12:00, for the full kitchen; one at 00:00 for a smaller one.
  const int64_t kReadingsPerDay = o.scale >= 1 ? 2 : 1;

  // The last id used in each table. The program assigns these ids itself so that related rows can
  // be linked without a query, and prints most of them as counts at the end. The template must not
  // hold rows with the same ids, or an insert fails and ends the run.
  int64_t doc_id = 0, lot_id = 0, place_id = 0, batch_id = 0, qc_id = 0, qcl_id = 0, sale_id = 0, inc_id = 0,
          recall_id = 0, movements = 0;
  {
    // The braces close the database before the time and the file size are taken.
    Db db(o.out);
    // With no journal and no syncing a failed run cannot be rolled back; it is simply started
    // again from the template. Foreign keys are off because some rows come before those they refer
    // to, such as recipe_foods before its recipe. The negative cache size is in KiB, about 1 GB.
    // These settings go before BEGIN, as some have no effect inside a transaction.
    db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF; PRAGMA cache_size=-1000000;");
    // The lot balances are filled once at the end, as a file from before them gets them at its
    // first start, instead of being recomputed for every one of millions of movements.
    db.exec(std::string(mirelva::db::kDropLotBalances));
    // So are the kept rows of the placements, whose triggers read the balances.
    db.exec(std::string(mirelva::db::kDropPlacementRows));
    // One transaction spans all ten years; otherwise each of the millions of inserts would commit
    // on its own.
    db.exec("BEGIN");

    // ------------------------------------------------------------------ registries
    const std::string t_reg = stamp(0, 8 * 3600);
    {
      auto users = db.prepare(
          "INSERT INTO users (id, nick_name, password_hash, first_name, last_name, role, created_at) "
          "VALUES (?, ?, 'x', ?, ?, ?, ?)");
      // Indexed by user id minus one, so both arrays need at least kUsers names.
      const char* first[] = {"Mario", "Giulia", "Luca", "Anna", "Paolo", "Sara", "Marco", "Elena", "Davide", "Chiara"};
      const char* last[] = {"Rossi",    "Bianchi", "Verdi",   "Russo", "Ferrari",
                            "Esposito", "Romano",  "Colombo", "Ricci", "Marino"};
      for (int i = 1; i <= kUsers; ++i)
        run(users, i, "utente" + std::to_string(i), first[i - 1], last[i - 1], i == 1 ? "owner" : "operator", t_reg);

      auto comp = db.prepare(
          "INSERT INTO companies (id, company_type, legal_name, vat_number, city, country, email, phone, created_by, "
          "created_at) VALUES (?, ?, ?, ?, ?, 'IT', ?, ?, 1, ?)");
      const char* cities[] = {"Milano", "Torino", "Bologna", "Verona", "Parma", "Firenze", "Bergamo", "Brescia"};
      int64_t id = 0;
      // Ids follow the order of the calls, so adding or moving a call shifts the id ranges that
      // the rest of main computes.
      auto add = [&](const char* type, const std::string& name) {
        ++id;
        char vat[32];
        // Eleven digits, different for each company: id 1 gives 10000007919.
        std::snprintf(vat, sizeof vat, "%011lld", (long long)(10000000000LL + id * 7919));
        run(comp, id, type, name, vat, cities[id % 8], "info" + std::to_string(id) + "@esempio.it",
            "02" + std::to_string(1000000 + id), t_reg);
      };
      add("internal", "Cucina Centrale Srl");  // id 1: the owner company
      // The resulting ids: suppliers 2 to 41, manufacturers 42 to 61, carriers 62 to 66, customers
      // from 67. Foods, deliveries and sales rebuild these ranges from the counts, so the order of
      // the four loops must stay.
      for (int i = 1; i <= kSuppliers; ++i) add("supplier", "Fornitore " + std::to_string(i));
      for (int i = 1; i <= kManufacturers; ++i) add("manufacturer", "Produttore " + std::to_string(i));
      for (int i = 1; i <= kCarriers; ++i) add("carrier", "Trasporti " + std::to_string(i));
      for (int i = 1; i <= kCustomers; ++i) add("customer", "Cliente " + std::to_string(i));
      db.exec("INSERT INTO configurations (key, value, data_type) VALUES ('company_id', '1', 'integer')");

      // The kitchen's own three units in place of the ones the template ships.
      db.exec("DELETE FROM units_of_measure");
      // The ids 1 to 3 are the values that food_uom draws from.
      db.exec(
          "INSERT INTO units_of_measure (id, code, name, symbol, unit_type, decimal_places, created_at) VALUES "
          "(1, 'KG', 'Chilogrammo', 'kg', 'weight', 3, '" +
          t_reg + "'), (2, 'L', 'Litro', 'l', 'volume', 3, '" + t_reg + "'), (3, 'PZ', 'Pezzo', 'pz', 'count', 0, '" +
          t_reg + "')");
      db.exec(
          "INSERT INTO issue_categories (id, code, name, created_at, created_by) VALUES "
          "(1, 'TEMP', 'Temperatura', '" +
          t_reg + "', 1), (2, 'IMB', 'Imballaggio', '" + t_reg + "', 1), (3, 'DOC', 'Documentazione', '" + t_reg +
          "', 1)");
      // Later inserts use these ids as plain numbers: type 1 for partly accepted deliveries, 2 for
      // refused ones, 4 for quality controls, and any of 1 to 4 for sanitization issues.
      db.exec(
          "INSERT INTO issue_types (id, issue_category_id, code, name, created_at, created_by) VALUES "
          "(1, 1, 'TEMP_ALTA', 'Temperatura alta', '" +
          t_reg + "', 1), (2, 2, 'IMB_ROTTO', 'Imballo danneggiato', '" + t_reg +
          "', 1), (3, 3, 'DOC_MANCA', 'Documento mancante', '" + t_reg +
          "', 1), (4, 2, 'ETICH', "
          "'Etichetta illeggibile', '" +
          t_reg + "', 1)");
      // The ids match the `kind` drawn for each storage unit below, which also chooses its
      // temperature range.
      db.exec(
          "INSERT INTO storage_types (id, name) VALUES (1, 'Frigorifero'), (2, 'Congelatore'), (3, 'Abbattitore'), "
          "(4, 'Dispensa'), (5, 'Cella frigorifera')");
    }

    // Storage units: 0 = none; kind decides the set point.
    std::vector<double> unit_set(kUnits + 1);
    {
      auto unit = db.prepare(
          "INSERT INTO storage_units (id, code, name, room_location, min_temperature, max_temperature, created_by, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?)");
      auto link = db.prepare("INSERT INTO storage_unit_type (storage_id, storage_type) VALUES (?, ?)");
      for (int i = 1; i <= kUnits; ++i) {
        int kind = int(r.range(1, 5));
        double lo = kind == 2   ? -22
                    : kind == 4 ? 10
                    : kind == 3 ? -40
                                : 0,
               hi = kind == 2   ? -18
                    : kind == 4 ? 25
                    : kind == 3 ? 3
                                : 4;
        // The set point is the middle of the range: -20 for a freezer (-22 to -18), 17.5 for a
        // pantry (10 to 25), 2 for a refrigerator. The daily readings vary around it.
        unit_set[i] = (lo + hi) / 2;
        char code[16];
        std::snprintf(code, sizeof code, "SU%03d", i);
        run(unit, i, code, "Unità " + std::to_string(i), "Locale " + std::to_string(1 + i % 6), lo, hi, t_reg);
        run(link, i, kind);
        // A refrigerator may carry a second type, cold room, so a unit can have two rows in
        // storage_unit_type.
        if (kind == 1 && r.chance(0.3)) run(link, i, 5);
      }
    }

    // Foods: purchased ones first, then one internal food per recipe.
    const int64_t kFoods = kPurchasedFoods + kRecipes;
    // Element 0 is unused, so that a food id is its own index.
    std::vector<int32_t> shelf(kFoods + 1), food_uom(kFoods + 1);
    std::vector<double> price(kFoods + 1);
    {
      // The two NULLIF calls turn marker values into NULL: price -1 for internal foods, which are
      // not bought, and recipe 0 for purchased foods, which come from none.
      auto food = db.prepare(
          "INSERT INTO foods (id, food_uuid, gtin, name, default_unit_of_measure_id, category_id, producer_id, "
          "country, "
          "shelf_life_days, storage_min_temp, storage_max_temp, internal_production, purchase_price, created_at, "
          "created_by, source_recipe_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, -1.0), ?, 1, NULLIF(?, "
          "0))");
      auto allergen = db.prepare("INSERT INTO food_allergens (food_id, allergen_id) VALUES (?, ?)");
      const char* kinds[] = {"Farina", "Latte",    "Burro",      "Pomodoro", "Mozzarella", "Olio",
                             "Uova",   "Zucchero", "Prosciutto", "Salmone",  "Basilico",   "Parmigiano",
                             "Riso",   "Patate",   "Cipolle",    "Vino"};
      for (int64_t f = 1; f <= kFoods; ++f) {
        bool internal = f > kPurchasedFoods;
        int64_t recipe = internal ? f - kPurchasedFoods : 0;
        shelf[f] = internal ? int32_t(r.range(3, 12)) : int32_t(r.range(5, 400));
        food_uom[f] = int32_t(r.chance(0.7) ? 1 : r.range(2, 3));
        price[f] = r.real(0.5, 40);
        char gtin[32];
        // "80" and eleven digits make 13 characters; multiplying by 37 keeps the codes distinct.
        // Food 1 gets 8000000000037.
        std::snprintf(gtin, sizeof gtin, "80%011lld", (long long)f * 37);
        std::string name =
            internal ? "Preparato " + std::to_string(recipe) : std::string(kinds[f % 16]) + " " + std::to_string(f);
        // Category 2 marks the product of every fifth recipe; the test must agree with `semi` in
        // the recipe loop. The producer is company 1 for internal foods and one of the
        // manufacturers, 42 to 61, for the others.
        run(food, f, uuid(r), gtin, name, food_uom[f], internal && recipe % 5 == 0 ? 2 : 1,
            internal ? int64_t(1) : int64_t(1 + kSuppliers + (f % kManufacturers) + 1), "IT", shelf[f], 0.0, 4.0,
            internal ? 1 : 0, internal ? -1.0 : price[f], t_reg, internal ? recipe : int64_t(0));
        if (r.chance(0.4)) run(allergen, f, r.range(1, 14));
      }
    }

    // Recipes: a fifth make semi-finished foods that other recipes use.
    std::vector<Recipe> recipes(kRecipes + 1);
    {
      auto rec = db.prepare(
          "INSERT INTO recipe (id, identifier, name, gtin, default_unit_of_measure_id, shelf_life_days, "
          "storage_min_temp, storage_max_temp, sale_price, porzioni, categoria_menu_id, tecnica_cottura_id, "
          "tipo_cottura_id, created_at, created_by) VALUES (?, ?, ?, '', ?, ?, 0, 4, ?, ?, ?, ?, ?, ?, 1)");
      auto comp = db.prepare("INSERT INTO recipe_foods (recipe_id, food_id, food_quantity) VALUES (?, ?, ?)");
      auto al = db.prepare("INSERT INTO recipe_allergens (recipe_id, allergen_id) VALUES (?, ?)");
      for (int64_t i = 1; i <= kRecipes; ++i) {
        Recipe& rc = recipes[i];
        // Recipe i makes food kPurchasedFoods + i, the same pairing that the foods loop stored as
        // source_recipe_id.
        rc.food = int32_t(kPurchasedFoods + i);
        rc.semi = i % 5 == 0;
        rc.shelf = shelf[rc.food];
        int n = int(r.range(14, 28));
        for (int k = 0; k < n; ++k) {
          int32_t f = int32_t(r.range(1, kPurchasedFoods));
          // Finished dishes use semi-finished products, and a semi-finished product may use an
          // earlier one: chains of up to four semi-finished products before a dish.
          if (i > 5 && ((!rc.semi && k < 2) || (rc.semi && k == 0))) {
            // Picks a multiple of 5 below i: recipe 12 chooses between 5 and 10. As the product
            // used always comes from an earlier recipe, its level is already final and recipes can
            // never form a cycle.
            int64_t semi = 5 * r.range(1, std::max<int64_t>(1, (i - 1) / 5));
            // A semi-finished product does not build on one of level 4, which keeps its own level
            // at 4 or less; a dish can reach 5. When the pick is turned down, the purchased food
            // drawn above stays.
            if (!rc.semi || recipes[semi].level < 4) {
              f = int32_t(kPurchasedFoods + semi);
              rc.level = std::max(rc.level, recipes[semi].level + 1);
            }
          }
          rc.components.push_back({f, r.real(0.01, 0.3)});
          run(comp, i, f, rc.components.back().second);
        }
        // The recipe number serves as the second of the day, which makes the identifiers distinct:
        // recipe 1 gets R20160101000001.
        run(rec, i, "R" + compact(0, int(i)), (rc.semi ? "Semilavorato " : "Ricetta ") + std::to_string(i),
            food_uom[rc.food], rc.shelf, r.real(4, 30), r.range(1, 12), r.range(1, 7), r.range(1, 8), r.range(1, 5),
            t_reg);
        if (i % 3 == 0) run(al, i, r.range(1, 14));
      }
    }

    // ------------------------------------------------------------------ the ten years
    auto s_doc = db.prepare(
        "INSERT INTO delivery_documents (id, document_number, document_date, sender_id, carrier_id, received_date, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    auto s_ctl = db.prepare(
        "INSERT INTO delivery_controls (id, delivery_document_id, protocol_number, inspector_user_id, inspection_date, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?)");
    // New lots start with status 1; s_status changes it later, on a recall.
    auto s_lot = db.prepare(
        "INSERT INTO lots (id, lot_uuid, supplier_id, number, food_id, lot_type, production_date, expiration_date, "
        "unit_of_measure_id, temp_detected, status_id, created_at, created_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
    auto s_mov = db.prepare(
        "INSERT INTO inventory_movements (lot_id, movement_type, quantity, unit_of_measure_id, movement_date, "
        "origin_id, notes, created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto s_item = db.prepare(
        "INSERT INTO delivery_document_items (delivery_document_id, lot_id, quantity, unit_of_measure_id) "
        "VALUES (?, ?, ?, ?)");
    auto s_dci = db.prepare(
        "INSERT INTO delivery_control_issues (delivery_control_id, lot_id, issue_category_id, issue_type_id, "
        "controlled_quantity, accepted_quantity, rejected_quantity, outcome, description, created_at, created_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Barcode and name come from the foods row, so the last parameter is the food id. The SELECT
    // yields one row per matching food, hence exactly one rejection.
    auto s_rej = db.prepare(
        "INSERT INTO lots_rejected (delivery_document_id, delivery_document_number, delivery_document_date, lot_id, "
        "supplier_id, supplier_food_barcode, supplier_food_name, supplier_lot_number, received_quantity, "
        "rejected_quantity, unit_of_measure_id, issue_category_id, issue_type_id, description, created_at, created_by) "
        "SELECT ?, ?, ?, ?, ?, gtin, name, ?, ?, ?, ?, ?, ?, ?, ?, ? FROM foods WHERE id = ?");
    auto s_place = db.prepare(
        "INSERT INTO lot_storage (id, lot_id, storage_unit_id, quantity, start_date) VALUES (?, ?, ?, ?, ?)");
    auto s_close = db.prepare("UPDATE lot_storage SET end_date = ? WHERE id = ?");
    auto s_batch = db.prepare(
        "INSERT INTO production_batches (id, batch_code, output_lot_id, production_date, responsible_user_id, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?)");
    auto s_pbi = db.prepare(
        "INSERT INTO production_batch_ingredients (production_batch_id, source_lot_id, quantity, unit_of_measure_id) "
        "VALUES (?, ?, ?, ?)");
    auto s_qc = db.prepare(
        "INSERT INTO quality_controls (id, protocol_number, inspector_user_id, inspection_date, created_at) "
        "VALUES (?, ?, ?, ?, ?)");
    auto s_qcl = db.prepare(
        "INSERT INTO quality_control_lots (id, quality_control_id, lot_id, controlled_quantity, accepted_quantity, "
        "outcome) VALUES (?, ?, ?, ?, ?, ?)");
    auto s_qci = db.prepare(
        "INSERT INTO quality_control_issues (quality_control_lot_id, issue_type_id, description, affected_quantity) "
        "VALUES (?, ?, ?, ?)");
    auto s_sale = db.prepare(
        "INSERT INTO sales (id, customer_id, document_number, sale_date, sale_channel_id, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    auto s_sitem =
        db.prepare("INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (?, ?, ?, ?)");
    auto s_read = db.prepare(
        "INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) "
        "VALUES (?, ?, ?, ?)");
    auto s_inc = db.prepare(
        "INSERT INTO temperature_incidents (id, storage_unit_id, detected_at, resolved_at, detected_temperature, "
        "description, corrective_action, responsible_user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto s_incl = db.prepare(
        "INSERT INTO temperature_incident_lots (incident_id, lot_id, evaluation_result, lot_storage_id, quantity, "
        "movement_id) VALUES (?, ?, ?, ?, ?, ?)");
    auto s_inct = db.prepare(
        "INSERT INTO temperature_incident_transfers (incident_lot_id, lot_storage_id, storage_unit_id, quantity) "
        "VALUES (?, ?, ?, ?)");
    auto s_recall = db.prepare(
        "INSERT INTO recalls (id, recall_code, recall_type, opened_at, reason, authority_notified) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    // A recall can reach the same lot by two routes, for example when two of its ingredients are
    // both recalled. OR IGNORE lets the repeated pair pass where a uniqueness rule would refuse
    // it.
    auto s_rlot = db.prepare("INSERT OR IGNORE INTO recall_lots (recall_id, lot_id) VALUES (?, ?)");
    auto s_status = db.prepare("UPDATE lots SET status_id = ? WHERE id = ?");
    auto s_hist = db.prepare(
        "INSERT INTO lot_status_history (lot_id, old_status, new_status, changed_by, reason, changed_at) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    auto s_comp = db.prepare("INSERT INTO lot_components (parent_lot_id, component_lot_id) VALUES (?, ?)");
    std::vector<int64_t> last_out(kRecipes + 1, 0);  // the latest output lot of each recipe
    // The lots made directly from a given lot. The recall step repeats it to follow the chain
    // further.
    auto s_children = db.prepare(
        "SELECT pb.output_lot_id FROM production_batch_ingredients pbi "
        "JOIN production_batches pb ON pb.id = pbi.production_batch_id WHERE pbi.source_lot_id = ?");
    auto s_doc_row = db.prepare(
        "INSERT INTO documents (category_id, title, file_name, file_path, file_size, mime_type, issue_date, "
        "expiry_date, reference_table, reference_id, created_at, created_by) "
        "VALUES (?, ?, ?, ?, ?, 'application/pdf', ?, ?, ?, ?, ?, 1)");
    auto s_san = db.prepare(
        "INSERT INTO sanitization_logs (sanitization_plan_id, storage_unit_id, equipment_id, area, sanitization_type, "
        "performed_by, performed_at, verified_by, verified_at, outcome, next_due_date, created_at) "
        "VALUES (?, ?, ?, ?, 'daily', ?, ?, ?, ?, ?, ?, ?)");
    auto s_san_issue = db.prepare(
        "INSERT INTO sanitization_issues (sanitization_log_id, issue_type_id, description, corrective_action, "
        "resolved, resolved_by, resolved_at) VALUES (?, ?, ?, 'Ripetuta la pulizia', ?, ?, ?)");
    auto s_maint = db.prepare(
        "INSERT INTO maintenance_logs (equipment_id, storage_unit_id, maintenance_type, description, performed_by, "
        "performed_at, scheduled_date, next_due_date, cost, created_by, created_at) "
        "VALUES (?, ?, ?, 'Manutenzione programmata', ?, ?, ?, ?, ?, 1, ?)");
    db.exec(
        "INSERT INTO document_categories (id, code, name, sort_order) VALUES (1, 'CERT', 'Certificazioni', 1), "
        "(2, 'ANAL', 'Analisi di laboratorio', 2), (3, 'NC', 'Non conformità', 3), (4, 'FORM', 'Formazione', 4)");
    db.exec("INSERT INTO departments (id, code, name, created_at, created_by) VALUES (1, 'CUC', 'Cucina', '" + t_reg +
            "', 1), (2, 'PAS', 'Pasticceria', '" + t_reg + "', 1), (3, 'MAG', 'Magazzino', '" + t_reg + "', 1)");
    for (int e = 1; e <= 60; ++e)
      db.exec("INSERT INTO equipment (id, code, name, equipment_type, department_id, created_by, created_at) VALUES (" +
              std::to_string(e) + ", 'EQ" + std::to_string(e) + "', 'Attrezzatura " + std::to_string(e) +
              "', 'oven', " + std::to_string(1 + e % 3) + ", 1, '" + t_reg + "')");
    // Maintenance: a plan for each of 40 items and 20 storage units. Sanitization: a daily plan
    // for each of ten targets (six units, two items, two areas).
    static const char* kMaintTypes[] = {"preventive", "corrective", "calibration", "verification", "extraordinary"};
    // Target t is item t up to 40, then unit t - 40. The target mapping, the type t % 5 and the 15
    // days must stay the same as in the maintenance logs written in the daily loop.
    for (int t = 1; t <= kMaintTargets; ++t)
      db.exec(
          "INSERT INTO maintenance_plans (id, equipment_id, storage_unit_id, maintenance_type, interval_days, "
          "description, responsible_user_id, created_by, created_at) VALUES (" +
          std::to_string(t) + ", " + (t <= 40 ? std::to_string(t) : "NULL") + ", " +
          (t <= 40 ? "NULL" : std::to_string(t - 40)) + ", '" + kMaintTypes[t % 5] + "', 15, 'Controllo periodico', " +
          std::to_string(1 + t % kUsers) + ", 1, '" + t_reg + "')");
    for (int p = 1; p <= kSanTargets; ++p)
      db.exec(
          "INSERT INTO sanitization_plans (id, name, storage_unit_id, equipment_id, area, sanitization_type, "
          "interval_days, responsible_user_id, created_by, created_at) VALUES (" +
          std::to_string(p) + ", 'Piano " + std::to_string(p) + "', " + san_target(p, 0) + ", " + san_target(p, 1) +
          ", " + san_target(p, 2) + ", 'daily', 1, " + std::to_string(1 + p % kUsers) + ", 1, '" + t_reg + "')");
    db.exec("INSERT INTO menus (id, name, menu_type, created_by, created_at) VALUES (1, 'Carta', 'carta', 1, '" +
            t_reg + "')");
    for (int64_t i = 1; i <= std::min<int64_t>(kRecipes, 40); ++i)
      db.exec("INSERT INTO menu_items (menu_id, recipe_id, menu_category_id, sort_order, portion_price) VALUES (1, " +
              std::to_string(i) + ", " + std::to_string(1 + i % 7) + ", " + std::to_string(i) + ", 12.5)");

    std::vector<Lot> lots(1);  // index = lot id
    // Reserves for the whole run to avoid copying a large vector as it grows. At scale 1, 200000
    // deliveries of 8.5 lines on average, less 2 in 100 refused, make about 1.67 M lots; the
    // 300000 productions bring that to about 1.97 M.
    lots.reserve(size_t(2100000 * o.scale) + 10000);
    std::vector<std::deque<int64_t>> fifo(kFoods + 1);                         // lots of a food in arrival order
    std::vector<std::deque<std::pair<int64_t, int64_t>>> in_unit(kUnits + 1);  // recent (placement, lot)

    // Writes the row and counts it, but leaves lots[].remaining alone: the caller updates that.
    // Quantities are passed as positive numbers and the type tells the direction. `origin` and
    // `notes` are generic so that either can be Null.
    auto movement = [&](int64_t lot, const char* type, double q, int64_t uom, const std::string& when, auto origin,
                        auto notes, int64_t user) {
      run(s_mov, lot, type, q, uom, when, origin, notes, user, when, user);
      ++movements;
    };
    // Opens a placement and makes it the lot's current one. A lot that is already placed must be
    // closed first, or the id of its open row is lost.
    auto place = [&](int64_t lot, int32_t unit, double q, const std::string& when) {
      run(s_place, ++place_id, lot, int64_t(unit), q, when);
      lots[lot].unit = unit;
      lots[lot].placement = place_id;
      in_unit[unit].push_back({place_id, lot});
      // Only the latest 64 placements of a unit are kept as candidates for an incident. Entries
      // are not removed when a placement closes, so readers must check that they are still
      // current.
      if (in_unit[unit].size() > 64) in_unit[unit].pop_front();
    };
    // Ends the open placement, if there is one, and forgets it; calling it for a lot that has none
    // writes nothing. The remaining quantity is not touched.
    auto close = [&](int64_t lot, const std::string& when) {
      if (lots[lot].placement) run(s_close, when, lots[lot].placement);
      lots[lot].placement = 0;
      lots[lot].unit = 0;
    };
    // Takes up to `need` from the food's lots in arrival order; gives the (lot, quantity) taken.
    auto draw = [&](int32_t food, double need, int64_t day, const std::string& when) {
      // Lowers `remaining` but writes no movement: the caller must write one for each pair
      // returned. The result covers less than `need`, or is empty, when the food runs out.
      std::vector<std::pair<int64_t, double>> taken;
      auto& q = fifo[food];
      while (need > 0.005 && !q.empty()) {
        int64_t l = q.front();
        Lot& lot = lots[l];
        // Lots wasted or expired since they arrived are dropped here, when they come to the front
        // of the queue. On its expiry day a lot can still be used.
        if (lot.remaining <= 0.005 || lot.expires < day) {  // used up, or past its shelf life
          q.pop_front();
          continue;
        }
        double t = std::min(need, lot.remaining);
        // Amounts are taken in whole thousandths, so `remaining` stays in thousandths too. A need
        // of 1.2346 takes 1.235 and leaves about -0.0004, which ends the loop.
        t = std::round(t * 1000) / 1000;
        if (t <= 0) break;
        lot.remaining -= t;
        need -= t;
        taken.push_back({l, t});
        // The lot that this draw empties also leaves its storage unit, at the time of the draw.
        if (lot.remaining <= 0.005) {
          close(l, when);
          q.pop_front();
        }
      }
      return taken;
    };
    auto new_lot = [&](int32_t food, int64_t supplier, const std::string& number, const char* type, int64_t day,
                       const std::string& when, double qty, int64_t user, auto temp) {
      // Id, row, `lots` entry and queue entry are made together, because a lot id is its index in
      // `lots`. The first movement and the placement are left to the caller. `temp` is generic as
      // own products have no measured temperature.
      ++lot_id;
      run(s_lot, lot_id, uuid(r), supplier, number, int64_t(food), type, date(day), date(day + shelf[food]),
          int64_t(food_uom[food]), temp, when, user);
      lots.push_back(Lot{food, 0, 0, qty, int32_t(day + shelf[food])});
      fifo[food].push_back(lot_id);
      return lot_id;
    };

    // Deliveries come first within a day so that productions and then sales find the new stock.
    // Recalls follow the sales and so act on what is left.
    for (int64_t day = 0; day < kDays; ++day) {
      const std::string today = date(day);
      // One user signs the whole day, in turn: day 0 is user 1, day 9 user 10, day 10 user 1
      // again.
      int64_t user = 1 + day % kUsers;

      // Deliveries in the morning.
      int64_t nd = share(kDeliveries, day);
      // share subtracts two running totals, so the daily counts add up to exactly the total. With
      // 200000 deliveries day 0 gets 54 and day 1 gets 109 - 54 = 55; with 200 most days get none.
      for (int64_t k = 0; k < nd; ++k) {
        int sec = int(6 * 3600 + r.range(0, 4 * 3600));
        std::string when = stamp(day, sec);
        int64_t sender = 2 + (r.next() % kSuppliers);
        ++doc_id;
        std::string number = "DDT " + std::to_string(doc_id);
        run(s_doc, doc_id, number, today, sender,
            r.chance(0.3) ? int64_t(0) : int64_t(1 + kSuppliers + kManufacturers + r.range(1, kCarriers)), today, when);
        // Each delivery has one control, which uses the same number for its own id, the document
        // and the protocol.
        run(s_ctl, doc_id, doc_id, "P" + compact(day, sec), user, today, when);
        int lines = int(r.range(6, 11));
        for (int li = 0; li < lines; ++li) {
          // Gives each supplier its own range, every 40th food: company 2 delivers foods 1, 41, 81
          // and so on. The outer modulus folds numbers past the end back to the start: with 1700
          // foods, company 41 can reach 1719, which becomes food 20.
          int32_t food =
              int32_t(1 + ((sender - 2) + kSuppliers * r.range(0, kPurchasedFoods / kSuppliers)) % kPurchasedFoods);
          // Now and then a bulk delivery of a long-life good: one lot that many productions share.
          double q = shelf[food] >= 180 && r.chance(0.01) ? r.real(1000, 4000) : r.real(5, 50);
          // A single draw decides the line: below 0.02 refused in full, from there to 0.05
          // accepted for 70 percent, otherwise accepted whole.
          double roll = r.uni();
          std::string lot_number = "F" + std::to_string(sender) + "-" + std::to_string(r.range(100000, 999999));
          if (roll < 0.02) {  // refused in full: no lot
            run(s_item, doc_id, Null{}, q, int64_t(food_uom[food]));
            run(s_dci, doc_id, Null{}, int64_t(2), int64_t(2), q, 0.0, q, "rejected", "Imballo danneggiato", when,
                user);
            run(s_rej, doc_id, number, today, Null{}, sender, lot_number, q, q, int64_t(food_uom[food]), int64_t(2),
                int64_t(2), "Imballo danneggiato", when, user, int64_t(food));
            continue;
          }
          // Of 20 delivered, 14 are accepted and 6 rejected. The lot, its movement and its
          // placement carry the 14, while the document line keeps the 20.
          double accepted = roll < 0.05 ? std::round(q * 0.7 * 100) / 100 : q;
          int64_t l = new_lot(food, sender, lot_number, "incoming", day, when, accepted, user, r.real(0, 6));
          movement(l, "incoming", accepted, food_uom[food], when, doc_id, Null{}, user);
          run(s_item, doc_id, l, q, int64_t(food_uom[food]));
          if (accepted < q) {
            run(s_dci, doc_id, l, int64_t(1), int64_t(1), q, accepted, q - accepted, "partially_accepted",
                "Temperatura alta", when, user);
            run(s_rej, doc_id, number, today, l, sender, lot_number, q, q - accepted, int64_t(food_uom[food]),
                int64_t(1), int64_t(1), "Temperatura alta", when, user, int64_t(food));
          } else {
            run(s_dci, doc_id, l, Null{}, Null{}, q, q, 0.0, "accepted", Null{}, when, user);
          }
          place(l, int32_t(r.range(1, kUnits)), accepted, when);
        }
      }

      // Productions through the day, each with its quality control.
      int64_t np = share(kProductions, day);
      for (int64_t k = 0; k < np; ++k) {
        int sec = int(9 * 3600 + r.range(0, 9 * 3600));
        std::string when = stamp(day, sec);
        const Recipe& rc = recipes[1 + r.next() % kRecipes];
        double qty = r.real(5, 40);
        ++batch_id;
        // The output lot joins its food's queue before the ingredients are drawn. It cannot be
        // drawn for itself, since a recipe uses purchased foods and products of earlier recipes.
        // Company 1, the owner, stands as its supplier.
        int64_t out =
            new_lot(rc.food, 1, (rc.semi ? "S" : "L") + compact(day, sec), "internal", day, when, qty, user, Null{});
        run(s_batch, batch_id,
            "PROD-" + today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2) + "-" + compact(day, sec).substr(8),
            out, today, user, when);
        movement(out, "production_output", qty, food_uom[rc.food], when, batch_id, Null{}, user);
        // An ingredient may come from several lots; each gives a movement and an ingredient row
        // with the same quantity. When stock is short, less is recorded, or nothing, and the
        // output keeps its full quantity.
        for (const auto& [food, per_unit] : rc.components) {
          for (const auto& [src, t] : draw(food, per_unit * qty, day, when)) {
            movement(src, "production_input", t, food_uom[food], when, batch_id, Null{}, user);
            run(s_pbi, batch_id, src, t, int64_t(food_uom[food]));
          }
        }
        place(out, int32_t(r.range(1, kUnits)), qty, when);
        // A few products are assembled with a lot of another product (a tray, a gift box).
        if (r.chance(0.02)) {
          // 0 until that recipe has been produced for the first time; then no component is
          // recorded.
          int64_t part = last_out[1 + r.next() % kRecipes];
          if (part && part != out) run(s_comp, out, part);
        }
        // rc refers to an element of `recipes`, so the pointer difference is the recipe id.
        last_out[&rc - recipes.data()] = out;
        ++qc_id;
        run(s_qc, qc_id, "QC-" + compact(day, sec + 600), user, today, stamp(day, sec + 600));
        ++qcl_id;
        bool partial = r.chance(0.4);
        // A partial result accepts 80 to 98 percent: of 20 made, a factor of 0.9 accepts 18 and
        // wastes 2.
        double ok = partial ? std::round(qty * r.real(0.8, 0.98) * 100) / 100 : qty;
        run(s_qcl, qcl_id, qc_id, out, qty, ok, partial ? "partially_accepted" : "accepted");
        if (partial) {
          run(s_qci, qcl_id, int64_t(4), "Confezione non conforme", qty - ok);
          movement(out, "waste", qty - ok, food_uom[rc.food], stamp(day, sec + 600), qcl_id,
                   "Decurtazione controllo qualità", user);
          // Keeps the record equal to the movements: 20 produced less 2 wasted leaves 18 to draw
          // from.
          lots[out].remaining = ok;
        }
      }

      // Sales in the afternoon: mostly own products, some goods resold.
      int64_t ns = share(kSaleLines, day);
      // k advances per line, in the inner loop, and the last sale is cut to the lines still due,
      // so the day ends on exactly ns lines. A line without stock counts too, and one that draws
      // on several lots writes several rows.
      for (int64_t k = 0; k < ns;) {
        int sec = int(12 * 3600 + r.range(0, 8 * 3600));
        ++sale_id;
        run(s_sale, sale_id, int64_t(1 + kSuppliers + kManufacturers + kCarriers + 1 + r.next() % kCustomers),
            "FT " + std::to_string(sale_id), today, r.range(1, 5), stamp(day, sec));
        int lines = int(std::min<int64_t>(ns - k, r.range(1, 5)));
        for (int li = 0; li < lines; ++li, ++k) {
          // Four lines in five sell a recipe's product, the rest a purchased food.
          int32_t food = r.chance(0.8) ? recipes[1 + r.next() % kRecipes].food : int32_t(r.range(1, kPurchasedFoods));
          for (const auto& [l, t] : draw(food, r.real(0.5, 6), day, stamp(day, sec))) {
            run(s_sitem, sale_id, l, t, int64_t(food_uom[food]));
            movement(l, "sale", t, food_uom[food], stamp(day, sec), sale_id, Null{}, user);
          }
        }
      }

      // Temperature readings of every unit; now and then an excursion becomes an incident.
      for (int32_t u = 1; u <= kUnits; ++u) {
        for (int64_t h = 0; h < kReadingsPerDay; ++h) {
          char at[24];
          // These times use a T and no seconds, unlike stamp: h = 1 of two readings gives
          // "2016-01-01T12:00".
          std::snprintf(at, sizeof at, "%sT%02d:00", today.c_str(), int(h * 24 / kReadingsPerDay));
          run(s_read, int64_t(u), user, std::string(at), std::round((unit_set[u] + r.real(-1.5, 1.5)) * 10) / 10);
        }
        // About one incident per unit every 180 days: 50 units over 3653 days make roughly 1000,
        // whatever the scale.
        if (r.chance(1.0 / 180)) {
          char at[24];
          std::snprintf(at, sizeof at, "%sT%02d:%02d", today.c_str(), int(r.range(0, 23)), int(r.range(0, 59)));
          std::string detected = at;
          ++inc_id;
          run(s_inc, inc_id, int64_t(u), detected, stamp(day, 23 * 3600), unit_set[u] + 9.5,
              "Temperatura fuori intervallo", "transfer_food_action", user, stamp(day, 23 * 3600));
          int touched = 0;
          for (auto& [pl, l] : in_unit[u]) {
            if (touched == 3) break;
            // Skips entries whose lot has since moved, been closed or run out. At most three lots
            // are handled per incident, in the order in which they were placed.
            if (lots[l].placement != pl || lots[l].remaining <= 0.005) continue;
            ++touched;
            double q = lots[l].remaining;
            int64_t closed = pl;
            // Must come before place, which overwrites the lot's open placement.
            close(l, detected);
            if (r.chance(0.5)) {
              run(s_incl, inc_id, l, "trasferito", closed, q, Null{});
              // Read at once, because the insert inside place changes the last row id.
              int64_t inc_lot = sqlite3_last_insert_rowid(db.raw());
              // The next unit, with the last one leading back to 1. It always differs from u, so
              // place adds to another unit's queue and not to the one this loop is walking.
              int32_t to = int32_t(1 + (u % kUnits));
              place(l, to, q, detected);
              run(s_inct, inc_lot, place_id, int64_t(to), q);
            } else {
              movement(l, "waste", q, food_uom[lots[l].food], detected, Null{}, "Eliminazione per anomalia temperatura",
                       user);
              lots[l].remaining = 0;
              // The waste movement is inserted first so that its row id can be stored here as
              // movement_id.
              run(s_incl, inc_id, l, "eliminato", closed, q, int64_t(sqlite3_last_insert_rowid(db.raw())));
            }
          }
        }
      }

      // A recall now and then: a recent received lot and what was made from it.
      if (share(kRecalls, day) > 0 && lot_id > 100) {
        for (int64_t k = 0; k < share(kRecalls, day); ++k) {
          // Picks one of up to 3000 lots before the newest, which at scale 1 is less than a week
          // of lots. The choice does not look at the type, so the root can also be an own product.
          int64_t root = lot_id - r.range(1, std::min<int64_t>(lot_id - 1, 3000));
          ++recall_id;
          std::string when = stamp(day, 17 * 3600);
          // Half the recalls withdraw: status 4, with the remaining stock wasted and its placement
          // closed. The others set status 2 and leave the stock where it is.
          bool withdraw = r.chance(0.5);
          run(s_recall, recall_id, "RCL-" + compact(day, 17 * 3600 + int(k)), int64_t(2), when,
              "Segnalazione del fornitore", withdraw ? 1 : 0);
          // Both the work list and the result of a breadth-first walk from the root to the
          // products made from it. It is read by index because push_back may move the elements.
          std::vector<int64_t> reach{root};
          // Stops looking further once 40 lots are reached. All products of the lot in hand are
          // still added, so the final number can be higher.
          for (size_t i = 0; i < reach.size() && reach.size() < 40; ++i) {
            sqlite3_bind_int64(s_children, 1, reach[i]);
            while (sqlite3_step(s_children) == SQLITE_ROW) reach.push_back(sqlite3_column_int64(s_children, 0));
            sqlite3_reset(s_children);
          }
          for (int64_t l : reach) {
            run(s_rlot, recall_id, l);
            int64_t status = withdraw ? 4 : 2;
            run(s_status, status, l);
            run(s_hist, l, int64_t(1), status, user, "Segnalazione del fornitore", when);
            // A lot listed twice is wasted once, because `remaining` is already 0 the second time.
            if (withdraw && lots[l].remaining > 0.005) {
              movement(l, "waste", lots[l].remaining, food_uom[lots[l].food], when, recall_id,
                       "Quantità rimossa per richiamo (ritiro)", user);
              lots[l].remaining = 0;
              close(l, when);
            }
          }
        }
      }

      // Daily sanitization of the ten planned targets (one log in ten with one to three issues),
      // each maintenance target once a fortnight, and documents.
      for (int p = 1; p <= kSanTargets; ++p) {
        // Half the logs are verified, by the next user in turn and so never by the one who did the
        // work. Without a check, verifier, time and outcome are all NULL.
        const bool checked = r.chance(0.5);
        const bool ok = r.chance(0.97);
        run(s_san, int64_t(p), san_id(p, 0), san_id(p, 1), san_area(p), user, today,
            checked ? std::optional<int64_t>(1 + (day + 1) % kUsers) : std::nullopt,
            checked ? std::optional<std::string>(today) : std::nullopt,
            checked ? std::optional<std::string>(ok ? "conforme" : "non_conforme") : std::nullopt, date(day + 1),
            stamp(day, 20 * 3600));
        // Taken before the issue rows are inserted, as each of them would change the last row id.
        const int64_t san_log = sqlite3_last_insert_rowid(db.raw());
        if (r.chance(0.1))
          for (int64_t n = r.range(1, 3); n > 0; --n) {
            const bool solved = r.chance(0.8);
            run(s_san_issue, san_log, r.range(1, 4), "Residui di sporco", int64_t(solved ? 1 : 0),
                solved ? std::optional<int64_t>(user) : std::nullopt,
                solved ? std::optional<std::string>(date(day + 1)) : std::nullopt);
          }
      }
      // Adding t spreads the targets over the 15 days: four of the 60 fall on each day. Target 1
      // comes up on days 14, 29 and 44, so the due date written is the day of its next log.
      for (int t = 1; t <= kMaintTargets; ++t)
        if ((day + t) % 15 == 0)
          run(s_maint, t <= 40 ? std::optional<int64_t>(t) : std::nullopt,
              t <= 40 ? std::nullopt : std::optional<int64_t>(t - 40), kMaintTypes[t % 5], user, today, today,
              date(day + 15), r.real(20, 300), stamp(day, 15 * 3600));
      // One document every second day, attached to any lot created so far.
      if (day % 2 == 0 && lot_id > 0) {
        int64_t ref = 1 + r.next() % uint64_t(lot_id);
        run(s_doc_row, int64_t(1 + day % 4), "Documento " + std::to_string(day), "doc" + std::to_string(day) + ".pdf",
            "/srv/documenti/doc" + std::to_string(day) + ".pdf", r.range(10000, 900000), today, date(day + 365), "lots",
            ref, stamp(day, 16 * 3600));
      }
    }

    // The simulated data is committed before the derived tables are built in a second transaction.
    db.exec("COMMIT");
    db.exec("BEGIN");
    // Both fills work from finished data, so rows of the simulation must all be written before
    // this point. The balances come before the placement rows, which depend on them.
    db.exec(std::string(mirelva::db::kLotBalances));
    db.exec(std::string(mirelva::db::kFillLotBalances));
    db.exec(std::string(mirelva::db::kPlacementRows));
    db.exec(std::string(mirelva::db::kFillPlacementRows));
    db.exec("COMMIT");
    // The journal mode cannot switch to WAL inside a transaction, so this follows the last COMMIT.
    // WAL mode is stored in the file and stays set for whoever opens it next.
    db.exec("PRAGMA journal_mode=WAL");
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The counts are the last ids assigned, except for the movements, which are counted as they are
  // written. The casts match %lld on platforms where int64_t is a plain long.
  std::printf(
      "scale %g seed %llu: %lld lots, %lld movements, %lld deliveries, %lld productions, %lld sales, %lld incidents, "
      "%lld recalls; %.1f s, %.1f MiB\n",
      o.scale, (unsigned long long)o.seed, (long long)lot_id, (long long)movements, (long long)doc_id,
      (long long)batch_id, (long long)sale_id, (long long)inc_id, (long long)recall_id, secs,
      double(fs::file_size(o.out)) / (1024.0 * 1024.0));
  return 0;
}
