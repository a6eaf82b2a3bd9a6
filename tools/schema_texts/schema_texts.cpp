// Build-time writer of the schema statements that the code holds, for the template database.
//
//   schema_texts <folder>
//
// Writes <folder>/<name>.sql for each text below. A schema file asks for one with a line
// "-- @text <name>", which cmake/build_template_db.cmake replaces with the file, so that a new
// database gets the very statements that start-up gives a database from before them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "db/placement_rows_sql.h"

namespace {

struct Text {
  std::string_view name;
  std::string_view sql;
};

constexpr Text kTexts[] = {
    {"placement_rows", mirelva::db::kPlacementRows},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& text : kTexts) {
    const auto path = dir / (std::string(text.name) + ".sql");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.sql.data(), static_cast<std::streamsize>(text.sql.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "schema_texts: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
