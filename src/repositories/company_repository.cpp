/*
 * Reads and writes the companies table, and adds two settings from configurations when it reads
 * the owner. The list reads take both their select list and their decoder from the same row type,
 * so the SQL follows a change of the struct; the insert and the update spell their columns out and
 * bind values in that order, so a new column must be added to the text and to the arguments at the
 * same position. Nothing here opens a transaction: a caller that needs several writes to hold
 * together must pass a connection that is already in one.
 */
#include "repositories/company_repository.h"

#include "db/rows.h"
#include "util/time_text.h"

namespace mirelva::repositories::company_repository {
namespace {

using models::DbCompany;

// White space that the VAT comparison ignores at both ends.
constexpr std::string_view kTrimSql = "char(32, 9, 10, 11, 12, 13)";

}  // namespace

Result<std::vector<DbCompany>> get_companies(db::Connection& c) {
  static const std::string sql = "SELECT " + db::columns<DbCompany>() + " FROM companies ORDER BY legal_name";
  return TRY(c.query(sql, db::decode_row<DbCompany>));
}

Result<std::vector<DbCompany>> get_companies_by_type(db::Connection& c, const std::string& company_type) {
  static const std::string sql =
      "SELECT " + db::columns<DbCompany>() + " FROM companies WHERE company_type = ? ORDER BY legal_name";
  return TRY(c.query(sql, db::decode_row<DbCompany>, company_type));
}

Result<std::vector<DbCompany>> get_companies_after(db::Connection& c, const std::optional<std::string>& company_type,
                                                   const std::string& after_name, int64_t after_id, int64_t limit) {
  // Row values compare name first, then id: after ("Alfa", 7) comes ("Alfa", 9) but not ("Alfa",
  // 5), and a later name follows whatever its id. The id in both the comparison and the sort keeps
  // companies with equal names from being skipped or repeated between pages. A NULL legal_name
  // makes the comparison NULL, so such a row appears on no page.
  static const std::string all = "SELECT " + db::columns<DbCompany>() +
                                 " FROM companies WHERE (legal_name, id) > (?, ?) ORDER BY legal_name, id LIMIT ?";
  static const std::string typed = "SELECT " + db::columns<DbCompany>() +
                                   " FROM companies WHERE company_type = ? AND (legal_name, id) > (?, ?)"
                                   " ORDER BY legal_name, id LIMIT ?";
  // The typed statement has one more parameter, in front, so the two bind lists must stay
  // separate.
  if (company_type) return TRY(c.query(typed, db::decode_row<DbCompany>, *company_type, after_name, after_id, limit));
  return TRY(c.query(all, db::decode_row<DbCompany>, after_name, after_id, limit));
}

Result<int64_t> create_company(db::Connection& c, const models::CompanyData& r, int64_t created_by) {
  const std::string now = util::now_local();
  TRY(
      c.execute("INSERT INTO companies (company_type, legal_name, vat_number, tax_code, address, province, city, "
                "postal_code, country, phone, email, pec, notes, created_by, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                r.company_type, r.legal_name, r.vat_number, r.tax_code, r.address, r.province, r.city, r.postal_code,
                r.country, r.phone, r.email, r.pec, r.notes, created_by, now));
  // The connection remembers only its latest insert, so the id is read before anything else is
  // inserted on it.
  return c.last_insert_rowid();
}

// The id is bound last, for the WHERE. The count of changed rows is dropped, so success does not
// tell the caller that the company exists.
Result<void> update_company(db::Connection& c, const models::DtoCompany& r) {
  const std::string now = util::now_local();
  TRY(
      c.execute("UPDATE companies SET company_type = ?, legal_name = ?, vat_number = ?, tax_code = ?, "
                "address = ?, province = ?, city = ?, postal_code = ?, country = ?, phone = ?, email = ?, "
                "pec = ?, notes = ?, updated_at = ? WHERE id = ?",
                r.company_type, r.legal_name, r.vat_number, r.tax_code, r.address, r.province, r.city, r.postal_code,
                r.country, r.phone, r.email, r.pec, r.notes, now, r.id));
  return {};
}

Result<void> delete_company(db::Connection& c, int64_t id) {
  TRY(c.execute("DELETE FROM companies WHERE id = ?", id));
  return {};
}

Result<int64_t> count_companies_by_vat(db::Connection& c, const std::string& vat) {
  // Both sides lose the same characters, so " 123" equals "123 ", while a space inside the number
  // still makes a difference. A NULL vat_number compares as NULL and is not counted.
  static const std::string sql = "SELECT COUNT(*) FROM companies WHERE trim(vat_number, " + std::string(kTrimSql) +
                                 ") = trim(?, " + std::string(kTrimSql) + ")";
  auto n = TRY(c.query_optional(
      sql, [](const db::Row& r) -> DbResult<int64_t> { return r.int64(0); }, vat));
  // COUNT(*) gives one row even when nothing matches, so the 0 only covers an empty optional.
  return n.value_or(0);
}

Result<std::optional<std::string>> get_company_type(db::Connection& c, int64_t id) {
  return TRY(c.query_optional(
      "SELECT company_type FROM companies WHERE id = ?",
      [](const db::Row& r) -> DbResult<std::string> {
        std::string type;
        TRY(db::detail::read_column(r, 0, type));
        return type;
      },
      id));
}

// A missing setting makes its subquery NULL, which COALESCE turns into '' or '4'; a value stored
// as empty text is kept as it is. Without company_id the WHERE compares id with NULL, which
// matches no row, hence the empty result.
Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Connection& c) {
  // The row's columns, then the two configuration values, in the order of OwnerDtoCompany.
  static const std::string sql =
      "SELECT " + db::columns<DbCompany>() +
      ", COALESCE((SELECT value FROM configurations WHERE key = 'gs1_prefix'), '') AS gs1_prefix"
      ", COALESCE((SELECT value FROM configurations WHERE key = 'company_category'), '4') AS company_category"
      " FROM companies WHERE id = (SELECT value FROM configurations WHERE key = 'company_id')";
  return TRY(c.query_optional(sql, db::decode_row<models::OwnerDtoCompany>));
}

Result<std::optional<std::string>> get_internal_company_name(db::Connection& c) {
  return TRY(
      c.query_optional("SELECT legal_name FROM companies WHERE company_type = 'internal' AND legal_name IS NOT NULL "
                       "AND legal_name <> '' ORDER BY id LIMIT 1",
                       [](const db::Row& r) -> DbResult<std::string> {
                         std::string name;
                         TRY(db::detail::read_column(r, 0, name));
                         return name;
                       }));
}

}  // namespace mirelva::repositories::company_repository
