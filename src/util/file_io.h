// Whole-file reading and private folders shared by the core.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "util/expected.h"

namespace mirelva::util {

// The file's bytes, or the errno of the failed open or read.
Expected<std::string, int> read_whole_file(const std::filesystem::path& p);

// Creates the folder and its missing parents with mode 0700 (the user's alone). Folders that
// exist already keep their mode. Fails with the system's error.
std::error_code create_private_directories(const std::filesystem::path& dir);

}  // namespace mirelva::util
