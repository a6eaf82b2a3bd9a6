/*
 * Serves the company registry from pooled connections: reads borrow one for a single query, writes
 * open a transaction that holds the permission check and the change together. Text checks run
 * before the transaction opens, and a failed step returns through TRY before the commit is
 * reached. Ordinary writes are guarded by rules about the stored owner company's row and the
 * internal type; the owner-company writes demand the owner outright and store the related
 * configuration keys in the same commit as the row.
 */
#include "services/company_service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "core/text_fields.h"
#include "repositories/company_repository.h"
#include "repositories/configuration_repository.h"
#include "services/user_service.h"
#include "util/unicode_text.h"

namespace mirelva::services::company_service {
namespace {
constexpr std::string_view kLog = "mirelva_lib::services::company_service";
namespace repo = repositories::company_repository;
namespace config = repositories::configuration_repository;

// The row of the owner company is written only by the owner (an active user whose role is
// owner in the database); other rows by anyone.
Result<void> check_owner_company_write(db::Connection& c, Acting by, int64_t company_id) {
  auto owner = TRY(repo::get_owner_company(c));
  // While no owner company is stored, no row is reserved and the check passes for any user, as it
  // does for a row with another id.
  if (!owner || owner->id != company_id) return {};
  return user_service::require_owner(c, by, kOwnerOnlyText);
}

// The type `internal` marks the business itself: only the owner makes a company internal or
// turns an internal one into another type, else a second owner company could be set up.
Result<void> check_internal_type_write(db::Connection& c, Acting by, std::string_view new_type,
                                       std::optional<int64_t> existing_id) {
  bool touches = new_type == kInternalType;
  // The stored type is queried only when the new one does not settle the matter: leaving internal
  // is found here, becoming internal is already known. A new row has no id and is judged by its
  // new type alone.
  if (!touches && existing_id) touches = TRY(repo::get_company_type(c, *existing_id)) == std::string(kInternalType);
  if (!touches) return {};
  return user_service::require_owner(c, by, kOwnerOnlyText);
}

// Its name and codes hold no control characters.
Result<void> check_texts(const models::CompanyData& rec) {
  TRY(text_fields::check_name(rec.legal_name, "Ragione sociale"));
  TRY(text_fields::check_name(rec.vat_number, "Partita IVA"));
  TRY(text_fields::check_name(rec.tax_code, "Codice fiscale"));
  return {};
}
}  // namespace

Result<std::vector<models::DbCompany>> get_companies(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_companies(*c);
}

Result<std::vector<models::DbCompany>> get_companies_by_type(db::Pool& pool, const std::string& company_type) {
  auto c = TRY(pool.acquire());
  return repo::get_companies_by_type(*c, company_type);
}

Result<std::vector<models::DbCompany>> get_companies_page(db::Pool& pool,
                                                          const std::optional<std::string>& company_type,
                                                          const models::DbCompany* after, int64_t limit) {
  // The name and id of the last company seen form the position to continue from, so companies
  // sharing a name are told apart by id.
  auto c = TRY(pool.acquire());
  // Before the first row: no name sorts before "" and no id before the smallest.
  return repo::get_companies_after(*c, company_type, after ? after->legal_name : std::string(),
                                   after ? after->id : INT64_MIN, limit);
}

Result<std::string> insert_company(db::Pool& pool, Acting by, const models::CompanyData& rec) {
  TRY(check_texts(rec));
  auto tx = TRY(pool.begin_immediate());
  TRY(check_internal_type_write(tx.conn(), by, rec.company_type, std::nullopt));
  int64_t id = TRY(repo::create_company(tx.conn(), rec, by.id));
  TRY(tx.commit());
  return std::to_string(id);
}

Result<std::string> update_company(db::Pool& pool, Acting by, const models::DtoCompany& rec) {
  TRY(check_texts(rec));
  auto tx = TRY(pool.begin_immediate());
  TRY(check_owner_company_write(tx.conn(), by, rec.id));
  // Needed besides the check above, which looks only at the owner company's row: this one covers
  // another row that is internal or would become so.
  TRY(check_internal_type_write(tx.conn(), by, rec.company_type, rec.id));
  TRY(repo::update_company(tx.conn(), rec));
  TRY(tx.commit());
  return std::string(kSavedText);
}

Result<std::string> delete_company(db::Pool& pool, Acting by, int64_t id) {
  auto tx = TRY(pool.begin_immediate());
  TRY(check_owner_company_write(tx.conn(), by, id));
  TRY(repo::delete_company(tx.conn(), id));
  TRY(tx.commit());
  return std::string(kDeletedText);
}

Result<std::string> import_producers(db::Pool& pool, Acting by, const std::vector<models::DbCompany>& records) {
  // Every record is checked before the first insert, so one name or code with control characters
  // refuses the whole import, while a short or duplicate VAT number skips just its own record.
  for (const auto& rec : records) TRY(check_texts(rec));
  auto tx = TRY(pool.begin_immediate());
  int32_t count = 0;
  std::vector<std::string> skipped;
  for (const auto& rec : records) {
    // An absent VAT number becomes empty text of length 0 and is skipped below. Length is counted
    // in characters: 10 is too short, 11 passes.
    const std::string vat = rec.vat_number.value_or(std::string());
    if (util::utf8_length(vat) < 11) {
      skipped.push_back(
          fmt::format("VAT non valido per '{}': deve essere di almeno 11 caratteri alfanumerici.", rec.legal_name));
      continue;
    }
    // Counted on the transaction's own connection, so inserts from earlier rounds are seen: of two
    // records with the same new VAT number, the first goes in and the second is skipped.
    if (TRY(repo::count_companies_by_vat(tx.conn(), vat)) >= 1) {
      skipped.push_back(fmt::format("VAT duplicato per '{}': {}.", rec.legal_name, vat));
      continue;
    }
    // A refusal here ends the import before the commit, unlike the skips above.
    TRY(check_internal_type_write(tx.conn(), by, rec.company_type, std::nullopt));
    TRY(repo::create_company(tx.conn(), rec, by.id));
    ++count;
  }
  TRY(tx.commit());

  // Built after the commit, so the count stands for stored rows. With 3 inserted and 2 skipped,
  // the text reports 3 and then lists the 2 messages, one per line.
  std::string summary = fmt::format("Importati {} RECORD con successo.", count);
  if (!skipped.empty()) {
    std::string joined = fmt::format("{}", fmt::join(skipped, "\n"));
    log::warn(kLog, "import_producers() Errori parziali:\n{}", joined);
    summary += "\nErrori su alcuni RECORD (saltati):\n" + joined;
  }
  log::info(kLog, "{}", summary);
  return summary;
}

Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Pool& pool) {
  auto c = TRY(pool.acquire());
  return repo::get_owner_company(*c);
}

