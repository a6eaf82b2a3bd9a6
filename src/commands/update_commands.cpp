// Page commands of the self-update: is a newer version offered, and installing it with the
// download's progress sent to every window as "update:progress". Neither touches the database,
// the logged-in user or the log; the page restarts the application after an installation.
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "models/update_models.h"
#include "shell/core/updater.h"

namespace mirelva::commands::update_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::update_commands";

namespace {
namespace up = shell::updater;

// The endpoints handed to the updater in place of its configured ones: the update server's
// address of the built-in record.
const std::vector<std::string>& updater_endpoints(const app::App& app) { return app.context.config.updater.endpoints; }

std::expected<std::vector<up::Url>, std::string> parse_updater_endpoints(const std::vector<std::string>& list) {
  std::vector<up::Url> out;
  for (const auto& e : list) {
    auto u = up::parse_url(e);
    if (!u) return std::unexpected(fmt::format("Endpoint updater non valido: {}", u.error()));
    out.push_back(std::move(*u));
  }
  return out;
}

void emit_update_progress(app::App& app, const models::Json& payload) {
  if (app.events) app.events->emit_all("update:progress", payload);
}

// Steps shared by both commands: builder, endpoints, updater, check.
struct Checked {
  up::Updater updater;
  std::optional<up::Update> update;
};
std::expected<Checked, std::string> build_and_check(const app::App& app) {
  const auto& config = app.context.config;
  auto current = shell::SemVer::parse(config.version).value_or(shell::SemVer{});
  up::UpdaterBuilder builder(config.updater, current);
  auto endpoints = parse_updater_endpoints(updater_endpoints(app));
  if (!endpoints) return std::unexpected(endpoints.error());
  if (auto ok = builder.endpoints(std::move(*endpoints)); !ok)
    return std::unexpected(fmt::format("Configurazione endpoint updater: {}", ok.error()));
  auto updater = std::move(builder).build();
  if (!updater) return std::unexpected(fmt::format("Errore inizializzazione updater: {}", updater.error()));
  auto update = updater->check();
  if (!update) return std::unexpected(fmt::format("Errore durante il controllo aggiornamenti: {}", update.error()));
  return Checked{std::move(*updater), std::move(*update)};
}

}  // namespace

Reply check_for_updates(Call& c) {
  auto checked = build_and_check(c.app());
  if (!checked) return c.fail(checked.error());
  models::UpdateCheckResult out;
  if (!checked->update) {
    out.message = "Sei aggiornato all'ultima versione.";
  } else {
    out.update_available = true;
    out.new_version = checked->update->version;
    out.notes = checked->update->notes;
    out.message = fmt::format("Aggiornamento disponibile: v{}", checked->update->version);
  }
  return models::to_json_text(out);
}

Reply install_update(Call& c) {
  auto checked = build_and_check(c.app());
  if (!checked) return c.fail(checked.error());
  if (!checked->update) return c.fail("Nessun aggiornamento disponibile.");
  uint64_t downloaded = 0;
  auto installed = checked->updater.download_and_install(
      *checked->update,
      [&](size_t chunk, std::optional<uint64_t> total) {
        downloaded += chunk;
        models::Json p = {{"downloaded", downloaded}, {"total", nullptr}};
        if (total) p["total"] = *total;
        emit_update_progress(c.app(), p);
      },
      [&] { emit_update_progress(c.app(), models::Json{{"done", true}}); });
  if (!installed) return c.fail(fmt::format("Errore durante il download/installazione: {}", installed.error()));
  return models::to_json_text(std::string("Aggiornamento installato. L'applicazione verrà riavviata."));
}

MIRELVA_REGISTER_COMMAND(check_for_updates);
MIRELVA_REGISTER_COMMAND(install_update);

}  // namespace mirelva::commands::update_commands
