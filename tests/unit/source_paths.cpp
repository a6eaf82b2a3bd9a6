// The only file of the unit tests that knows where this clone is (the build gives the paths).
#include "source_paths.h"

namespace mirelva::test {
const char* ui_source_dir() { return MIRELVA_UI_SOURCE_DIR; }
const char* embedded_fixture_source_dir() { return MIRELVA_EMBEDDED_FIXTURE_DIR; }
}  // namespace mirelva::test
