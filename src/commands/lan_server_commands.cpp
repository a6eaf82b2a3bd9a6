// Page commands of the LAN server: start, stop, status, info, and the QR code of an access
// address. None needs a logged-in user and none writes a log line of its own.
#include "commands/dispatcher.h"
#include "web/lan_server.h"
#include "web/qr.h"

namespace mirelva::commands::lan_server_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::lan_server_commands";

namespace lan = web::lan_server;

// Answers the address of the running server (the one just started, or the one already
// running), or the start's error text.
Reply lan_server_start(Call& c, std::optional<uint16_t> port) {
  auto r = lan::start_server(c.app(), port.value_or(lan::kDefaultPort));
  if (!r) return std::unexpected(Json(r.error()));
  return Json(*r);
}

Reply lan_server_stop(Call& c) {
  lan::stop_server(c.app());
  return Json("Server Accesso LAN fermato");
}

Reply lan_server_status(Call& c) { return Json(lan::current_status(c.state()).to_json()); }

Reply lan_server_info(Call& c) {
  Json out = Json::object();
  out["status"] = Json(lan::current_status(c.state()).to_json());
  return out;
}

// The access address is not kept or logged: it carries a live token.
Reply lan_qr(Call&, std::string url) {
  auto svg = web::qr::svg_for(url);
  if (!svg) return std::unexpected(Json(svg.error()));
  return Json(*svg);
}

MIRELVA_REGISTER_COMMAND(lan_server_start);
MIRELVA_REGISTER_COMMAND(lan_server_stop);
MIRELVA_REGISTER_COMMAND(lan_server_status);
MIRELVA_REGISTER_COMMAND(lan_server_info);
MIRELVA_REGISTER_COMMAND(lan_qr);

}  // namespace mirelva::commands::lan_server_commands
