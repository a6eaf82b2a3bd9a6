// Translation files: one flat JSON object of texts per locale in a `locales` folder.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "util/expected.h"

namespace mirelva::services::translation_service {

// locale -> key -> text
using Translations = std::map<std::string, std::map<std::string, std::string>>;

// Reads every entry of `dir` whose extension is exactly "json" (the locale is the file stem,
// "unknown" when it is not UTF-8). The first failure (listing, reading, UTF-8, JSON shape)
// gives its text: the operating system's for file errors, the JSON reader's for content.
Expected<Translations, std::string> read_locales(const std::filesystem::path& dir);

// {locale: {key: text}}
nlohmann::json to_json(const Translations& t);

// The text of `key` in `locale`, or the key itself.
std::string lookup(const Translations& t, const std::string& locale, const std::string& key);

// The language the LAN API reports: always "it" (logs that it started).
std::string load_mirelva_language_from_db();

}  // namespace mirelva::services::translation_service
