// Companies: the row as read, the update record, the LAN body, and the owner company.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/payload.h"

namespace mirelva::models {

// A `companies` row; also the record of `insert_company` and of each imported company.
struct DbCompany {
  int64_t id = 0;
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
  int64_t created_by = 0;
  std::string created_at;
  std::optional<std::string> updated_at;
};
MIRELVA_PAYLOAD(DbCompany, id, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province,
                country, phone, email, pec, notes, created_by, created_at, updated_at);

// The record of `update_company`: a row without its timestamps.
struct DtoCompany {
  int64_t id = 0;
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
  int64_t created_by = 0;
};
MIRELVA_PAYLOAD(DtoCompany, id, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province,
                country, phone, email, pec, notes, created_by);

// The body of POST /api/companies and PUT /api/companies/{id} (note: email, pec, phone).
struct CompanyPayload {
  std::string company_type;
  std::string legal_name;
  std::optional<std::string> vat_number;
  std::optional<std::string> tax_code;
  std::optional<std::string> address;
  std::optional<std::string> postal_code;
  std::optional<std::string> city;
  std::optional<std::string> province;
  std::optional<std::string> country;
  std::optional<std::string> email;
  std::optional<std::string> pec;
  std::optional<std::string> phone;
  std::optional<std::string> notes;
};
MIRELVA_PAYLOAD(CompanyPayload, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province,
                country, email, pec, phone, notes);

// The owner company: its `companies` row plus two configuration values.
struct OwnerDtoCompany {
  int64_t id = 0;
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
  int64_t created_by = 0;
  std::string created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> gs1_prefix;
  std::string company_category;
};
MIRELVA_PAYLOAD(OwnerDtoCompany, id, company_type, legal_name, vat_number, tax_code, address, postal_code, city,
                province, country, phone, email, pec, notes, created_by, created_at, updated_at, gs1_prefix,
                company_category);

inline DbCompany to_db_company(const CompanyPayload& p, int64_t created_by) {
  return DbCompany{0,          p.company_type, p.legal_name, p.vat_number, p.tax_code, p.address, p.postal_code,
                   p.city,     p.province,     p.country,    p.phone,      p.email,    p.pec,     p.notes,
                   created_by, std::string(),  std::nullopt};
}

inline DtoCompany to_dto_company(int64_t id, const CompanyPayload& p, int64_t created_by) {
  return DtoCompany{id,        p.company_type, p.legal_name, p.vat_number, p.tax_code,
                    p.address, p.postal_code,  p.city,       p.province,   p.country,
                    p.phone,   p.email,        p.pec,        p.notes,      created_by};
}

inline DbCompany to_db_company(const OwnerDtoCompany& o) {
  return DbCompany{o.id,          o.company_type, o.legal_name, o.vat_number, o.tax_code,  o.address,
                   o.postal_code, o.city,         o.province,   o.country,    o.phone,     o.email,
                   o.pec,         o.notes,        o.created_by, o.created_at, o.updated_at};
}

inline DtoCompany to_dto_company(const OwnerDtoCompany& o) {
  return DtoCompany{o.id,      o.company_type, o.legal_name, o.vat_number, o.tax_code,
                    o.address, o.postal_code,  o.city,       o.province,   o.country,
                    o.phone,   o.email,        o.pec,        o.notes,      o.created_by};
}

}  // namespace mirelva::models
