// Page commands of the document categories. None needs a logged-in user; a failure is answered
// as {"message": text} and logged only by the layers below.
#include "commands/dispatcher.h"
#include "commands/forward.h"
#include "models/document_models.h"
#include "services/document_category_service.h"

namespace mirelva::commands::document_category_commands {
constexpr std::string_view kLog = "mirelva_lib::commands::document_category_commands";
namespace {
namespace service = services::document_category_service;
}  // namespace

MIRELVA_FORWARD_COMMAND(service, get_document_categories);
MIRELVA_FORWARD_COMMAND(service, get_document_categories_active);
MIRELVA_FORWARD_COMMAND(service, create_document_category);
MIRELVA_FORWARD_COMMAND(service, update_document_category);
MIRELVA_FORWARD_COMMAND(service, delete_document_category);

}  // namespace mirelva::commands::document_category_commands
