// The kinds of file a document may be: PDF, images, office and text formats. Only these keep
// their extension when a LAN device uploads them, are sent back under their own MIME type and
// are handed to the desktop's default program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelva::util {

// The MIME type of an allowed document extension (without the dot, any case); none for any
// other extension.
std::optional<std::string_view> document_mime_type(std::string_view extension);

// The extension of the last component of `path` (after its last dot, not a leading one), in
// lower case; empty when there is none.
std::string path_extension(std::string_view path);

// The last component of `path` that is neither empty nor "."; empty when there is none.
std::string_view last_component(std::string_view path);

}  // namespace mirelva::util
