# The libFuzzer target over the strict JSON reader and the page-command argument reading
# (fuzz/payload_fuzz.cpp), linked from the same layer libraries as the application. Clang only;
# the sanitizer build turns it on and scripts/fuzz runs it.
option(MIRELVA_FUZZ "Build the libFuzzer target (clang)" OFF)
if(MIRELVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MIRELVA_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for the fuzzer's guidance in every layer (one set of flags for all: they share the
  # precompiled header).
  foreach(layer ${MIRELVA_LAYERS})
    target_compile_options(mirelva_layer_${layer} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  add_executable(mirelva_payload_fuzz ${CMAKE_SOURCE_DIR}/fuzz/payload_fuzz.cpp)
  target_compile_options(mirelva_payload_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(mirelva_payload_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(mirelva_payload_fuzz PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mirelva_core>")
  set_target_properties(mirelva_payload_fuzz PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
