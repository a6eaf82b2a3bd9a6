// Update packages: a gzip-compressed tar of the installed tree. The whole archive is read and
// checked before anything is written: only folders, regular files and links that stay inside
// the tree; no absolute name, no "..", no device or pipe. The archive is inflated a piece at a
// time, twice (the check, then the extraction): its contents are never held in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace mirelva::shell::package {

struct Member {
  enum class Kind { directory, file, symlink, hardlink };
  Kind kind = Kind::file;
  std::string path;    // relative, normalised, no "." or ".." parts
  std::string target;  // link target (symlink: as written; hardlink: a member path)
  uint32_t mode = 0644;
  uint64_t data_offset = 0;  // file: where its bytes start in the inflated archive
  uint64_t size = 0;         // file: how many
};

// Inflates and reads the archive, refusing the first hostile member.
Result<std::vector<Member>> read_tar_gz(std::string_view bytes);

// Writes the members read from `bytes` into `dir`, which must not exist yet; files are synced to
// disk.
Result<void> extract(std::string_view bytes, const std::vector<Member>& members, const std::filesystem::path& dir);

}  // namespace mirelva::shell::package
