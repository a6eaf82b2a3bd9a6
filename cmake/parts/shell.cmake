# The window shell: the embedded-files generator and its table, the GTK/WebKit desktop
# executable, the browser test host and the GUI test under Xvfb.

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
  add_executable(mirelva ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(mirelva PRIVATE mirelva_shell_gtk)
  if(MIRELVA_BUILD_BENCH)
    # The bare web-view window the start-up and memory figures are compared with (bench/).
    add_executable(mirelva_bare_window ${CMAKE_SOURCE_DIR}/bench/bare_window/bare_window.cpp)
    target_link_libraries(mirelva_bare_window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  endif()
endif()

# ---------------------------------------------------------------- browser test host (test code)
if(MIRELVA_BUILD_TESTS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(mirelva_test_host ${CMAKE_SOURCE_DIR}/tests/support/test_host/main.cpp)
  target_link_libraries(mirelva_test_host PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mirelva_core>" PkgConfig::HTTPLIB)
endif()

# ---------------------------------------------------------------- test pieces (after the test targets exist)
function(mirelva_shell_attach_tests)
  if(NOT TARGET mirelva_test_support)
    return()
  endif()
  if(TARGET mirelva_unit_tests)
    set(fixture_table ${CMAKE_BINARY_DIR}/generated/embedded_fixture_files.cpp)
    mirelva_embed_folder(${CMAKE_SOURCE_DIR}/tests/unit/embedded_fixture ${fixture_table}
                         mirelva::test::embedded_fixture_files)
    target_sources(mirelva_unit_tests PRIVATE ${fixture_table})
    set_source_files_properties(${fixture_table} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # Folders of this clone, given to one small file only: an absolute path on a compile line
    # makes that compile (and a precompiled header's) new in every clone for the compiler cache.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/source_paths.cpp PROPERTIES
      SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON COMPILE_DEFINITIONS
      "MIRELVA_UI_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}/ui\";MIRELVA_EMBEDDED_FIXTURE_DIR=\"${CMAKE_SOURCE_DIR}/tests/unit/embedded_fixture\"")
  endif()
  if(MIRELVA_BUILD_GUI AND TARGET mirelva_bench)
    target_link_libraries(mirelva_bench PRIVATE mirelva_shell_gtk)
    target_compile_definitions(mirelva_bench PRIVATE MIRELVA_BENCH_GUI)
  endif()
  if(MIRELVA_BUILD_GUI)
    file(GLOB gui_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
    add_executable(mirelva_gui_tests ${gui_sources})
    target_link_libraries(mirelva_gui_tests PRIVATE mirelva_shell_gtk mirelva_test_support GTest::gtest)
    # The clone's paths in one small file (see the unit tests' paths above).
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/gui/gui_paths.cpp PROPERTIES COMPILE_DEFINITIONS
      "MIRELVA_GUI_SCREENSHOT_DIR=\"${CMAKE_BINARY_DIR}/screenshots\";MIRELVA_APP_BINARY=\"$<TARGET_FILE:mirelva>\";MIRELVA_AXE_SCRIPT=\"${CMAKE_SOURCE_DIR}/tests/e2e/node_modules/axe-core/axe.min.js\";MIRELVA_SIDEWAYS_SCRIPT=\"${CMAKE_SOURCE_DIR}/tests/e2e/sideways.js\"")
    add_dependencies(mirelva_gui_tests mirelva)
    find_program(XVFB_RUN xvfb-run)
    # The window suite in three processes, each on its own virtual display: the tour of every
    # page in the dark theme, the same in the light theme, and the rest. The tours are most of its
    # time (a minute and more on a quiet machine), mostly waiting for the pages to settle, so side by
    # side they take half as long. A tour's process first runs the tests before it, which leave it
    # the business it walks (users, companies, foods, lots, a sale, readings); the tests after it
    # end the window. Each xvfb-run looks for a free display from its own number up, so that three
    # started at the same moment do not race for the same one.
    set(tour GuiShell.TourOfEveryPageInTheRealWindow)
    set(after "GuiShell.Cook*:GuiShell.ReceivingForm*:GuiShell.NewWorker*:GuiShell.RowActions*:GuiShell.MailLinks*:GuiShell.ProcessExit*:GuiShell.Application*")
    foreach(part "gui|-${tour}*|90" "gui_tour_dark|-${tour}Light:${after}|110"
                 "gui_tour_light|-${tour}Dark:${after}|130")
      string(REPLACE "|" ";" part "${part}")
      list(GET part 0 name)
      list(GET part 1 filter)
      list(GET part 2 display)
      if(XVFB_RUN)
        add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -n ${display} $<TARGET_FILE:mirelva_gui_tests> --gtest_filter=${filter})
      else()
        add_test(NAME ${name} COMMAND $<TARGET_FILE:mirelva_gui_tests> --gtest_filter=${filter})
      endif()
      # The window tests are the longest: a high cost makes CTest start them first, also in a new
      # build folder that has no timings yet, so that they run beside the others instead of after.
      set_tests_properties(${name} PROPERTIES TIMEOUT 600 COST 10000
        ENVIRONMENT "MIRELVA_RESOURCE_DIR=${MIRELVA_RESOURCE_DIR}")
    endforeach()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mirelva_shell_attach_tests)
