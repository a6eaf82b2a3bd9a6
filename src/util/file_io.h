// Whole-file reading shared by the core.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace mirelva::util {

// The file's bytes, or the errno of the failed open or read.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& p);

}  // namespace mirelva::util
