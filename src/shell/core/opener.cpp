#include "shell/core/opener.h"

#include <fmt/format.h>

#include "util/document_types.h"

namespace mirelva::shell {
namespace {

// Success becomes a JSON null and failure the error's text as a JSON string.
Outcome answer(const Result<void>& done) {
  if (done) return Json(nullptr);
  return std::unexpected(Json(done.error().text()));
}

// A missing argument and one that is not a string both read as "", so a malformed request does not
// throw here.
std::string text_or_empty(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A path opens only when the file it finally names (links followed) is a document type: a
// program, script or launcher, whatever it is called, is never handed to the desktop.
bool opens_as_document(const std::filesystem::path& p) {
  // Tests both the name as given and the name after following links, so a link called "a.pdf" does
  // not hide a target of another type. If the links cannot be resolved, the given name stands in
  // for the target.
  std::error_code ec;
  auto target = std::filesystem::weakly_canonical(p, ec);
  if (ec) target = p;
  return util::document_mime_type(util::path_extension(p.string())) &&
         util::document_mime_type(util::path_extension(target.string()));
}

}  // namespace

std::string file_uri(const std::filesystem::path& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void add_opener_services(PageBridge& bridge, Desktop& desktop) {
  bridge.add("opener.open_url", [&bridge, &desktop](const ServiceCall& c, Reply r) {
    std::string url = text_or_empty(c.args, "url"), with = text_or_empty(c.args, "with");
    std::vector<DesktopApp> browsers;
    // The system is asked for its browsers only when the page names a program.
    if (!with.empty()) browsers = desktop.browsers();
    auto ok = check_open_url(bridge.permissions(), c.decision, url, with, browsers);
    if (!ok) return r(std::unexpected(Json(ok.error().text())));
    // The check has two levels: an error is a refusal, while a success may carry the browser to
    // use. Without one the default application opens the address.
    r(answer(*ok ? desktop.open_with(url, **ok) : desktop.open_default(url)));
  });
  bridge.add("opener.open_path", [&bridge, &desktop](const ServiceCall& c, Reply r) {
    std::string path = text_or_empty(c.args, "path"), with = text_or_empty(c.args, "with");
    // `with` matters to this check alone; the file is opened with the default application in any
    // case.
    auto ok = check_open_path(bridge.permissions(), c.decision, path, with);
    if (!ok) return r(std::unexpected(Json(ok.error().text())));
    // The same normalized path is tested and opened, so both steps speak of one file.
    auto resolved = normalize_path(path);
    if (!opens_as_document(resolved)) return r(std::unexpected(Json(std::string(kNotADocumentText))));
    r(answer(desktop.open_default(file_uri(resolved))));
  });
  // The item's folder in the file manager: only a real folder is handed to the desktop.
  bridge.add("opener.reveal_item_in_dir", [&desktop](const ServiceCall& c, Reply r) {
    std::string path = text_or_empty(c.args, "path");
    if (path.empty()) return r(std::unexpected(Json("invalid args `path` for command `opener.reveal_item_in_dir`")));
    // For "/home/u/a.pdf" this is "/home/u": the folder is opened and the item itself is not
    // passed on.
    auto folder = normalize_path(path).parent_path();
    std::error_code ec;
    // With `ec` given, a folder that is missing or cannot be read counts as no directory instead
    // of throwing, and is refused.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
      return r(std::unexpected(Json(fmt::format("Not allowed to open path {}", folder.string()))));
    r(answer(desktop.open_default(file_uri(folder))));
  });
}

}  // namespace mirelva::shell
