/*
 * Looks up MIME types in a fixed table and takes paths apart as plain text, without touching the
 * file system. path_extension yields the dotless lower-case form that document_mime_type looks up.
 * The MIME views point at string literals, while last_component returns a view into the caller's
 * path.
 */
#include "util/document_types.h"

#include <array>
#include <utility>

namespace mirelva::util {
namespace {

// Keys must be lower case and at most 8 characters, or the lookup cannot find them. A count larger
// than the list would add empty pairs, which an empty extension would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"heic", "image/heic"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"rtf", "application/rtf"},
    {"txt", "text/plain; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string_view> document_mime_type(std::string_view extension) {
  if (extension.size() > 8) return std::nullopt;
  std::string ext;
  for (char c : extension) ext += lower(c);
  for (const auto& [e, mime] : kTypes)
    if (e == ext) return mime;
  return std::nullopt;
}

std::string path_extension(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  // ".bashrc" has no extension, "a.tar.gz" gives "gz" and "a." gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string out;
  for (char c : last.substr(dot + 1)) out += lower(c);
  return out;
}

std::string_view last_component(std::string_view path) {
  while (!path.empty()) {
    size_t slash = path.rfind('/');
    std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "docs/a.pdf/./" drops the empty part, then ".", and returns "a.pdf"; ".." counts as a name.
    if (!part.empty() && part != ".") return part;
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return {};
}

}  // namespace mirelva::util
