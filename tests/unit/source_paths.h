#pragma once
// Folders of the source tree that some unit tests compare with what was built from them.
namespace mirelva::test {
const char* ui_source_dir();                // ui/
const char* embedded_fixture_source_dir();  // tests/unit/embedded_fixture/
}  // namespace mirelva::test
