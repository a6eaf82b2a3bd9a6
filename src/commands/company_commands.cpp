// Page commands of the company registry, the owner company and the bulk import.
#include "core/log.h"
#include "commands/dispatcher.h"
#include "models/company_models.h"
#include "services/company_service.h"

namespace mirelva::commands::company_commands {
namespace {
constexpr std::string_view kLog = "mirelva_lib::commands::company_commands";
namespace service = services::company_service;
using models::DbCompany;
using models::DtoCompany;
using models::OwnerDtoCompany;

std::optional<int64_t> acting_user(Call& c) {
  auto u = c.state().logged_user();
  if (!u) return std::nullopt;
  return u->id;
}
}  // namespace

Reply get_companies(Call& c) {
  auto r = service::get_companies(c.pool());
  if (!r) log::error(kLog, "Errore in get_companies(): {}", r.error().debug());
  return c.reply(r);
}

Reply get_companies_by_type(Call& c, std::string company_type) {
  auto r = service::get_companies_by_type(c.pool(), company_type);
  if (!r) log::error(kLog, "Errore in get_companies_by_type(): {}", r.error().debug());
  return c.reply(r);
}

// The new row is created by the logged-in user, whatever `created_by` the page sends.
Reply insert_company(Call& c, DbCompany company) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  company.created_by = *user;
  auto r = service::insert_company(c.pool(), company);
  if (!r) {
    log::error(kLog, "Insert NEW company failed!: {}", r.error().debug());
    return c.fail(r.error());
  }
  log::info(kLog, "Aggiunta nuova COMPANY: {}", company.legal_name);
  return Json(*r);
}

Reply update_company(Call& c, DtoCompany company) {
  auto r = service::update_company(c.pool(), acting_user(c), company);
  if (!r) {
    log::error(kLog, "UPDATE company failed!: {}", r.error().debug());
    return c.fail(r.error());
  }
  log::info(kLog, "Modificati dati COMPANY: {}", company.legal_name);
  return Json(*r);
}

Reply delete_company(Call& c, int64_t company_id) {
  auto r = service::delete_company(c.pool(), acting_user(c), company_id);
  if (!r) {
    log::error(kLog, "Errore nell'eliminazione di una company: {}", r.error().debug());
    return c.fail(r.error());
  }
  log::info(kLog, "Rimossa company");
  return Json(*r);
}

// Rows of the import are created by the logged-in user. A record that does not read fails the
// whole call before any write, naming its position in the list ("[3].legal_name: ...").
Reply import_companies(Call& c, Json companies_arg) {
  auto companies = models::decode<std::vector<DbCompany>>(companies_arg);
  if (!companies) return std::unexpected(Json(invalid_args_text("companies", c.name(), companies.error().to_string())));
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  auto r = service::import_producers(c.pool(), *companies, *user);
  if (!r) {
    log::error(kLog, "Errore nell'importazione massiva import_producers: {}", r.error().debug());
    return c.fail(r.error());
  }
  log::info(kLog, "Importati produttori import_producers");
  return Json(*r);
}

Reply get_owner_company_data(Call& c) {
  auto r = service::get_owner_company(c.pool());
  if (!r) {
    log::error(kLog, "Errore in get_owner_company_data(): {}", r.error().debug());
    return c.fail(r.error());
  }
  if (!*r) return Json(nullptr);
  Json out = models::encode(**r);
  c.state().set_current_company(app::CurrentCompany{(*r)->id, out.dump()});
  return out;
}

// The owner company is written only by a logged-in user whose role is owner; the new row is
// created by that user.
Reply insert_owner_company(Call& c, OwnerDtoCompany company) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  if (auto ok = service::check_owner_role(c.state().logged_user()); !ok) {
    log::error(kLog, "Insert NEW company failed!: {}", ok.error().debug());
    return c.fail(ok.error());
  }
  auto id = service::insert_owner_company(c.pool(), company, *user);
  if (!id) {
    log::error(kLog, "Insert NEW company failed!: {}", id.error().debug());
    return c.fail(id.error());
  }
  company.id = *id;
  company.created_by = *user;
  c.state().set_current_company(app::CurrentCompany{*id, models::encode(company).dump()});
  log::info(kLog, "Aggiunta nuova COMPANY: {}", company.legal_name);
  return Json(service::kOwnerSavedText);
}

Reply update_owner_company(Call& c, OwnerDtoCompany company) {
  auto user = app::current_user_id(c.state());
  if (!user) return c.fail(user.error());
  if (auto ok = service::check_owner_role(c.state().logged_user()); !ok) {
    log::error(kLog, "UPDATE owner company failed!: {}", ok.error().debug());
    return c.fail(ok.error());
  }
  auto r = service::update_owner_company(c.pool(), company);
  if (!r) {
    log::error(kLog, "UPDATE owner company failed!: {}", r.error().debug());
    return c.fail(r.error());
  }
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
