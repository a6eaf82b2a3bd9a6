# The window shell: the embedded-files generator and its table, and the GTK/WebKit window's
# library (the desktop executable, CMakeLists.txt's "application", links it). Its tests are
# shell_tests.cmake.

# ---------------------------------------------------------------- embedded files
add_executable(embed_ui ${CMAKE_SOURCE_DIR}/tools/embed_ui/embed_ui.cpp)
target_include_directories(embed_ui PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(embed_ui PRIVATE PkgConfig::BROTLI Threads::Threads)
set_target_properties(embed_ui PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# Generates <out> from the files of <dir>, defining the table function <function>.
function(mirelva_embed_folder dir out function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed_ui ${dir} ${out} --function ${function}
    DEPENDS embed_ui ${files}
    COMMENT "Embedding the files of ${dir}"
    VERBATIM)
endfunction()

set(MIRELVA_UI_TABLE ${CMAKE_BINARY_DIR}/generated/ui_files.cpp)
mirelva_embed_folder(${CMAKE_SOURCE_DIR}/ui ${MIRELVA_UI_TABLE} mirelva::shell::ui_files)
set(MIRELVA_BRIDGE_SCRIPT ${CMAKE_BINARY_DIR}/generated/bridge_script.cpp)
add_custom_command(
  OUTPUT ${MIRELVA_BRIDGE_SCRIPT}
  COMMAND embed_ui --text ${CMAKE_SOURCE_DIR}/src/shell/core/bridge.js ${MIRELVA_BRIDGE_SCRIPT}
          --function mirelva::shell::bridge_script_source
  DEPENDS embed_ui ${CMAKE_SOURCE_DIR}/src/shell/core/bridge.js
  COMMENT "Embedding the page-bridge script"
  VERBATIM)
add_library(mirelva_ui_files STATIC ${MIRELVA_UI_TABLE} ${MIRELVA_BRIDGE_SCRIPT})
target_include_directories(mirelva_ui_files PRIVATE ${CMAKE_SOURCE_DIR}/src)
# Every user of the core finds the table of ui/ (EmbeddedFiles::ui_files).
target_link_libraries(mirelva_core PUBLIC mirelva_ui_files)

# ---------------------------------------------------------------- the desktop window (GTK 3 + WebKitGTK 4.1)
if(MIRELVA_BUILD_GUI)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  file(GLOB MIRELVA_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
  # The window's own files belong to the shell layer and see what it sees; the archive adds the
  # whole core for the executables.
  add_library(mirelva_layer_shell_gtk OBJECT ${MIRELVA_SHELL_GTK_SOURCES})
  target_link_libraries(mirelva_layer_shell_gtk PUBLIC mirelva_layer_shell PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  add_library(mirelva_shell_gtk STATIC)
  target_link_libraries(mirelva_shell_gtk PUBLIC mirelva_layer_shell_gtk "$<LINK_LIBRARY:WHOLE_ARCHIVE,mirelva_core>"
    PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  if(MIRELVA_BUILD_BENCH)
    # The bare web-view window the start-up and memory figures are compared with (bench/).
    add_executable(mirelva_bare_window ${CMAKE_SOURCE_DIR}/bench/bare_window/bare_window.cpp)
    target_link_libraries(mirelva_bare_window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  endif()
endif()
