// Companies: the data of a company, the row as read, the update record, the LAN body, and the
// owner company — each built from the one before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// What a company is: its type, names, codes and contacts.
struct CompanyData {
  std::string company_type;
  std::string legal_name;
  std::optional<std::string> vat_number;
  std::optional<std::string> tax_code;
  std::optional<std::string> address;
  std::optional<std::string> postal_code;
  std::optional<std::string> city;
  std::optional<std::string> province;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> pec;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(CompanyData, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province,
                country, phone, email, pec, notes);

// The record of `update_company`: the data with its id and author.
struct DtoCompany : CompanyData {
  int64_t id = 0;
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DtoCompany, id, (CompanyData), created_by);

// A `companies` row; also the record of `insert_company` and of each imported company.
struct DbCompany : DtoCompany {
  std::string created_at;
  std::optional<std::string> updated_at;
};
MIRELVA_PAYLOAD(DbCompany, (DtoCompany), created_at, updated_at);

// The body of POST /api/companies and PUT /api/companies/{id} (its fields in the order the LAN
// API lists them: email, pec, phone).
struct CompanyPayload : CompanyData {};
MIRELVA_PAYLOAD(CompanyPayload, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province,
                country, email, pec, phone, notes);

// The owner company: its `companies` row plus two configuration values.
struct OwnerDtoCompany : DbCompany {
  std::optional<std::string> gs1_prefix;
  std::string company_category;
};
MIRELVA_PAYLOAD(OwnerDtoCompany, (DbCompany), gs1_prefix, company_category);

}  // namespace mirelva::models
