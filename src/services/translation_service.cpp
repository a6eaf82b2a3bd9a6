/*
 * Loads a folder of JSON files into a map of locale to texts, and serves that map as one JSON
 * object or one text at a time. Each file is read, checked as UTF-8, parsed and reduced to string
 * pairs; the first failing step ends the load, so a caller gets the whole set or an error text.
 * The map is not kept here: callers hold it and pass it back in.
 */
#include "services/translation_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/log.h"
#include "util/file_io.h"
#include "util/unicode_text.h"

namespace mirelva::services::translation_service {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kConfigRepoLog = "mirelva_lib::repositories::configuration_repository";

std::string os_error(int code) {
  return std::error_code(code, std::system_category()).message() + " (os error " + std::to_string(code) + ")";
}

// Names the kind of a JSON value for the errors of parse_texts. The parser stores 12 as unsigned
// and -3 as signed, so both cases give "integer".
std::string type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "floating point";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Expected<std::string, std::string> read_file(const fs::path& p) {
  auto bytes = util::read_whole_file(p);
  if (!bytes) return std::unexpected(os_error(bytes.error()));
  if (!util::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

Expected<std::map<std::string, std::string>, std::string> parse_texts(const std::string& text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!doc.is_object()) return std::unexpected("invalid type: " + type_name(doc) + ", expected a map");
  std::map<std::string, std::string> out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!it->is_string())
      return std::unexpected("invalid type: " + type_name(*it) + " for key `" + it.key() + "`, expected a string");
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

}  // namespace

Expected<Translations, std::string> read_locales(const fs::path& dir) {
  Translations result;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(os_error(ec.value()));
    const fs::path& p = it->path();
    // `it.json` gives the locale `it`. `it.JSON` is passed over, and so is a file called just
    // `.json`, which has no extension for std::filesystem.
    if (p.extension() != ".json") continue;
    std::string stem = p.stem().string();
    if (stem.empty() || !util::is_valid_utf8(stem)) stem = "unknown";
    auto text = TRY(read_file(p));
    result[stem] = TRY(parse_texts(text));
  }
  // A failed increment can leave the iterator equal to the end one, which stops the loop before
  // its own check runs. Without this test a partial listing would pass as complete.
  if (ec) return std::unexpected(os_error(ec.value()));
  return result;
}

nlohmann::json to_json(const Translations& t) {
  // Created as an object so that an empty map gives `{}`; a default json value would give `null`.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [locale, texts] : t) {
    nlohmann::json o = nlohmann::json::object();
    for (const auto& [k, v] : texts) o[k] = v;
    out[locale] = std::move(o);
  }
  return out;
}

std::string lookup(const Translations& t, const std::string& locale, const std::string& key) {
  auto l = t.find(locale);
  if (l == t.end()) return key;
  auto k = l->second.find(key);
  // Only a missing key falls back to the key; a text stored as empty is returned empty.
  return k == l->second.end() ? key : k->second;
}

std::string load_mirelva_language_from_db() {
  log::info(kConfigRepoLog, "load_mirelva_language_from_db() starting...");
  return "it";
}

}  // namespace mirelva::services::translation_service
