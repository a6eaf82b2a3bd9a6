#include "repositories/company_repository.h"

#include "repositories/registry_rows.h"

namespace mirelva::repositories::company_repository {
namespace {

using models::DbCompany;
namespace rr = registry_rows;

constexpr std::string_view kColumns =
    "id, company_type, legal_name, vat_number, tax_code, address, city, postal_code, province, country, "
    "phone, email, pec, notes, created_by, created_at, updated_at";

// Columns in the order of kColumns.
DbResult<DbCompany> decode(const db::Row& r) {
  DbCompany c;
  c.id = r.int64(0);
  c.company_type = TRY(rr::text(r, 1));
  c.legal_name = TRY(rr::text(r, 2));
  c.vat_number = TRY(rr::opt_text(r, 3));
  c.tax_code = TRY(rr::opt_text(r, 4));
  c.address = TRY(rr::opt_text(r, 5));
  c.city = TRY(rr::opt_text(r, 6));
  c.postal_code = TRY(rr::opt_text(r, 7));
  c.province = TRY(rr::opt_text(r, 8));
  c.country = TRY(rr::opt_text(r, 9));
  c.phone = TRY(rr::opt_text(r, 10));
  c.email = TRY(rr::opt_text(r, 11));
  c.pec = TRY(rr::opt_text(r, 12));
  c.notes = TRY(rr::opt_text(r, 13));
  c.created_by = r.int64(14);
  c.created_at = TRY(rr::text(r, 15));
  c.updated_at = TRY(rr::opt_text(r, 16));
  return c;
}

const std::string& list_sql() {
  static const std::string s = "SELECT " + std::string(kColumns) + " FROM companies ORDER BY legal_name";
  return s;
}
const std::string& by_type_sql() {
  static const std::string s =
      "SELECT " + std::string(kColumns) + " FROM companies WHERE company_type = ? ORDER BY legal_name";
  return s;
}

// White space that the VAT comparison ignores at both ends.
constexpr std::string_view kTrimSql = "char(32, 9, 10, 11, 12, 13)";

}  // namespace

Result<std::vector<DbCompany>> get_companies(db::Connection& c) { return TRY_DB(c.query(list_sql(), decode)); }

Result<std::vector<DbCompany>> get_companies_by_type(db::Connection& c, const std::string& company_type) {
  return TRY_DB(c.query(by_type_sql(), decode, company_type));
}

Result<int64_t> create_company(db::Connection& c, const DbCompany& r) {
  const std::string now = rr::now_local();
  TRY_DB(
      c.execute("INSERT INTO companies (company_type, legal_name, vat_number, tax_code, address, province, city, "
                "postal_code, country, phone, email, pec, notes, created_by, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                r.company_type, r.legal_name, r.vat_number, r.tax_code, r.address, r.province, r.city, r.postal_code,
                r.country, r.phone, r.email, r.pec, r.notes, r.created_by, now));
  return c.last_insert_rowid();
}

Result<void> update_company(db::Connection& c, const models::DtoCompany& r) {
  const std::string now = rr::now_local();
  TRY_DB(
      c.execute("UPDATE companies SET company_type = ?, legal_name = ?, vat_number = ?, tax_code = ?, "
                "address = ?, province = ?, city = ?, postal_code = ?, country = ?, phone = ?, email = ?, "
                "pec = ?, notes = ?, updated_at = ? WHERE id = ?",
                r.company_type, r.legal_name, r.vat_number, r.tax_code, r.address, r.province, r.city, r.postal_code,
                r.country, r.phone, r.email, r.pec, r.notes, now, r.id));
  return {};
}

Result<void> delete_company(db::Connection& c, int64_t id) {
  TRY_DB(c.execute("DELETE FROM companies WHERE id = ?", id));
  return {};
}

Result<int64_t> count_companies_by_vat(db::Connection& c, const std::string& vat) {
  static const std::string sql = "SELECT COUNT(*) FROM companies WHERE trim(vat_number, " + std::string(kTrimSql) +
                                 ") = trim(?, " + std::string(kTrimSql) + ")";
  auto n = TRY_DB(c.query_optional(
      sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, vat));
  return n.value_or(0);
}

Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Connection& c) {
  static const std::string sql =
      "SELECT " + std::string(kColumns) +
      ", COALESCE((SELECT value FROM configurations WHERE key = 'gs1_prefix'), '') AS gs1_prefix"
      ", COALESCE((SELECT value FROM configurations WHERE key = 'company_category'), '4') AS company_category"
      " FROM companies WHERE id = (SELECT value FROM configurations WHERE key = 'company_id')";
  auto row = TRY_DB(c.query_optional(sql, [](const db::Row& r) -> DbResult<models::OwnerDtoCompany> {
    DbCompany base = TRY(decode(r));
    models::OwnerDtoCompany o;
    o.id = base.id;
    o.company_type = std::move(base.company_type);
    o.legal_name = std::move(base.legal_name);
    o.vat_number = std::move(base.vat_number);
    o.tax_code = std::move(base.tax_code);
    o.address = std::move(base.address);
    o.postal_code = std::move(base.postal_code);
    o.city = std::move(base.city);
    o.province = std::move(base.province);
    o.country = std::move(base.country);
    o.phone = std::move(base.phone);
    o.email = std::move(base.email);
    o.pec = std::move(base.pec);
    o.notes = std::move(base.notes);
    o.created_by = base.created_by;
    o.created_at = std::move(base.created_at);
    o.updated_at = std::move(base.updated_at);
    o.gs1_prefix = TRY(rr::opt_text(r, 17));
    o.company_category = TRY(rr::text(r, 18));
    return o;
  }));
  return row;
}

}  // namespace mirelva::repositories::company_repository
