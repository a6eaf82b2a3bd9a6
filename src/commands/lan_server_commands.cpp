// Page commands of the LAN server: start, stop, status, info, and the QR code of an access
// address. None needs a logged-in user and none writes a log line of its own.
#include "commands/dispatcher.h"

namespace mirelva::commands::lan_server_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::lan_server_commands";

// Answers the address of the running server (the one just started, or the one already
// running), or the start's error text.
Reply lan_server_start(Call& c, std::optional<uint16_t> port) {
  auto r = c.host().lan->start(port.value_or(LanControl::kDefaultPort));
  if (!r) return std::unexpected(Json(r.error()));
  return Json(*r);
}

Reply lan_server_stop(Call& c) {
  c.host().lan->stop();
  return Json("Server Accesso LAN fermato");
}

Reply lan_server_status(Call& c) { return Json(c.host().lan->status()); }

Reply lan_server_info(Call& c) {
  Json out = Json::object();
  out["status"] = Json(c.host().lan->status());
  return out;
}

// The access address is not kept or logged: it carries a live token.
Reply lan_qr(Call& c, std::string url) {
  auto svg = c.host().lan->qr_svg(url);
  if (!svg) return std::unexpected(Json(svg.error()));
  return Json(*svg);
}

MIRELVA_REGISTER_COMMAND(lan_server_start);
MIRELVA_REGISTER_COMMAND(lan_server_stop);
MIRELVA_REGISTER_COMMAND(lan_server_status);
MIRELVA_REGISTER_COMMAND(lan_server_info);
MIRELVA_REGISTER_COMMAND(lan_qr);

}  // namespace mirelva::commands::lan_server_commands
