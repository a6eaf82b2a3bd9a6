// Reference rows and delivery payloads for the goods-receiving tests and benchmarks: a unit of
// measure, a producer, suppliers, a carrier, a customer and two issue types, and builders for the
// JSON a page or a LAN device sends.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mirelva::test::receiving {

using J = nlohmann::ordered_json;

// Ids of the reference rows: the units come with the template, the rest `seed_sql` makes in an
// empty database.
inline constexpr int64_t kKg = 1, kPieces = 2;
inline constexpr int64_t kProducer = 1, kSupplier = 2, kCarrier = 3, kCustomer = 4, kSupplier2 = 5;
inline constexpr int64_t kTypeDamaged = 1, kTypeWarm = 2;  // issue types, categories 1 and 2

inline std::vector<std::string> seed_sql() {
  return {
      "INSERT INTO companies (id, company_type, legal_name) VALUES (1, 'manufacturer', 'Caseificio Alpino'), "
      "(2, 'supplier', 'Ortofrutta Rossi'), (3, 'carrier', 'Trasporti Veloci'), (4, 'customer', 'Bar Centrale'), "
      "(5, 'supplier', 'Grossista Nord')",
      "INSERT INTO issue_categories (id, code, name) VALUES (1, 'IMB', 'Imballaggio'), (2, 'TMP', 'Temperatura')",
      "INSERT INTO issue_types (id, issue_category_id, code, name) VALUES (1, 1, 'DAN', 'Confezione danneggiata'), "
      "(2, 2, 'CAL', 'Temperatura alta')",
  };
}

inline J food(const std::string& gtin, const std::string& name, int64_t id = 0, std::vector<int64_t> allergens = {}) {
  J list = J::array();
  for (int64_t a : allergens) list.push_back({{"id", a}, {"name", ""}, {"category", ""}, {"note", ""}});
  return {{"id", id},
          {"gtin", gtin},
          {"name", name},
          {"default_unit_of_measure_id", kKg},
          {"category_id", 1},
          {"producer_id", kProducer},
          {"country", "IT"},
          {"description", ""},
          {"shelf_life_days", nullptr},
          {"storage_min_temp", nullptr},
          {"storage_max_temp", nullptr},
          {"allergens", list}};
}

inline J issue(int64_t type, const std::string& description = "Confezione rotta") {
  return {{"id", 0},
          {"issue_type_id", type},
          {"description", description},
          {"affected_quantity", nullptr},
          {"corrective_action", nullptr}};
}

// A lot line; the outcome follows from the quantities unless given.
inline J line(const std::string& lot_number, const J& food_json, double received, double accepted,
              std::vector<J> issues = {}, std::string outcome = "") {
  if (outcome.empty()) outcome = accepted == received ? "accepted" : accepted == 0 ? "rejected" : "partially_accepted";
  J list = J::array();
  for (auto& i : issues) list.push_back(i);
  return {{"lot_id", 0},
          {"food", food_json},
          {"supplier_id", kSupplier},
          {"lot_number", lot_number},
          {"production_date", nullptr},
          {"expiration_date", "2027-01-31"},
          {"received_quantity", received},
          {"controlled_quantity", received},
          {"accepted_quantity", accepted},
          {"unit_of_measure_id", kKg},
          {"temp_detected", nullptr},
          {"temp_expected_min", nullptr},
          {"temp_expected_max", nullptr},
          {"outcome", outcome},
          {"notes", nullptr},
          {"issues", list}};
}

inline J delivery(std::vector<J> items, const std::string& number = "DDT-1", const std::string& received = "2026-03-02",
                  int64_t document_id = 0) {
  J list = J::array();
  for (auto& i : items) list.push_back(i);
  return {{"document",
           {{"id", document_id},
            {"document_number", number},
            {"document_date", "2026-03-01"},
            {"sender_id", kSupplier},
            {"carrier_id", kCarrier},
            {"received_date", received},
            {"notes", nullptr}}},
          {"control",
           {{"id", 0},
            {"protocol_number", "P20260302101500"},
            {"inspector_user_id", 999},
            {"inspection_date", received},
            {"notes", nullptr}}},
          {"items", list}};
}

}  // namespace mirelva::test::receiving
