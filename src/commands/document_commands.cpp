// Page commands of the documents. Writes act as the logged-in user; the reads need none. A
// failure is answered as {"message": text} and logged only by the layers below.
#include "commands/dispatcher.h"
#include "models/document_models.h"
#include "services/document_service.h"

namespace mirelva::commands::document_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::document_commands";
namespace {
namespace service = services::document_service;
}  // namespace

Reply create_document(Call& c, Acting by, models::CreateDocument document) {
  return c.reply(service::create_document(c.pool(), document, by));
}

Reply update_document(Call& c, Acting by, models::UpdateDocument document) {
  return c.reply(service::update_document(c.pool(), document, by));
}

Reply delete_document(Call& c, Acting by, int64_t document_id) {
  return c.reply(service::delete_document(c.pool(), document_id, by));
}

Reply get_documents(Call& c) { return c.reply(service::get_documents(c.pool())); }

Reply get_document_reference_options(Call& c) { return c.reply(service::get_reference_options(c.pool())); }

MIRELVA_REGISTER_COMMAND(create_document);
MIRELVA_REGISTER_COMMAND(update_document);
MIRELVA_REGISTER_COMMAND(delete_document);
MIRELVA_REGISTER_COMMAND(get_documents);
MIRELVA_REGISTER_COMMAND(get_document_reference_options);

}  // namespace mirelva::commands::document_commands
