# The window shell's tests, included by the tests' section once the suites and their support
# exist: the browser test host, the unit tests' embedded folder and the window tests under Xvfb.

# ---------------------------------------------------------------- browser test host (test code)
add_executable(mirelva_test_host ${CMAKE_SOURCE_DIR}/tests/support/test_host/main.cpp)
target_link_libraries(mirelva_test_host PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mirelva_core>" PkgConfig::HTTPLIB)

# ---------------------------------------------------------------- the suites' pieces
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