Result<std::optional<models::OwnerDtoCompany>> get_owner_company(db::Connection& c) {
  return repo::get_owner_company(c);
}

Result<std::optional<int64_t>> owner_company_id(db::Pool& pool) {
  auto owner = TRY(get_owner_company(pool));
  if (!owner) return std::nullopt;
  return owner->id;
}

Result<int64_t> insert_owner_company(db::Pool& pool, Acting by, const models::OwnerDtoCompany& rec) {
  TRY(check_texts(rec));
  auto tx = TRY(pool.begin_immediate());
  TRY(user_service::require_owner(tx.conn(), by, kOwnerOnlyText));
  int64_t id = TRY(repo::create_company(tx.conn(), rec, by.id));
  TRY(config::set_configuration_value(tx.conn(), "company_id", std::to_string(id)));
  // An absent or empty prefix leaves the configuration as it is here, whereas an update writes
  // empty text over the old value.
  if (rec.gs1_prefix && !rec.gs1_prefix->empty())
    TRY(config::set_configuration_value(tx.conn(), "gs1_prefix", *rec.gs1_prefix));
  TRY(config::set_configuration_value(tx.conn(), "company_category", rec.company_category));
  TRY(tx.commit());
  return id;
}

Result<void> update_owner_company(db::Pool& pool, Acting by, const models::OwnerDtoCompany& rec) {
  TRY(check_texts(rec));
  auto tx = TRY(pool.begin_immediate());
  TRY(user_service::require_owner(tx.conn(), by, kOwnerOnlyText));
  TRY(repo::update_company(tx.conn(), rec));
  TRY(config::set_configuration_value(tx.conn(), "gs1_prefix", rec.gs1_prefix.value_or(std::string())));
  TRY(config::set_configuration_value(tx.conn(), "company_category", rec.company_category));
  TRY(tx.commit());
  return {};
}

}  // namespace mirelva::services::company_service
