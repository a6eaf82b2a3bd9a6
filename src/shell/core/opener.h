// The opener service of the pages: addresses and paths handed to the desktop. A path opens only
// with the desktop's default application; an address may name a program only when that program
// is one of the web browsers the system lists. Nothing a page names is ever started as a program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "shell/core/page_bridge.h"

namespace mirelva::shell {

// What the opener asks of the desktop. The window shell answers through GIO; tests record.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The web browsers the system lists: the applications that handle http and https addresses.
  virtual std::vector<DesktopApp> browsers() = 0;
  // Opens the address (a file:// address for a path) with the desktop's default application.
  virtual Result<void> open_default(const std::string& uri) = 0;
  // Opens the address with one of browsers().
  virtual Result<void> open_with(const std::string& uri, const DesktopApp& browser) = 0;
};

// The refusal of a path whose file is not a document type (PDF, image, office or text file).
inline constexpr std::string_view kNotADocumentText =
    "Questo tipo di file non può essere aperto: sono ammessi solo PDF, immagini, documenti di testo e fogli di "
    "calcolo.";

// The file:// address of an absolute path.
std::string file_uri(const std::filesystem::path& p);

// Binds opener.open_url, opener.open_path and opener.reveal_item_in_dir; `desktop` must live
// as long as the bridge.
void add_opener_services(PageBridge& bridge, Desktop& desktop);

}  // namespace mirelva::shell
