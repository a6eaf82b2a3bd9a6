/*
 * Connects the application's update commands to the self-update service and turns each outcome
 * into Italian text or JSON for the interface. Checking and installing both start from a newly
 * built updater and a fresh manifest request, so no result is carried from one call to the next.
 * Failures travel back as strings, and download progress leaves through the host's event emitter.
 * The ShellApp constructor creates this control and publishes it through the host's `updates`
 * pointer.
 */
#include "shell/core/shell_app.h"

#include <fmt/format.h>

#include "shell/core/updater.h"

namespace mirelva::shell {
namespace {
namespace up = updater;

// The self-update from the built-in record: the update server's address and key, the running
// version; the download's progress goes to every window as "update:progress".
class BuiltInUpdates : public commands::UpdateControl {
 public:
  explicit BuiltInUpdates(ShellApp& app) : app_(app) {}

  Expected<models::UpdateCheckResult, std::string> check() override {
    auto checked = build_and_check();
    if (!checked) return std::unexpected(checked.error());
    models::UpdateCheckResult out;
    if (!checked->update) {
      out.message = "Sei aggiornato all'ultima versione.";
    } else {
      out.update_available = true;
      out.new_version = checked->update->version;
      out.notes = checked->update->notes;
      out.message = fmt::format("Aggiornamento disponibile: v{}", checked->update->version);
    }
    return out;
  }

  // Looks for the update again instead of relying on an earlier check(), so it installs what the
  // server offers now. Finding nothing newer is an error here, while check() reports it as a
  // normal result.
  Expected<std::string, std::string> install() override {
    auto checked = build_and_check();
    if (!checked) return std::unexpected(checked.error());
    if (!checked->update) return std::unexpected(std::string("Nessun aggiornamento disponibile."));
    uint64_t downloaded = 0;
    auto installed = checked->updater.download_and_install(
        *checked->update,
        [&](size_t chunk, std::optional<uint64_t> total) {
          downloaded += chunk;
          // `downloaded` is a running sum, not the chunk size: chunks of 1000 and 500 bytes report
          // 1000, then 1500. `total` stays null when the server announces no length.
          models::Json p = {{"downloaded", downloaded}, {"total", nullptr}};
          if (total) p["total"] = *total;
          emit_progress(p);
        },
        [&] {
          emit_progress(models::Json{{"done", true}});
        });
    if (!installed)
      return std::unexpected(fmt::format("Errore durante il download/installazione: {}", installed.error()));
    return std::string("Aggiornamento installato. L'applicazione verrà riavviata.");
  }

 private:
  struct Checked {
    up::Updater updater;
    std::optional<up::Update> update;
  };

  static Expected<std::vector<up::Url>, std::string> parse_endpoints(const std::vector<std::string>& list) {
    std::vector<up::Url> out;
    for (const auto& e : list) {
      auto u = up::parse_url(e);
      if (!u) return std::unexpected(fmt::format("Endpoint updater non valido: {}", u.error()));
      out.push_back(std::move(*u));
    }
    return out;
  }

  // Builder, endpoints (the update server's address of the built-in record in place of the
  // updater's configured ones), updater, check.
  Expected<Checked, std::string> build_and_check() const {
    const auto& config = app_.context.config;
    // A version that cannot be parsed does not stop the check; a default SemVer is compared
    // instead.
    auto current = SemVer::parse(config.version).value_or(SemVer{});
    up::UpdaterBuilder builder(config.updater, current);
    auto endpoints = parse_endpoints(config.updater.endpoints);
    if (!endpoints) return std::unexpected(endpoints.error());
    if (auto ok = builder.endpoints(std::move(*endpoints)); !ok)
      return std::unexpected(fmt::format("Configurazione endpoint updater: {}", ok.error()));
    auto updater = std::move(builder).build();
    if (!updater) return std::unexpected(fmt::format("Errore inizializzazione updater: {}", updater.error()));
    auto update = updater->check();
    if (!update) return std::unexpected(fmt::format("Errore durante il controllo aggiornamenti: {}", update.error()));
    return Checked{std::move(*updater), std::move(*update)};
  }

  void emit_progress(const models::Json& payload) {
    // Without an event emitter the progress is dropped and the installation goes on.
    if (app_.events) app_.events->emit_all("update:progress", payload);
  }

  ShellApp& app_;
};

}  // namespace

// The control only stores the reference while this object is still being built. ShellApp cannot be
// copied, so that reference and the raw `updates` pointer keep naming the same pair.
ShellApp::ShellApp() : update_control_(std::make_unique<BuiltInUpdates>(*this)) { updates = update_control_.get(); }
ShellApp::~ShellApp() = default;

}  // namespace mirelva::shell
