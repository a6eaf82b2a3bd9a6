// Page commands of the document categories. None needs a logged-in user; a failure is answered
// as {"message": text} and logged only by the layers below.
#include "commands/dispatcher.h"
#include "models/document_models.h"
#include "services/document_category_service.h"

namespace mirelva::commands::document_category_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::document_category_commands";
namespace {
namespace service = services::document_category_service;
}  // namespace

Reply get_document_categories(Call& c) { return c.reply(service::get_document_categories(c.pool())); }

Reply get_document_categories_active(Call& c) { return c.reply(service::get_document_categories_active(c.pool())); }

Reply create_document_category(Call& c, models::CreateDocumentCategory category) {
  return c.reply(service::create_document_category(c.pool(), category));
}

Reply update_document_category(Call& c, models::UpdateDocumentCategory category) {
  return c.reply(service::update_document_category(c.pool(), category));
}

Reply delete_document_category(Call& c, int64_t category_id) {
  return c.reply(service::delete_document_category(c.pool(), category_id));
}

MIRELVA_REGISTER_COMMAND(get_document_categories);
MIRELVA_REGISTER_COMMAND(get_document_categories_active);
MIRELVA_REGISTER_COMMAND(create_document_category);
MIRELVA_REGISTER_COMMAND(update_document_category);
MIRELVA_REGISTER_COMMAND(delete_document_category);

}  // namespace mirelva::commands::document_category_commands
