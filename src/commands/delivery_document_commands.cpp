// Page command of the bare transport documents.
#include "commands/dispatcher.h"
#include "services/delivery_document_service.h"

namespace mirelva::commands::delivery_document_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::delivery_document_commands";

// Takes no argument keys and asks for no logged-in user. A service error is logged under this
// file's target, then answered in the failure form of the command's row.
Reply get_delivery_documents(Call& c) {
  return c.reply(services::delivery_document_service::get_delivery_documents(c.pool()),
                 "Failed to load delivery_documents: {}");
}

MIRELVA_REGISTER_COMMAND(get_delivery_documents);

}  // namespace mirelva::commands::delivery_document_commands
