// Page commands of the company registry, the owner company and the bulk import.
#include "commands/dispatcher.h"
#include "models/company_models.h"
#include "services/company_service.h"

namespace mirelva::commands::company_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::company_commands";
namespace {
namespace service = services::company_service;
using models::DbCompany;
using models::DtoCompany;
using models::OwnerDtoCompany;
}  // namespace

Reply get_companies(Call& c) { return c.reply(service::get_companies(c.pool()), "Errore in get_companies(): {}"); }

Reply get_companies_by_type(Call& c, std::string company_type) {
  return c.reply(service::get_companies_by_type(c.pool(), company_type), "Errore in get_companies_by_type(): {}");
}

// The new row is created by the logged-in user, whatever `created_by` the page sends.
Reply insert_company(Call& c, Acting by, DbCompany company) {
  auto r = c.reply(service::insert_company(c.pool(), by, company), "Insert NEW company failed!: {}");
  if (r) log::info(kLog, "Aggiunta nuova COMPANY: {}", company.legal_name);
  return r;
}

Reply update_company(Call& c, Acting by, DtoCompany company) {
  auto r = c.reply(service::update_company(c.pool(), by, company), "UPDATE company failed!: {}");
  if (r) log::info(kLog, "Modificati dati COMPANY: {}", company.legal_name);
  return r;
}

Reply delete_company(Call& c, Acting by, int64_t company_id) {
  auto r = c.reply(service::delete_company(c.pool(), by, company_id), "Errore nell'eliminazione di una company: {}");
  if (r) log::info(kLog, "Rimossa company");
  return r;
}

// Rows of the import are created by the logged-in user. A record that does not read fails the
// whole call before any write, naming its position in the list ("[3].legal_name: ..."), and
// before the login is looked at: the handler reads the list itself, then asks for the user.
Reply import_companies(Call& c, Json companies_arg) {
  auto companies = models::decode<std::vector<DbCompany>>(companies_arg);
  if (!companies) return std::unexpected(Json(invalid_args_text("companies", c.name(), companies.error().to_string())));
  auto by = c.acting();
  if (!by) return c.fail(by.error());
  auto r = c.reply(service::import_producers(c.pool(), *by, *companies),
                   "Errore nell'importazione massiva import_producers: {}");
  if (r) log::info(kLog, "Importati produttori import_producers");
  return r;
}

Reply get_owner_company_data(Call& c) {
  auto owner = service::get_owner_company(c.pool());
  if (owner && *owner) return models::to_json_text(**owner);
  return c.reply(owner, "Errore in get_owner_company_data(): {}");
}

// The owner company is written only by the owner (the service checks it); the new row is created
// by that user.
Reply insert_owner_company(Call& c, Acting by, OwnerDtoCompany company) {
  auto id = service::insert_owner_company(c.pool(), by, company);
  if (!id) return c.reply(id, "Insert NEW company failed!: {}");
  company.id = *id;
  company.created_by = by.id;
  log::info(kLog, "Aggiunta nuova COMPANY: {}", company.legal_name);
  return Json(service::kOwnerSavedText);
}

Reply update_owner_company(Call& c, Acting by, OwnerDtoCompany company) {
  if (auto r = service::update_owner_company(c.pool(), by, company); !r)
    return c.reply(r, "UPDATE owner company failed!: {}");
  log::info(kLog, "Modificati dati owner COMPANY: {}", company.legal_name);
  return Json(service::kOwnerSavedText);
}

MIRELVA_REGISTER_COMMAND(get_companies);
MIRELVA_REGISTER_COMMAND(get_companies_by_type);
MIRELVA_REGISTER_COMMAND(insert_company);
MIRELVA_REGISTER_COMMAND(update_company);
MIRELVA_REGISTER_COMMAND(delete_company);
MIRELVA_REGISTER_COMMAND(import_companies);
MIRELVA_REGISTER_COMMAND(get_owner_company_data);
MIRELVA_REGISTER_COMMAND(insert_owner_company);
MIRELVA_REGISTER_COMMAND(update_owner_company);

}  // namespace mirelva::commands::company_commands
